// dozid's command line. Everything that can be refused is refused before the
// board is searched for: the arguments are checked, the input file is opened
// and loaded, and the output file is checked for writing. Only then does
// Init touch the port; from there every way out goes through Exit, which
// leaves the board safe.
//
// Standard output carries data only: at the start of a run, a duplicate of
// it is kept for the data, and descriptor 1 is pointed at standard error, so
// that everything the core prints (LineOut, FormatOut) reaches standard
// error. The progress line of a device operation goes to the terminal, and
// nowhere when there is none.
#include "programmer/cli/commandline.h"

#include "DOZID/dozid.h"
#include "DOZID/imagefiles.h"
#include "programmer/device/device.h"
#include "programmer/cli/options.h"
#include "programmer/parts/parts.h"

#include "platform/console.h"
#include "platform/descriptor.h"
#include "platform/dosfile.h"
#include "platform/format.h"
#include "platform/process.h"
#include "platform/replace.h"
#include "platform/spool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- files -------------------------------------------------------------------

std::string SystemError(int Code) {
    return std::strerror(Code);
}

// Opening a FIFO waits for its other end. A stop (Ctrl-Z) while it waits
// interrupts the open, which is made again once the run goes on (fg); a
// break has ended the run by then.
int OpenWaiting(const std::string& Name, int Flags) {
    for (;;) {
        const int Fd = open(Name.c_str(), Flags);
        if (Fd >= 0 || errno != EINTR) return Fd;
    }
}

// The most a pipe on standard input may give: the part's 16 KiB in one-byte
// records of the longest kind (S3, 18 characters with CR LF) is under
// 300 KiB; 4 MiB leaves room for headers, blank lines and data beyond the
// part that -s ignores. A raw image is smaller still.
constexpr std::uint64_t LongestInput = 4 * 1024 * 1024;

// The file addresses that the part takes at Offset ("C000-FFFF").
std::string PartSpan(std::uint64_t Offset) {
    return Formatted(
        "%04llX-%04llX", static_cast<unsigned long long>(Offset),
        static_cast<unsigned long long>(Offset + static_cast<std::uint64_t>(FileTop())));
}

// The refusal of a file to be taken as raw that is text; nothing when it
// is no text.
std::optional<int> RefuseText(const std::string& Label, const TextVerdict& Text, Operation Op) {
    std::string Problem = Label + " is text, not a raw image: ";
    switch (Text.Looks) {
    case TextVerdict::Kind::NotText:
        return std::nullopt;
    case TextVerdict::Kind::Records: {
        const char* Option = Text.Records == Format::IntelHex ? "ihex" : "srec";
        Problem += std::string("it looks like ") +
                   (Text.Records == Format::IntelHex ? "Intel HEX records" : "S-records") +
                   " whose first line is damaged";
        if (Text.FirstValid != 0) {
            Problem += " (the first valid record is line " + std::to_string(Text.FirstValid) + ")";
        }
        Problem += std::string("; -f ") + Option + " says what is wrong with it";
        break;
    }
    case TextVerdict::Kind::Listing:
        Problem += "it looks like an assembler's listing (line " + std::to_string(Text.Example) +
                   "); give the image the assembler made";
        break;
    case TextVerdict::Kind::Text:
        Problem += "it looks like a text file";
        break;
    }
    return FileError(Problem + (Op == Operation::Verify
                                    ? "; -f raw compares the part with its characters as they are"
                                    : "; -f raw programs its characters as they are"));
}

std::string Hex(std::uint64_t Value) {
    return Formatted("0x%llX", static_cast<unsigned long long>(Value));
}

// The file address at which a part of Size bytes holds the data at
// Low-High, which span no more than Size: the part's own size boundary at
// or below the data when they fit above it, else the data's first address.
std::uint64_t PlaceAt(std::uint64_t Low, std::uint64_t High, std::uint64_t Size) {
    const std::uint64_t Aligned = Low / Size * Size;
    if (High < Aligned + Size && Aligned + Size - 1 <= 0xFFFFFFFF) return Aligned;
    return std::min<std::uint64_t>(Low, 0x100000000 - Size);
}

