// dozid's arguments, parsed with getopt_long into a Request, and the
// one-line refusals of a run that is refused before the board is searched
// for.
#pragma once

#include "programmer/cli/formats.h"
#include "programmer/device/device.h"

#include "platform/arguments.h"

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
    StatusCannotProgram = 11, // the board cannot program the part, or its switch is wrong
    StatusUnstable = 12,      // the reads of the part disagree
    StatusMarginShort = 13,   // programmed and verified, a final pulse capped where named
    // 64, a usage error: StatusUsage (platform/arguments.h)
    StatusNoOutcome = 70, // the device operation said nothing: hooks without outcomes
};

// Safe: --safe, the board made safe at once and nothing else.
enum class Operation : std::uint8_t { None, Read, Write, Verify, BlankCheck, Safe };

struct Request {
    Operation Op = Operation::None;
    std::string OpOption; // as typed, for messages
    std::string File;
    Format InputFormat = Format::Recognise;
    int SRecordType = 0;      // the S-record data type -f says (1, 2, 3); 0: by the name
    std::string FormatOption; // as typed; empty when not given
    std::uint64_t Offset = 0; // the file address of the part's address 0
    std::string OffsetOption; // as typed; empty when not given
    bool IgnoreSize = false;
    std::string IgnoreSizeOption;
    std::string PartOption; // as typed; empty when the part is the default one
};

// The program's name, as messages begin with it.
const char* ProgramName();

// A refusal before anything is touched: the problem in one line; Status is
// the run's.
int Refuse(int Status, const std::string& Problem);
// A usage error: the problem, then how to get help (status 64).
int UsageError(const std::string& Problem);
// A file that cannot be used, found before the board is searched for: the
// problem alone (status 9).
int FileError(const std::string& Problem);

// The file as messages name it.
std::string FileLabel(const std::string& File, bool Output);

// The usage error's text for --offset with a raw file.
std::string RawOffset(const Request& Wanted);

// Parses the arguments into Wanted and the device settings Into (--reads,
// --settle and the like, for the menu too); a usage error's status, or
// nothing. Help and version are answered at once, with status 0.
std::optional<int> Parse(int ArgCount, char** Args, Request& Wanted, DeviceSettings& Into);
