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
#include "commandline.h"

#include "device.h"
#include "dozid.h"
#include "imagefiles.h"

#include "console.h"
#include "descriptor.h"
#include "dosfile.h"
#include "process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef DOZID_VERSION
#error "DOZID_VERSION comes from the project version (programmer/CMakeLists.txt)"
#endif

namespace {

// Exit statuses of a command-line run beyond the core's levels 1 to 3.
enum RunStatus : int {
    StatusDone = 0,
    StatusNotBlank = 5,
    StatusNotErased = 6,
    StatusProgramFailed = 7,
    StatusVerifyFailed = 8,
    StatusFile = 9,
    StatusUnstable = 12, // the passes of a read disagree
    StatusUsage = 64,
    StatusNoOutcome = 70, // the device operation said nothing: hooks without outcomes
};

constexpr const char* HelpText = R"(Usage: dozid [--address-order ORDER]  the operator menu
       dozid OPERATION [OPTION]...    one device operation, then exit

Reads, blank-checks, programs and verifies 27C128 EPROMs (16 KiB) on the
parallel-port programmer board. One operation per run:
  -r, --read FILE          read the part and save it to FILE (raw, 16 KiB)
  -w, --write FILE         load FILE, program the part (as menu option 2),
                           then verify it at 5 V
  -m, --verify FILE        load FILE and compare the part with it
  -b, --blank-check        check that every byte of the part is erased (0xFF)
Options:
  -f, --format FORMAT      the input format: raw, ihex or srec; by default the
                           first character that is not blank tells: ':' Intel
                           HEX, 'S' and a digit S-record, anything else raw
  -s, --ignore-size        ignore data beyond the part's 16 KiB (without -s it
                           is an error: a file for a bigger part would be cut)
      --address-order ORDER  the board's address wiring: jumble (default),
                           unjumble or straight; also for the menu
  -h, --help               this text
  -V, --version            the version
FILE - is standard input (-w, -m) or standard output (-r). Loading starts
from an erased image (all 0xFF). Messages go to standard error, so standard
output carries only data; the progress line goes to the terminal.

Exit status:
  0        done: blank, read, programmed and verified, or verified
  1, 2, 3  programmer not found, memory, hardware read-back (595/157)
  4        the address counter failed
  5        the part is not blank (-b)
  6        the part is not erased where the file needs 1 bits; nothing
           was programmed
  7        a location would not program
  8        verify found differences
  9        a file could not be opened, read or written, or has data
           beyond the part without -s
  64       usage error
  128+n    ended by signal n, board safe

Examples:
  dozid -w firmware.hex && dozid -r - | sha256sum
  dozid -b || echo "not blank: erase the part first"
  dozid -r backup.bin
  dozid -m firmware.s19 -f srec
  dozid --address-order unjumble -w firmware.bin
)";

enum class Operation : std::uint8_t { None, Read, Write, Verify, BlankCheck };
enum class Format : std::uint8_t { Recognise, Raw, IntelHex, SRecord };

struct Request {
    Operation Op = Operation::None;
    std::string OpOption; // as typed, for messages
    std::string File;
    Format InputFormat = Format::Recognise;
    std::string FormatOption; // as typed; empty when not given
    bool IgnoreSize = false;
    std::string IgnoreSizeOption;
};

const char* ProgramName() {
    return program_invocation_short_name;
}

// A refusal before anything is touched: the problem in one line, then how
// to get help; Status is the run's.
int Refuse(int Status, const std::string& Problem) {
    std::fflush(stdout); // the lines of a run already under way come first
    std::fprintf(stderr, "%s: %s\n", ProgramName(), Problem.c_str());
    std::fprintf(
        stderr,
        "Usage: %s [-r FILE | -w FILE | -m FILE | -b] [OPTION]...; '%s --help' tells more\n",
        ProgramName(), ProgramName());
    return Status;
}

int UsageError(const std::string& Problem) {
    return Refuse(StatusUsage, Problem);
}

