// dozid's arguments, parsed with getopt_long into a Request, and the
// one-line refusals of a run that is refused before the board is searched
// for.
#pragma once

#include "formats.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Exit statuses of a command-line run beyond the core's levels 1 to 3.
enum RunStatus : int {
    StatusDone = 0,
    StatusNotBlank = 5,
    StatusNotErased = 6,
    StatusProgramFailed = 7,
    StatusVerifyFailed = 8,
    StatusFile = 9,
    StatusSharedPort = 10,
    StatusUnstable = 12, // the reads of the part disagree
    StatusUsage = 64,
    StatusNoOutcome = 70, // the device operation said nothing: hooks without outcomes
};

enum class Operation : std::uint8_t { None, Read, Write, Verify, BlankCheck };

struct Request {
    Operation Op = Operation::None;
    std::string OpOption; // as typed, for messages
    std::string File;
    Format InputFormat = Format::Recognise;
    std::string FormatOption; // as typed; empty when not given
    bool IgnoreSize = false;
    std::string IgnoreSizeOption;
};

// The program's name, as messages begin with it.
const char* ProgramName();

// A refusal before anything is touched: the problem in one line, then how
// to get help; Status is the run's.
int Refuse(int Status, const std::string& Problem);
int UsageError(const std::string& Problem);
// A file that cannot be used, found before the board is searched for.
int FileError(const std::string& Problem);

std::string Quoted(std::string_view Text);
// The file as messages name it.
std::string FileLabel(const std::string& File, bool Output);

// Parses the arguments into Wanted; a usage error's status, or nothing.
// Help and version are answered at once, with status 0.
std::optional<int> Parse(int ArgCount, char** Args, Request& Wanted);