// The size of the smallest part that holds Bytes and that the operation
// can use (for -w, one the board programs); 0 when there is none.
std::uint64_t PartSizeFor(const Request& Wanted, std::uint64_t Bytes) {
    std::uint64_t Found = 0;
    for (const parts::Part& Row : parts::Table()) {
        if (Wanted.Op == Operation::Write && Row.Board != parts::Can::Program) continue;
        if (Row.Size >= Bytes && (Found == 0 || Row.Size < Found)) Found = Row.Size;
    }
    return Found;
}

// The part data beyond it is measured against, and whether -p chose it:
// "the 27C128's 16 KiB, the part assumed without -p".
std::string ThePart(const Request& Wanted, const std::string& Where = {}) {
    std::string Text = "the " + std::string(parts::ChosenName) + "'s " +
                       std::to_string((FileTop() + 1) / 1024) + " KiB" + Where;
    if (Wanted.PartOption.empty()) Text += ", the part assumed without -p";
    return Text;
}

// What would hold all of a file that has data beyond the part, its data
// at the file addresses Low-High (a raw image: 0 to its length less 1):
// another offset for this part, a bigger part at this offset, else a
// bigger part at another offset; then -p. -s is offered (Ignorable) only
// where nothing holds it all.
std::string WhatHoldsIt(const Request& Wanted, std::uint64_t Low, std::uint64_t High, bool Records,
                        bool Ignorable) {
    const auto Size = static_cast<std::uint64_t>(FileTop()) + 1;
    const std::string Name(parts::ChosenName);
    std::string Ways;
    if (Records && High - Low < Size) {
        Ways = "--offset " + Hex(PlaceAt(Low, High, Size)) + " places it all in the " + Name;
    }
    const std::uint64_t Bigger =
        Low >= Wanted.Offset ? PartSizeFor(Wanted, High - Wanted.Offset + 1) : 0;
    if (Bigger != 0) {
        if (!Ways.empty()) Ways += ", or ";
        Ways += "a " + std::to_string(Bigger / 1024) + " KiB part holds it all";
        if (Wanted.Offset != 0) Ways += " at " + Hex(Wanted.Offset);
    }
    if (Ways.empty() && Records) {
        if (const std::uint64_t Other = PartSizeFor(Wanted, High - Low + 1); Other != 0) {
            Ways = "a " + std::to_string(Other / 1024) + " KiB part at --offset " +
                   Hex(PlaceAt(Low, High, Other)) + " holds it all";
        }
    }
    const bool Held = !Ways.empty();
    if (!Held) {
        Ways = Wanted.Op == Operation::Write ? "no part the board programs holds it all"
                                             : "no part holds it all";
    }
    Ways +=
        std::string("; -p names the part in the socket ('") + ProgramName() + " -l' lists them)";
    if (!Held && Ignorable) Ways += "; -s ignores the data beyond the " + Name;
    return Ways;
}

// The refusal of a record file whose data all lie outside the part, with or
// without -s: where they are, and what would hold them.
int AllOutside(const std::string& Label, const Request& Wanted, const StrictSummary& Loaded) {
    const std::string Text = Formatted(" has all its data (%d %s at %04llX-%04llX) outside ",
                                       Loaded.OutOfRange, Loaded.OutOfRange == 1 ? "byte" : "bytes",
                                       static_cast<unsigned long long>(Loaded.DataLow),
                                       static_cast<unsigned long long>(Loaded.DataHigh));
    return FileError(Label + Text + ThePart(Wanted, " at " + PartSpan(Wanted.Offset)) + ": " +
                     WhatHoldsIt(Wanted, Loaded.DataLow, Loaded.DataHigh, true, false));
}