// A file that cannot be used, found before the board is searched for.
int FileError(const std::string& Problem) {
    return Refuse(StatusFile, Problem);
}

std::string Quoted(std::string_view Text) {
    std::string Out = "'";
    return Out.append(Text).append("'");
}

// The file as messages name it.
std::string FileLabel(const std::string& File, bool Output) {
    if (File == "-") return Output ? "standard output" : "standard input";
    return Quoted(File);
}

const std::array<option, 10> LongOptions = {{
    {"read", required_argument, nullptr, 'r'},
    {"write", required_argument, nullptr, 'w'},
    {"verify", required_argument, nullptr, 'm'},
    {"blank-check", no_argument, nullptr, 'b'},
    {"format", required_argument, nullptr, 'f'},
    {"ignore-size", no_argument, nullptr, 's'},
    {"address-order", required_argument, nullptr, 'A'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};

// The option as the user typed it: "--name" (without "=value") or "-c".
std::string Typed(std::string_view Arg, int Short) {
    if (Arg.starts_with("--")) return std::string(Arg.substr(0, Arg.find('=')));
    return std::string{'-', static_cast<char>(Short)};
}

// The long name of an option, by its short one.
std::string LongName(int Short) {
    for (const option& Each : LongOptions) {
        if (Each.name != nullptr && Each.val == Short) return std::string("--") + Each.name;
    }
    return {};
}

// Names of the long options that begin with what was typed after "--".
std::vector<std::string> LongMatches(std::string_view Typed) {
    Typed.remove_prefix(2);
    Typed = Typed.substr(0, Typed.find('='));
    std::vector<std::string> Found;
    for (const option& Each : LongOptions) {
        if (Each.name == nullptr) break;
        const std::string_view Name = Each.name;
        if (Name == Typed) return {std::string(Name)};
        if (Name.starts_with(Typed)) Found.emplace_back(Name);
    }
    return Found;
}

// The usage error for what getopt_long could not take ('?').
int UnknownOption(char** Args) {
    // A short option that takes no value names a long option given one
    // ("--blank-check=1"); any other short option is unknown itself.
    if (optopt != 0 && std::strchr("bshV", optopt) != nullptr) {
        return UsageError("option " + Quoted(LongName(optopt)) + " takes no value");
    }
    if (optopt != 0) return UsageError("unknown option " + Quoted(Typed("", optopt)));
    // An unknown or ambiguous long option; getopt_long has moved past it.
    const std::string_view Text = Args[optind - 1];
    const std::string_view Name = Text.substr(0, Text.find('='));
    if (const auto Matches = LongMatches(Text); Matches.size() > 1) {
        std::string Names;
        for (const std::string& Match : Matches) Names += (Names.empty() ? "--" : ", --") + Match;
        return UsageError("ambiguous option " + Quoted(Name) + " (" + Names + ")");
    }
    return UsageError("unknown option " + Quoted(Name));
}

// Parses the arguments into Wanted; a usage error's status, or nothing.
// Help and version are answered at once, with status 0. No argument other
// than the options is taken, so parsing stops at the first one ('+').
std::optional<int> Parse(int ArgCount, char** Args, Request& Wanted) {
    opterr = 0; // every message is ours
    optind = 1;
    for (;;) {
        int LongIndex = -1;
        const int Found =
            getopt_long(ArgCount, Args, "+:r:w:m:bf:shV", LongOptions.data(), &LongIndex);
        if (Found == -1) break;
        switch (Found) {
        case 'r':
        case 'w':
        case 'm':
        case 'b': {
            const std::string Name = LongIndex >= 0 ? LongName(Found) : Typed("", Found);
            if (Wanted.Op != Operation::None) {
                return UsageError("two operations at once: " + Quoted(Wanted.OpOption) + " and " +
                                  Quoted(Name) + "; give one");
            }
            Wanted.Op = Found == 'r'   ? Operation::Read
                        : Found == 'w' ? Operation::Write
                        : Found == 'm' ? Operation::Verify
                                       : Operation::BlankCheck;
            Wanted.OpOption = Name;
            if (Found == 'b') break;
            Wanted.File = optarg;
            if (Wanted.File.empty()) return UsageError("option " + Quoted(Name) + " needs a FILE");
            if (Wanted.File.size() > 1 && Wanted.File.front() == '-') {
                return UsageError("option " + Quoted(Name) + " needs a FILE, not the option " +
                                  Quoted(Wanted.File) + " (a file of that name is ./" +
                                  Wanted.File + ")");
            }
            break;
        }
        case 'f': {
            const std::string_view Value = optarg;
            if (Value == "raw") {
                Wanted.InputFormat = Format::Raw;
            } else if (Value == "ihex") {
                Wanted.InputFormat = Format::IntelHex;
            } else if (Value == "srec") {
                Wanted.InputFormat = Format::SRecord;
            } else {
                return UsageError("unknown format " + Quoted(Value) + " (raw, ihex or srec)");
            }
            Wanted.FormatOption = LongIndex >= 0 ? "--format" : "-f";
            break;
        }
        case 's':
            Wanted.IgnoreSize = true;
            Wanted.IgnoreSizeOption = LongIndex >= 0 ? "--ignore-size" : "-s";
            break;
        case 'A': {
            const std::string_view Value = optarg;
            if (Value == "jumble") {
                BoardAddressOrder = AddressOrder::Jumble;
            } else if (Value == "unjumble") {
                BoardAddressOrder = AddressOrder::UnJumble;
            } else if (Value == "straight") {
                BoardAddressOrder = AddressOrder::Straight;
            } else {
                return UsageError("unknown address order " + Quoted(Value) +
                                  " (jumble, unjumble or straight)");
            }
            break;
        }
        case 'h':
            std::fputs(HelpText, stdout);
            return StatusDone;
        case 'V':
            std::printf("%s %s\n", ProgramName(), DOZID_VERSION);
            return StatusDone;
        case ':': {
            const std::string Name = Typed(Args[optind - 1], optopt);
            if (optopt == 'f') return UsageError("option " + Quoted(Name) + " needs a FORMAT");
            if (optopt == 'A') return UsageError("option " + Quoted(Name) + " needs an ORDER");
            return UsageError("option " + Quoted(Name) + " needs a FILE");
        }
        default: // '?'
            return UnknownOption(Args);
        }
    }
    if (optind < ArgCount) return UsageError("unexpected argument " + Quoted(Args[optind]));
    const bool Loads = Wanted.Op == Operation::Write || Wanted.Op == Operation::Verify;
    for (const std::string& Option : {Wanted.FormatOption, Wanted.IgnoreSizeOption}) {
        if (Option.empty() || Loads) continue;
        if (Wanted.Op == Operation::None) {
            return UsageError("option " + Quoted(Option) + " goes with -w or -m");
        }
        return UsageError("option " + Quoted(Option) + " goes with -w or -m, not with " +
                          Quoted(Wanted.OpOption));
    }
    return std::nullopt;
}

// ---- files -------------------------------------------------------------------

std::string SystemError(int Code) {
    return std::strerror(Code);
}

// A descriptor that can be positioned: the input itself, or, for a pipe, a
// copy of it in an unnamed temporary file (the format is recognised from the
// start of the file, and then the load reads it from its start).
Descriptor Positionable(Descriptor Input, int& Code) {
    if (lseek(Input.Get(), 0, SEEK_CUR) >= 0) return Input;
    const char* Dir = std::getenv("TMPDIR");
    if (Dir == nullptr || *Dir == '\0') Dir = "/tmp";
    Descriptor Copy(open(Dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!Copy) {
        std::string Pattern = std::string(Dir) + "/dozid-XXXXXX";
        Copy = Descriptor(mkostemp(Pattern.data(), O_CLOEXEC));
        if (Copy) unlink(Pattern.c_str());
    }
    if (!Copy) {
        Code = errno;
        return {};
    }
    std::array<char, 65536> Block;
    for (;;) {
        const ssize_t Got = read(Input.Get(), Block.data(), Block.size());
        if (Got == 0) break;
        if (Got < 0) {
            if (errno == EINTR) continue;
            Code = errno;
            return {};
        }
        for (ssize_t Done = 0; Done < Got;) {
            const ssize_t Put =
                write(Copy.Get(), Block.data() + Done, static_cast<std::size_t>(Got - Done));
            if (Put < 0 && errno == EINTR) continue;
            if (Put <= 0) {
                Code = Put < 0 ? errno : EIO;
                return {};
            }
            Done += Put;
        }
    }
    if (lseek(Copy.Get(), 0, SEEK_SET) < 0) {
        Code = errno;
        return {};
    }
    return Copy;
}

bool IsBlank(unsigned char Character) {
    return Character == ' ' || Character == '\t' || Character == '\n' || Character == '\r' ||
           Character == '\v' || Character == '\f';
}

// The format the file's first characters name: the first that is not blank
// is ':' for Intel HEX, 'S' followed by a digit for an S-record; anything
// else is raw. Reads from the file's start without moving it.
Format Recognise(int Fd, int& Code) {
    std::array<unsigned char, 4096> Block;
    off_t At = 0;
    bool SeenS = false;
    for (;;) {
        const ssize_t Got = pread(Fd, Block.data(), Block.size(), At);
        if (Got < 0) {
            if (errno == EINTR) continue;
            Code = errno;
            return Format::Raw;
        }
        if (Got == 0) return Format::Raw; // nothing but blanks
        for (ssize_t Index = 0; Index < Got; ++Index) {
            const unsigned char Character = Block[static_cast<std::size_t>(Index)];
            if (SeenS) return Character >= '0' && Character <= '9' ? Format::SRecord : Format::Raw;
            if (IsBlank(Character)) continue;
            if (Character == ':') return Format::IntelHex;
            if (Character != 'S') return Format::Raw;
            SeenS = true;
        }
        At += Got;
    }
}

const char* FormatName(Format Kind) {
    switch (Kind) {
    case Format::IntelHex:
        return "Intel HEX";
    case Format::SRecord:
        return "S-record";
    default:
        return "raw";
    }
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
                                        : open(Wanted.File.c_str(), O_RDONLY | O_CLOEXEC));
    if (!Input) return FileError("cannot open " + Label + ": " + SystemError(errno));
    Format Kind = Wanted.InputFormat;
    if (Kind == Format::Recognise) {
        int Code = 0;
        Input = Positionable(std::move(Input), Code);
        if (!Input) return FileError("cannot read " + Label + ": " + SystemError(Code));
        Kind = Recognise(Input.Get(), Code);
        if (Code != 0) return FileError("cannot read " + Label + ": " + SystemError(Code));
    }
    auto Stream = DosFile::Adopt(std::move(Input), Kind == Format::Raw ? DosFile::Mode::ByteRead
                                                                       : DosFile::Mode::TextRead);
    if (!Stream) return FileError("cannot read " + Label + ": " + SystemError(errno));

    EPROM = Image.data();
    const LoadSummary Loaded =
        Kind == Format::Raw ? LoadRaw(*Stream, LoadReport::Quiet)
                            : LoadRecords(*Stream, Kind == Format::IntelHex ? HEXLayout : S19Layout,
                                          LoadReport::Quiet);
    EPROM = nullptr;
    if (Loaded.ReadFailed) {
        return FileError("cannot read " + Label + ": " + SystemError(Stream->ErrorCode()));
    }
    const bool Beyond = Loaded.OutOfRange > 0 || Loaded.Beyond;
    if (Beyond && !Wanted.IgnoreSize) {
        std::string Problem = Label + " has data beyond the part's 16 KiB";
        if (Loaded.OutOfRange > 0) {
            char Above[64];
            std::snprintf(Above, sizeof Above, " (%d bytes above %X)", Loaded.OutOfRange,
                          static_cast<unsigned>(TopAddress));
            Problem += Above;
        }
        return FileError(Problem + "; -s ignores it");
    }
    FormatOut("Loaded %s: %s, %d bytes", Label.c_str(), FormatName(Kind), Loaded.BytesRead);
    if (Loaded.OutOfRange > 0) {
        FormatOut(", %d bytes above %X ignored", Loaded.OutOfRange,
                  static_cast<unsigned>(TopAddress));
    } else if (Beyond) {
        FormatOut(", the rest of the file ignored");
    }
    if (Loaded.TooLong > 0) FormatOut(", %d lines too long skipped", Loaded.TooLong);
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

std::optional<int> CheckOutput(const std::string& File, Descriptor& DataOut, OutputFile& Out) {
    const std::string Label = FileLabel(File, true);
    if (File == "-") {
        if (!DataOut) return FileError("cannot write standard output: " + SystemError(EBADF));
        Out.Fd = std::move(DataOut);
        return std::nullopt;
    }
    Out.Fd = Descriptor(open(File.c_str(), O_WRONLY | O_CLOEXEC));
    if (Out.Fd) return std::nullopt;
    if (errno != ENOENT) return FileError("cannot write " + Label + ": " + SystemError(errno));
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
// A regular file first gets the room for the whole image (the space and the
// size limit are checked before anything in it changes), then is cut to the
// image's size and written over from its start; a file made here and not
// written whole is removed again.
int SaveOutput(const std::string& File, OutputFile& Out) {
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
    if (File != "-") {
        const off_t ImageSize = static_cast<off_t>(TopAddress) + 1;
        struct stat Status {};
        if (fstat(Out.Fd.Get(), &Status) == 0 && S_ISREG(Status.st_mode)) {
            const int Room = posix_fallocate(Out.Fd.Get(), 0, ImageSize);
            if (Room != 0 && Room != EOPNOTSUPP && Room != EINVAL) return Failed(Room);
            if (ftruncate(Out.Fd.Get(), ImageSize) != 0) return Failed(errno);
        }
    }
    auto Stream = DosFile::Adopt(std::move(Out.Fd), DosFile::Mode::ByteWrite);
    if (!Stream) return Failed(errno);
    if (!SaveRaw(*Stream)) return Failed(Stream->ErrorCode());
    FormatOut("Saved %s: raw, %d bytes\n", Label.c_str(), TopAddress + 1);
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
    case DeviceOutcome::None:
        break;
    }
    FormatOut("%s: the device operation gave no result\n", ProgramName());
    return StatusNoOutcome;
}

} // namespace

CommandLineRun RunCommandLine(int ArgCount, char** Args, int& Status) {
    Request Wanted;
    if (const auto Refused = Parse(ArgCount, Args, Wanted)) {
        Status = *Refused;
        return CommandLineRun::Done;
    }
    if (Wanted.Op == Operation::None) return CommandLineRun::Menu;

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

    std::vector<std::uint8_t> Image(static_cast<std::size_t>(TopAddress) + 1, 0xFF);
    OutputFile Out;
    std::optional<int> Refused;
    if (Wanted.Op == Operation::Write || Wanted.Op == Operation::Verify) {
        Refused = LoadInput(Wanted, Image);
    } else if (Wanted.Op == Operation::Read) {
        Refused = CheckOutput(Wanted.File, DataOut, Out);
    }
    if (Refused) {
        Status = *Refused;
        return CommandLineRun::Done;
    }
    DataOut.Reset();

    Init(); // ends the run itself when there is no board or no memory
    std::copy(Image.begin(), Image.end(), EPROM);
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
        const int Saved = SaveOutput(Wanted.File, Out);
        Exit(static_cast<std::int16_t>(Saved != StatusDone ? Saved : Found));
    }
    case Operation::None:
        break;
    }
    Exit(StatusUsage);
}
