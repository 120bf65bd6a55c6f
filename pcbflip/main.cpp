// pcbflip: converts a PCB design file between the two versions of its
// header. The first line "PCB FILE 4" becomes "PCB FILE 5" and the other way
// round; every later line is copied unchanged. Both files are DOS text files:
// the input's carriage returns are dropped and a Ctrl-Z ends it, the output
// gets CR LF line ends.
#include "console.h"
#include "dosfile.h"
#include "process.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view Version4 = "PCB FILE 4";
constexpr std::string_view Version5 = "PCB FILE 5";

// One message line, then the end of the run with exit level 1.
[[noreturn]] void Fail(std::string_view Message) {
    LineOut(Message);
    EndProcess(1);
}

} // namespace

int main() {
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

    // Both opens come before either result is looked at, so a missing input
    // still creates or empties the output. Opening one file for writing
    // under a second name would empty it before it is read: refuse that
    // before the output is touched.
    FileIn = DosFile::Open(NameIn, DosFile::Mode::TextRead);
    if (FileIn && FileIdentity(NameOut) == FileIn->Identity()) Fail("Invalid File");
    FileOut = DosFile::Open(NameOut, DosFile::Mode::TextWrite);
    if (!FileIn || !FileOut) Fail("Invalid File");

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