// The input of -w and -m, opened and loaded into Image before the board is
// searched for. A status when it cannot be used.
std::optional<int> LoadInput(const Request& Wanted, std::vector<std::uint8_t>& Image) {
    const std::string Label = FileLabel(Wanted.File, false);
    // A standard input that was closed at the start stands on /dev/null now:
    // it is no file, not an empty one (which an erased part would match).
    if (Wanted.File == "-" && StartedClosed(STDIN_FILENO)) {
        return FileError("cannot read standard input: " + SystemError(EBADF));
    }
    Descriptor Input(Wanted.File == "-" ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)
                                        : OpenWaiting(Wanted.File, O_RDONLY | O_CLOEXEC));
    if (!Input) return FileError("cannot open " + Label + ": " + SystemError(errno));
    // A name that says records holds the file to that format; any other
    // name leaves it to the content.
    Format Kind = Wanted.InputFormat;
    if (Kind == Format::Recognise && Wanted.File != "-") Kind = FormatByName(Wanted.File);
    if (Kind == Format::Raw && Wanted.InputFormat == Format::Recognise) Kind = Format::Recognise;
    // Records are read to their end (a second file joined after the first
    // is looked for), and recognising reads the start twice: a pipe is
    // copied aside, no further than the longest input.
    if (Kind != Format::Raw) {
        Spooled Copy = Positionable(std::move(Input), LongestInput);
        switch (Copy.Failed) {
        case Spooled::Fault::None:
            break;
        case Spooled::Fault::Read:
            return FileError("cannot read " + Label + ": " + SystemError(Copy.Code));
        case Spooled::Fault::TooLong:
            return FileError(Label + " gives more than " + std::to_string(LongestInput >> 20) +
                             " MiB, more than any image file for the part holds");
        case Spooled::Fault::Temporary:
            return FileError("cannot keep a copy of " + Label + " in the temporary folder " +
                             Quoted(Copy.Folder) + " (TMPDIR): " + SystemError(Copy.Code));
        }
        Input = std::move(Copy.Fd);
    }
    if (Kind == Format::Recognise) {
        int Code = 0;
        Kind = Recognise(Input.Get(), Code);
        if (Code != 0) return FileError("cannot read " + Label + ": " + SystemError(Code));
        // Text taken as raw would be programmed as its characters: never
        // what was meant without -f raw.
        if (Kind == Format::Raw) {
            const TextVerdict Text = LooksLikeText(Input.Get(), LongestInput, Code);
            if (Code != 0) return FileError("cannot read " + Label + ": " + SystemError(Code));
            if (const auto Refused = RefuseText(Label, Text, Wanted.Op)) return Refused;
            if (!Wanted.OffsetOption.empty()) return UsageError(RawOffset(Wanted));
        }
    }
    auto Stream = DosFile::Adopt(std::move(Input), Kind == Format::Raw ? DosFile::Mode::ByteRead
                                                                       : DosFile::Mode::TextRead);
    if (!Stream) return FileError("cannot read " + Label + ": " + SystemError(errno));

    // Raw through the core's loader; the record formats strictly, every line
    // a valid record, since a script trusts the status that follows.
    std::int32_t BytesRead = 0;
    std::int32_t OutOfRange = 0;
    bool Beyond = false;
    // The file addresses of the data, for a file with data beyond the part.
    std::uint64_t DataLow = 0;
    std::uint64_t DataHigh = 0;
    // FileTop() is the part's highest address: the loads stop there.
    const auto PartTop = static_cast<std::uint64_t>(FileTop());
    if (Kind == Format::Raw) {
        // Loaded into the whole buffer, the largest part's size, to tell
        // which part a longer file is for.
        const LoadSummary Loaded = LoadRaw(*Stream, Image, LoadReport::Quiet);
        if (Loaded.ReadFailed) {
            return FileError("cannot read " + Label + ": " + SystemError(Stream->ErrorCode()));
        }
        BytesRead =
            std::min<std::int32_t>(Loaded.BytesRead, static_cast<std::int32_t>(PartTop) + 1);
        Beyond = Loaded.Beyond || Loaded.BytesRead > BytesRead;
        std::fill(Image.begin() + BytesRead, Image.end(), std::uint8_t{0xFF});
        // A file longer than the largest part: one byte more than the buffer.
        DataHigh = static_cast<std::uint64_t>(Loaded.BytesRead) - (Loaded.Beyond ? 0 : 1);
    } else {
        const RecordFormat Records =
            Kind == Format::IntelHex ? RecordFormat::IntelHex : RecordFormat::SRecord;
        const StrictSummary Loaded = LoadRecordsStrict(
            *Stream, std::span(Image).first(static_cast<std::size_t>(PartTop) + 1), Records,
            Wanted.Offset);
        if (Loaded.ReadFailed) {
            return FileError("cannot read " + Label + ": " + SystemError(Stream->ErrorCode()));
        }
        if (Loaded.ErrorLine != 0) {
            return FileError(Label + " is not a valid " + FormatName(Kind) + " file: line " +
                             std::to_string(Loaded.ErrorLine) + ": " + Loaded.Error);
        }
        BytesRead = Loaded.BytesRead;
        OutOfRange = Loaded.OutOfRange;
        Beyond = OutOfRange > 0;
        DataLow = Loaded.DataLow;
        DataHigh = Loaded.DataHigh;
        // All of the data outside the part: -s would leave nothing, but an
        // offset may place it.
        if (BytesRead == 0 && OutOfRange > 0) return AllOutside(Label, Wanted, Loaded);
    }
    // Where the part lies among the file's addresses, for messages: the
    // data that is not there.
    std::string Outside;
    if (OutOfRange > 0) {
        if (Wanted.Offset == 0) {
            Outside = Formatted("%d %s above %llX", OutOfRange, OutOfRange == 1 ? "byte" : "bytes",
                                static_cast<unsigned long long>(PartTop));
        } else {
            Outside = Formatted("%d %s outside %s", OutOfRange, OutOfRange == 1 ? "byte" : "bytes",
                                PartSpan(Wanted.Offset).c_str());
        }
    }
    if (Beyond && !Wanted.IgnoreSize) {
        std::string Where;
        if (OutOfRange > 0) {
            Where = std::string(" (") + Outside + ")";
        } else if (DataHigh > static_cast<std::uint64_t>(TopAddress)) {
            Where = " (a file of more than " + std::to_string(TopAddress + 1) + " bytes)";
        } else {
            Where = " (a file of " + std::to_string(DataHigh + 1) + " bytes)";
        }
        return FileError(Label + " has data beyond " + ThePart(Wanted, Where) + ": " +
                         WhatHoldsIt(Wanted, DataLow, DataHigh, Kind != Format::Raw, true));
    }
    // An image with nothing in it would program nothing and verify as an
    // erased part: never what the file was meant to be.
    if (BytesRead == 0) {
        return FileError(Label + " holds no data for the part (" + FormatName(Kind) + ")");
    }
    FormatOut("Loaded %s: %s, %d %s", Label.c_str(), FormatName(Kind), BytesRead,
              BytesRead == 1 ? "byte" : "bytes");
    if (Wanted.Offset != 0) FormatOut(" from %s", PartSpan(Wanted.Offset).c_str());
    if (OutOfRange > 0) {
        FormatOut(", %s ignored", Outside.c_str());
    } else if (Beyond) {
        FormatOut(", the rest of the file ignored");
    }
    FormatOut("\n");
    return std::nullopt;
}

