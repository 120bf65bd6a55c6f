// pcbflip: converts a PCB design file between the two versions of its
// header. The first line "PCB FILE 4" becomes "PCB FILE 5" and the other way
// round; every later line is copied unchanged. Both files are DOS text files:
// the input's carriage returns are dropped and a Ctrl-Z ends it, the output
// gets CR LF line ends.
#include "platform/arguments.h"
#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/descriptor.h"
#include "platform/dosfile.h"
#include "platform/process.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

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

// The converted file is written beside the output under a temporary name
// and renamed over it only once whole, so that a run that fails half way
// (a full disk) leaves the old file as it was and no half file. Its name
// while it is written, for the ways out: empty when writing in place.
std::array<char, 4200> Temporary{};

void RemoveTemporary() {
    if (Temporary[0] != '\0') unlink(Temporary.data());
    Temporary[0] = '\0';
}

// One message line, then the end of the run with exit level 1.
[[noreturn]] void Fail(std::string_view Message) {
    RemoveTemporary();
    LineOut(Message);
    EndProcess(1);
}

// The old file Name is about to be replaced whole: its pages in the page
// cache are given back first, so that the new file's pages reuse them, as
// they would when a file is overwritten in place, instead of taking as much
// memory again (new pages cost a fault each on a virtual machine whose host
// takes free memory back). Its data stays on the disk until the rename.
void ReleaseCachedPages(const std::string& Name) {
    const Descriptor Old(open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (Old) posix_fadvise(Old.Get(), 0, 0, POSIX_FADV_DONTNEED);
}

// The output: a new temporary file beside Name when Name is a regular file
// of one link or does not exist yet; else (a device, a FIFO, a symbolic
// link, a file of several names, a folder the user cannot write in) Name
// itself, opened as before. Nothing when it cannot be opened.
std::optional<DosFile> OpenOutput(const std::string& Name) {
    struct stat Old {};
    const bool Exists = lstat(Name.c_str(), &Old) == 0;
    // An empty name, or one that ends in a slash, names no file to make.
    const bool Named = !Name.empty() && Name.back() != '/';
    if (Named && (!Exists || (S_ISREG(Old.st_mode) && Old.st_nlink == 1))) {
        const std::size_t Slash = Name.rfind('/');
        const std::string Folder = Slash == std::string::npos ? "" : Name.substr(0, Slash + 1);
        const std::string Pattern = Folder + ".pcbflip-XXXXXX";
        if (Pattern.size() < Temporary.size()) {
            // Named before mkstemp makes it, so that a break in between
            // finds the file to remove (a fixed buffer: the break handler
            // reads it and must not allocate).
            std::snprintf(Temporary.data(), Temporary.size(), "%s", Pattern.c_str());
            const int Fd = mkstemp(Temporary.data());
            if (Fd < 0) Temporary[0] = '\0';
            if (Fd >= 0) {
                // The mode the file has, or a new file's (umask applied).
                mode_t Mode = Old.st_mode & 07777;
                if (!Exists) {
                    const mode_t Mask = umask(0);
                    umask(Mask);
                    Mode = 0666 & ~Mask;
                }
                fchmod(Fd, Mode);
                if (Exists) ReleaseCachedPages(Name);
                return DosFile::Adopt(Descriptor(Fd), DosFile::Mode::TextWrite);
            }
        }
    }
    return DosFile::Open(Name, DosFile::Mode::TextWrite);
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
    // The stream was just opened: positioning it at its start changes
    // nothing, and cannot fail in a way that matters here.
    FileIn->Rewind();

    // The header is the first piece of at most 254 characters; whatever
    // follows its tenth character within that piece is dropped. It is
    // checked before the output is touched: a file that is no PCB file
    // leaves an existing output as it was.
    const std::size_t Length = FileIn->ReadPiece(LineIn);
    const std::string_view Header(LineIn.data(), Length);
    if (!Header.starts_with(Version4) && !Header.starts_with(Version5)) {
        Fail("Error File Not PCB File");
    }
    OnAbruptEnd(RemoveTemporary);
    FileOut = OpenOutput(NameOut);
    if (!FileOut) Fail("Invalid File");
    bool Written = FileOut->Write(Header.starts_with(Version4) ? "PCB FILE 5\n" : "PCB FILE 4\n");

    // The rest goes through unchanged. Pieces written as they are read give
    // the same output as one stream of everything left, so it is copied in
    // large blocks. A read failure ends the copy like the end of the input.
    Written = Written && FileIn->CopyTo(*FileOut);
    Written = FileOut->Close() && Written;
    if (!Written) Fail("Error Writing File");
    if (Temporary[0] != '\0') {
        if (rename(Temporary.data(), NameOut.c_str()) != 0) Fail("Error Writing File");
        Temporary[0] = '\0';
    }
    FileIn->Close();
    EndProcess(0);
}
