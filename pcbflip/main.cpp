// pcbflip: converts a PCB design file between the two versions of its
// header. The first line "PCB FILE 4" becomes "PCB FILE 5" and the other way
// round; every later line is copied unchanged. Both files are DOS text files:
// the input's carriage returns are dropped and a Ctrl-Z ends it, the output
// gets CR LF line ends.
#include "arguments.h"
#include "console.h"
#include "dosfile.h"
#include "process.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#ifndef DOZID_VERSION
#error "DOZID_VERSION comes from the project version (pcbflip/CMakeLists.txt)"
#endif

namespace {

constexpr const char* HelpText =
    R"(Usage: pcbflip                  asks for the input and the output file
       pcbflip --help | --version

Swaps the header of a PCB design file between "PCB FILE 4" and "PCB FILE 5"
and copies every later line unchanged. Both files are DOS text files: the
input's carriage returns are dropped and a Ctrl-Z ends it; the output gets
CR LF line ends. The two file names are read from standard input:
  printf 'board4.pcb\nboard5.pcb\n' | pcbflip
  -h, --help      this text
  -V, --version   the version

Exit status:
  0      converted
  1      Invalid File (the input cannot be opened, the output cannot be
         created, or both name one file), Error File Not PCB File, or
         Error Writing File
  64     usage error (any other argument; no file is opened)
)";

constexpr std::string_view Version4 = "PCB FILE 4";
constexpr std::string_view Version5 = "PCB FILE 5";

// One message line, then the end of the run with exit level 1.
[[noreturn]] void Fail(std::string_view Message) {
    LineOut(Message);
    EndProcess(1);
}

} // namespace

int main(int ArgCount, char** Args) {
    // Help and version only: nothing else is taken, and a refusal comes
    // before any file is opened.
    OnlyHelpAndVersion(ArgCount, Args, HelpText, DOZID_VERSION);
    // Whole lines only: the terminal keeps its own mode throughout.
    StartProgram(ConsoleInput::Lines);

    // The run's state. LineIn, the piece of input read last, hides the
    // console's line input here: that one is called as ::LineIn.
    std::string NameIn;
    std::string NameOut;
    std::optional<DosFile> FileIn;
    std::optional<DosFile> FileOut;
    std::array<char, 254> LineIn{};

    // A name longer than a path can be names no file, like an empty one.
    FormatOut("Enter Input File Name ->");
    NameIn = ::LineIn().value_or("");
    FormatOut("Enter Output File Name ->");
    NameOut = ::LineIn().value_or("");

    // The input is opened and checked before the output is opened: a
    // mistyped input name must not create or empty the output file. Opening
    // one file for writing under a second name would empty it before it is
    // read: refuse that before the output is touched too.
    FileIn = DosFile::Open(NameIn, DosFile::Mode::TextRead);
    if (!FileIn) Fail("Invalid File");
    if (FileIdentity(NameOut) == FileIn->Identity()) Fail("Invalid File");
    FileOut = DosFile::Open(NameOut, DosFile::Mode::TextWrite);
    if (!FileOut) Fail("Invalid File");

    // Both streams were just opened: positioning them at their start changes
    // nothing, and cannot fail in a way that matters here.
    FileIn->Rewind();
    FileOut->Rewind();

    // The header is the first piece of at most 254 characters; whatever
    // follows its tenth character within that piece is dropped.
    const std::size_t Length = FileIn->ReadPiece(LineIn);
    const std::string_view Header(LineIn.data(), Length);
    bool Written = true;
    if (Header.starts_with(Version4)) {
        Written = FileOut->Write("PCB FILE 5\n");
    } else if (Header.starts_with(Version5)) {
        Written = FileOut->Write("PCB FILE 4\n");
    } else {
        Fail("Error File Not PCB File");
    }

    // The rest goes through unchanged. Pieces written as they are read give
    // the same output as one stream of everything left, so it is copied in
    // large blocks. A read failure ends the copy like the end of the input.
    Written = Written && FileIn->CopyTo(*FileOut);
    Written = FileOut->Close() && Written;
    if (!Written) Fail("Error Writing File");
    FileIn->Close();
    EndProcess(0);
}