// Where -r saves the image, checked before the board is searched for: an
// existing file is opened for writing (and emptied only once the part has
// been read); a new one is made then, in a directory checked now.
struct OutputFile {
    Descriptor Fd;
    bool Create = false;
};

std::optional<int> CheckOutput(const std::string& File, Format Kind, Descriptor& DataOut,
                               OutputFile& Out) {
    const std::string Label = FileLabel(File, true);
    if (File == "-") {
        if (!DataOut) return FileError("cannot write standard output: " + SystemError(EBADF));
        // 16 KiB of binary on a terminal is never what was meant.
        if (Kind == Format::Raw && isatty(DataOut.Get()) != 0) {
            return UsageError("will not write a raw image to a terminal; redirect standard "
                              "output, or give -f ihex or -f srec");
        }
        Out.Fd = std::move(DataOut);
        return std::nullopt;
    }
    Out.Fd = Descriptor(OpenWaiting(File, O_WRONLY | O_CLOEXEC));
    if (Out.Fd) return std::nullopt;
    if (errno != ENOENT) return FileError("cannot write " + Label + ": " + SystemError(errno));
    // A symbolic link to nothing: the image is not put where the link
    // points, nor in place of the link.
    struct stat Link {};
    if (lstat(File.c_str(), &Link) == 0 && S_ISLNK(Link.st_mode)) {
        return FileError("cannot write " + Label +
                         ": a symbolic link to a file that does not exist");
    }
    const auto Slash = File.rfind('/');
    const std::string Dir = Slash == std::string::npos ? "."
                            : Slash == 0               ? "/"
                                                       : File.substr(0, Slash);
    if (faccessat(AT_FDCWD, Dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return FileError("cannot write " + Label + ": " + SystemError(errno));
    }
    Out.Create = true;
    return std::nullopt;
}

// Saves the image read from the part. After Init: the status.
//
// An existing regular file is replaced by a new file beside it, written
// whole first (platform/replace.h); one that cannot be (a file with other
// names, a folder that takes no new file) first gets the room for the whole
// image, then is cut to the image's size and written over from its start.
// A file made here and not written whole is removed again.
int SaveOutput(const std::string& File, Format Kind, const Request& Wanted, OutputFile& Out) {
    const std::string Label = FileLabel(File, true);
    const auto Failed = [&](int Code) {
        if (Out.Create) unlink(File.c_str());
        FormatOut("%s: cannot write %s: %s\n", ProgramName(), Label.c_str(),
                  SystemError(Code).c_str());
        return StatusFile;
    };
    if (Out.Create) {
        Out.Fd = Descriptor(open(File.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!Out.Fd) {
            const int Code = errno;
            Out.Create = false; // not ours: left alone
            return Failed(Code);
        }
    }
    // The records of the whole image, made before the file is touched.
    std::string Text;
    if (Kind != Format::Raw) {
        const int Type = Wanted.SRecordType != 0 ? Wanted.SRecordType : SRecordTypeByName(File);
        Text = RecordText(FileImage(),
                          Kind == Format::IntelHex ? RecordFormat::IntelHex : RecordFormat::SRecord,
                          Wanted.Offset, Type);
    }
    // An existing regular file is replaced whole or not at all: the image
    // goes to a new file beside it, which takes its place once written
    // whole (devices, FIFOs and standard output are written in place).
    std::optional<Replacement> Beside;
    if (!Out.Create && File != "-") {
        struct stat Status {};
        if (fstat(Out.Fd.Get(), &Status) == 0 && S_ISREG(Status.st_mode)) {
            Beside = Replacement::Open(File, false);
            if (Beside && Beside->Beside()) {
                Out.Fd = Beside->Take();
            } else {
                Beside.reset();
            }
        }
    }
    if (File != "-" && !Beside) {
        // The part's size (FileTop()): the buffer beyond it holds nothing of the part.
        const off_t ImageSize = Kind == Format::Raw ? static_cast<off_t>(FileTop()) + 1
                                                    : static_cast<off_t>(Text.size());
        struct stat Status {};
        if (fstat(Out.Fd.Get(), &Status) == 0 && S_ISREG(Status.st_mode)) {
            const int Room = posix_fallocate(Out.Fd.Get(), 0, ImageSize);
            if (Room != 0 && Room != EOPNOTSUPP && Room != EINVAL) return Failed(Room);
            if (ftruncate(Out.Fd.Get(), ImageSize) != 0) return Failed(errno);
        }
    }
    auto Stream = DosFile::Adopt(std::move(Out.Fd), DosFile::Mode::ByteWrite);
    if (!Stream) return Failed(errno);
    if (Kind == Format::Raw) {
        if (!SaveRaw(*Stream, FileImage())) return Failed(Stream->ErrorCode());
        if (Beside) {
            if (const int Code = Beside->Commit(); Code != 0) return Failed(Code);
        }
        FormatOut("Saved %s: raw, %d bytes\n", Label.c_str(), FileTop() + 1);
        return StatusDone;
    }
    const bool Written = Stream->Write(Text);
    if (!Stream->Close() || !Written) return Failed(Stream->ErrorCode());
    if (Beside) {
        if (const int Code = Beside->Commit(); Code != 0) return Failed(Code);
    }
    FormatOut("Saved %s: %s, %d bytes of the part", Label.c_str(), FormatName(Kind), FileTop() + 1);
    if (Wanted.Offset != 0) FormatOut(" at %s", PartSpan(Wanted.Offset).c_str());
    FormatOut("\n");
    return StatusDone;
}

// The exit status for what the last device operation found.
int OutcomeStatus() {
    switch (LastOutcome) {
    case DeviceOutcome::Blank:
    case DeviceOutcome::Read:
    case DeviceOutcome::Programmed:
    case DeviceOutcome::VerifyOk:
        return StatusDone;
    case DeviceOutcome::NotBlank:
        return StatusNotBlank;
    case DeviceOutcome::NotErased:
        return StatusNotErased;
    case DeviceOutcome::ProgramFailed:
        return StatusProgramFailed;
    case DeviceOutcome::VerifyFailed:
        return StatusVerifyFailed;
    case DeviceOutcome::Unstable:
        return StatusUnstable;
    case DeviceOutcome::CounterFailed:
        return LevelCounterFail; // "Error counter fail", as rigcheck ends
    case DeviceOutcome::CannotProgram:
    case DeviceOutcome::WrongSwitch:
    case DeviceOutcome::SwitchUnproven:
        return StatusCannotProgram;
    case DeviceOutcome::SharedPort:
        return StatusSharedPort;
    case DeviceOutcome::MarginShort:
        return StatusMarginShort;
    case DeviceOutcome::StuckLine:
        return LevelHardware; // as the board's own hardware check ends
    case DeviceOutcome::None:
        break;
    }
    FormatOut("%s: the device operation gave no result\n", ProgramName());
    return StatusNoOutcome;
}

} // namespace

CommandLineRun RunCommandLine(int ArgCount, char** Args, int& Status) {
    Request Wanted;
    if (const auto Refused = Parse(ArgCount, Args, Wanted, Settings)) {
        Status = *Refused;
        return CommandLineRun::Done;
    }
    // The part's size bounds the loads and the saves, for the menu too.
    DeviceTop = static_cast<std::int32_t>(parts::Current().Size) - 1;
    if (Wanted.Op == Operation::None) return CommandLineRun::Menu;
    // The part's addresses must fit in the 32 bits of the file's.
    if (Wanted.Offset + parts::Current().Size - 1 > 0xFFFFFFFF) {
        Status = UsageError("offset " + PartSpan(Wanted.Offset) + ": the part's " +
                            std::to_string(parts::Current().Size / 1024) +
                            " KiB would reach beyond the 32-bit addresses of the records");
        return CommandLineRun::Done;
    }
    // A part the board cannot program is refused before anything else.
    const parts::Part& Chosen = parts::Current();
    if (Wanted.Op == Operation::Write && Chosen.Board != parts::Can::Program) {
        std::fprintf(stderr, "%s: the %s cannot be programmed on this board: %s\n", ProgramName(),
                     std::string(parts::ChosenName).c_str(), std::string(Chosen.Why).c_str());
        Status = StatusCannotProgram;
        return CommandLineRun::Done;
    }
    // The check at VCC 6 V is for parts that are programmed and verified at
    // 6 V or more; a part of the 21 V kind is programmed at VCC 5 V and
    // rated to 6 V at most, so the board's 6 V is no read for it.
    if (Settings.StrictVerify && Chosen.ProgramVcc.High() < parts::BoardProgramVcc) {
        // Volts as the datasheets write them: "5 V", "6.25 V".
        std::string Volts = std::to_string(Chosen.ProgramVcc.Nominal / 1000U);
        if (const unsigned Millis = Chosen.ProgramVcc.Nominal % 1000U; Millis != 0) {
            Volts += Formatted(".%03u", Millis);
            while (Volts.back() == '0') Volts.pop_back();
        }
        std::fprintf(stderr,
                     "%s: --strict reads at VCC 6 V, which the %s is not rated for (it programs "
                     "at VCC %s V); compare with -m alone\n",
                     ProgramName(), std::string(parts::ChosenName).c_str(), Volts.c_str());
        Status = StatusCannotProgram;
        return CommandLineRun::Done;
    }

    // Data to the kept standard output, messages to standard error, the
    // progress line to the terminal alone; a run reads no keys, so the
    // terminal keeps its own mode.
    std::fflush(stdout);
    // A standard output that was closed at the start stands on /dev/null
    // now: data is not written there.
    Descriptor DataOut(StartedClosed(STDOUT_FILENO) ? -1
                                                    : fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    // Without standard error, /dev/null stands there too: the messages go
    // nowhere, never into the data.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    ConsoleRestore();
    ConsoleTerminalOnly();
    if (Wanted.Op == Operation::Safe) {
        parts::SocketTakesChosen();
        MakeSafe();
    }

    std::vector<std::uint8_t> Image(static_cast<std::size_t>(TopAddress) + 1, 0xFF);
    OutputFile Out;
    // What -r writes: the format given, else the one the name tells.
    const Format OutputFormat =
        Wanted.InputFormat != Format::Recognise ? Wanted.InputFormat : FormatByName(Wanted.File);
    std::optional<int> Refused;
    if (Wanted.Op == Operation::Write || Wanted.Op == Operation::Verify) {
        Refused = LoadInput(Wanted, Image);
    } else if (Wanted.Op == Operation::Read) {
        Refused = CheckOutput(Wanted.File, OutputFormat, DataOut, Out);
    }
    if (Refused) {
        Status = *Refused;
        return CommandLineRun::Done;
    }
    DataOut.Reset();

    parts::SocketTakesChosen();
    Init(); // ends the run itself when there is no board or no memory
    std::copy(Image.begin(), Image.end(), EPROM);
    ImageFromFile = true;
    ImageOffset = Wanted.Offset;
    LastOutcome = DeviceOutcome::None;
    switch (Wanted.Op) {
    case Operation::BlankCheck:
        BlankCheck();
        Exit(static_cast<std::int16_t>(OutcomeStatus()));
    case Operation::Verify:
        VerifyEprom();
        Exit(static_cast<std::int16_t>(OutcomeStatus()));
    case Operation::Write: {
        WriteEprom();
        if (LastOutcome != DeviceOutcome::Programmed) {
            Exit(static_cast<std::int16_t>(OutcomeStatus()));
        }
        VerifyEprom();
        Exit(static_cast<std::int16_t>(OutcomeStatus()));
    }
    case Operation::Read: {
        ReadEprom();
        const int Found = OutcomeStatus();
        // An unstable read still saves its first pass, and says so by its status.
        if (Found != StatusDone && Found != StatusUnstable) Exit(static_cast<std::int16_t>(Found));
        const int Saved = SaveOutput(Wanted.File, OutputFormat, Wanted, Out);
        Exit(static_cast<std::int16_t>(Saved != StatusDone ? Saved : Found));
    }
    case Operation::None:
    case Operation::Safe:
        break;
    }
    Exit(StatusUsage);
}
