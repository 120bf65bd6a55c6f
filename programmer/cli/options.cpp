// dozid's arguments: the options, their refusals, --help and --version.
#include "programmer/cli/options.h"

#include "DOZID/dozid.h"
#include "programmer/cli/formats.h"
#include "programmer/device/device.h"
#include "programmer/parts/parts.h"
#include "programmer/socket/socket.h"

#include "platform/options.h"
#include "platform/ports.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <variant>
#include <vector>

#ifndef DOZID_VERSION
#error "DOZID_VERSION comes from the project version (programmer/CMakeLists.txt)"
#endif

namespace {

// Help prints this raw string with fputs as it stands; the raw literal's text begins right after
// its opening delimiter and ends with a line break before the closing one, so the output needs no
// extra newline.
constexpr const char* HelpText = R"(Usage: dozid [OPTION]...              the operator menu
       dozid OPERATION [OPTION]...    one device operation, then exit
       dozid -l                       the parts dozid knows
       dozid --safe [--port SPEC]     the board made safe, nothing else

Reads, blank-checks, programs and verifies 28-pin EPROMs, from the 2764A to
the 27512, on the parallel-port programmer board; a 27C128 (16 KiB) unless
-p names another. One operation per run:
  -r, --read FILE          read the part and save it to FILE: Intel HEX for
                           .hex .ihx .ihex .h86 .mcs; S-records for .s19 .s28
                           .s37 .s1 .s2 .s3 .sx .srec .mot .s (S2 for .s28
                           .s2, S3 for .s37 .s3, else S1); raw (the part's
                           size) for any other name and for -
  -w, --write FILE         load FILE, program the part (as menu option 2),
                           check the whole part at VCC 6 V, then verify it at
                           5 V
  -m, --verify FILE        load FILE and compare the part with it
  -b, --blank-check        check that every byte of the part is erased (0xFF)
Options:
  -p, --part PART          the part in the socket (27C128 by default; -l
                           lists the names); also for the menu
  -l, --list               list the parts: names, size, VPP switch, status,
                           what the board can do with each
  -f, --format FORMAT      raw (bin, binary), ihex (hex, intel) or srec (s19,
                           s28, s37, mot, motorola): the format of -w and
                           -m's FILE, or the format -r writes. By default the
                           name says it (as for -r); for other names, Intel
                           HEX or S-records when the first line that is not
                           blank is a valid record of one, else raw, and a
                           raw FILE that is text is refused (-f raw takes it)
  -s, --ignore-size        ignore data beyond the part's size (without -s it
                           is an error: a file for a bigger part would be cut)
      --offset ADDR        file address ADDR (hex, 0x optional: 8000 is
                           0x8000) is the part's address 0: for the records
                           -w and -m load and those -r writes (not for raw
                           images)
      --reads N            read the part N times (1 to 9, default 2) to read,
                           verify or blank-check it; the reads must agree;
                           also for the menu
      --address-order ORDER  the board's address wiring: jumble (default),
                           unjumble or straight; also for the menu
      --settle MS          the time the board's supplies take to settle, 1 to
                           1000 ms (default 10); also for the menu
      --shared             program even though another driver (the printer
                           driver) shares the port; also for the menu
      --strict             with -m: compare the whole part at VCC 6 V too,
                           before the 5 V verify, as -w does
      --switch POS         up or down: the VPP switch is where the part needs
                           it (-l); needed to program when no read has shown
                           the switch and the position last proven or given
                           is not that one; remembered; also for the menu
      --port SPEC          look for the board at this port alone: a base
                           address in hex (0xD010, a PCI or PCIe card's
                           port) or a kernel port (parport1, /dev/parport1);
                           also for the menu
      --ports              list this PC's parallel ports, whether and how
                           the board can be used on each, then exit; given
                           alone
      --safe               put the board in its safe state at once (VCC and
                           VPP off, the latch off the data lines, the socket
                           lines low) and exit, raising no supply: loading
                           the kernel's parallel port driver leaves the
                           board's supplies on until then (dozid(1), SAFE
                           FROM BOOT); with --port alone
  -h, --help               this text
  -V, --version            the version
FILE - is standard input (-w, -m) or standard output (-r; raw is not written
to a terminal). Loading starts from an erased image (all 0xFF); Intel HEX and
S-records must be whole and valid: every line a record with its checksum.
Messages go to standard error, so standard output carries only data; the
progress line goes to the terminal. Before the first voltage, the VPP switch
position the part needs is named there.

Exit status:
  0        done: blank, read, programmed and verified, or verified;
           --safe: the board answered and is safe; --ports: a port the
           board can be used on is listed
  1, 2, 3  programmer not found (--ports: no usable port), memory,
           hardware: the read-back (595/157), or a data line reading 0 at
           every location (-w, no VPP)
  4        the address counter failed
  5        the part is not blank (-b)
  6        the part is not erased where the file needs 1 bits; nothing
           was programmed
  7        a location would not program
  8        verify found differences
  9        a file could not be opened, read or written, is not valid in its
           format, is text taken as raw, holds no data, or has data beyond
           the part without -s
  10       another driver shares the port: programming refused before
           any voltage (--shared overrides)
  11       the board cannot program the part (-w, nothing done), a
           5 V read found the VPP switch the other way round, or the
           switch is unproven without --switch (no VPP)
  12       the reads of the part disagree (unstable read); -r still saves
           the first
  13       programmed and verified, but at the locations named a pulse
           ran over the part's longest, or a final pulse was capped
  64       usage error
  128+n    ended by signal n, board safe

Examples:
  dozid -w firmware.hex --switch up && dozid -r - | sha256sum
  dozid -b || echo "not blank: erase the part first"
  dozid -r backup.hex
  dozid -m firmware.s19 -f srec
  dozid -w rom.hex --offset 0xC000
  dozid --address-order unjumble -w firmware.bin
  dozid -p 27256 -r backup.bin
  dozid --settle 25
  dozid --port parport1 -r backup.bin
)";

// The usage error's text for a part name the table does not have: the
// names near it, or where to find them.
std::string UnknownPart(std::string_view Name) {
    // The message always opens by naming the part as given; each return below adds what is known
    // about the name.
    std::string Problem = "unknown part " + Quoted(Name);
    // 24-pin parts: the 2716 and 2732 families.
    std::string Digits;
    // Only the digits count, so the letters and punctuation of a maker's name fall away: "27C16"
    // and "M2732A" give "2716" and "2732" and are named as 24-pin parts rather than unknown ones.
    for (const char C : Name) {
        if (C >= '0' && C <= '9') Digits += C;
    }
    if (Digits == "2716" || Digits == "2732" || Digits == "27016" || Digits == "27032") {
        return Problem + ": a 24-pin part; the board's socket is for 28-pin parts ('" +
               ProgramName() + " -l' lists them)";
    }
    // With no near name the message points only at -l; otherwise the near names are joined with ",
    // " inside the parentheses, for example "(near: A, B; ...)".
    const auto Near = parts::NearNames(Name);
    if (Near.empty()) return Problem + " ('" + ProgramName() + " -l' lists the parts)";
    Problem += " (near: ";
    for (std::size_t Index = 0; Index < Near.size(); ++Index) {
        if (Index != 0) Problem += ", ";
        Problem += Near[Index];
    }
    return Problem + "; '" + ProgramName() + " -l' lists the parts)";
}

// What the handlers of the options fill.
struct Parsing {
    // The handlers write through these references into the caller's objects, so what they set
    // outlives Parsing.
    Request& Wanted;
    DeviceSettings& Into;
    // Kept so that --ports can tell whether it was given alone.
    int ArgCount;
    // Set by --port, so that Parse can allow --port as the one companion of --safe.
    bool PortGiven = false;
};

using options::Found;
using options::Outcome;

// -r, -w, -m, -b and --safe: the one operation of the run, and its FILE.
Outcome TakeOperation(Parsing& State, Operation Op, const Found& Given) {
    Request& Wanted = State.Wanted;
    // A second operation option is refused, even the same one twice; OpOption keeps the first
    // option as it was spelled, for this message and for the companion checks.
    if (Wanted.Op != Operation::None) {
        return UsageError("two operations at once: " + Quoted(Wanted.OpOption) + " and " +
                          Quoted(Given.Name) + "; give one");
    }
    Wanted.Op = Op;
    Wanted.OpOption = Given.Name;
    // -b and --safe have no value in the table, so they arrive with a null Value and no FILE.
    if (Given.Value == nullptr) return std::nullopt;
    Wanted.File = Given.Value;
    if (Wanted.File.empty()) {
        // Row.Value is the table's value description, here "a FILE", so the message reads "needs a
        // FILE".
        return UsageError("option " + Quoted(Given.Name) + " needs " + Given.Row.Value);
    }
    // "-" alone stands for standard input or output; only longer words starting with '-' are taken
    // for a misplaced option, so "-w -s" is refused with a hint that ./-s names a file of that
    // name.
    if (Wanted.File.size() > 1 && Wanted.File.front() == '-') {
        return UsageError("option " + Quoted(Given.Name) + " needs a FILE, not the option " +
                          Quoted(Wanted.File) + " (a file of that name is ./" + Wanted.File + ")");
    }
    return std::nullopt;
}

Outcome TakeFormat(Parsing& State, const Found& Given) {
    const std::string_view Value = Given.Value;
    // FormatByOption matches exactly and is case-sensitive, so "HEX" is an unknown format.
    const auto Choice = FormatByOption(Value);
    if (!Choice) {
        return UsageError("unknown format " + Quoted(Value) +
                          " (raw, ihex or srec; or bin, binary, hex, intel, s19, s28, "
                          "s37, mot, motorola)");
    }
    // An SRecordType of 0 means the option's name fixed no S-record type; FormatOption is kept so
    // that CheckCompanions can name the option when it is misplaced.
    State.Wanted.InputFormat = Choice->Kind;
    State.Wanted.SRecordType = Choice->SRecordType;
    State.Wanted.FormatOption = Given.Name;
    return std::nullopt;
}

// An address is hex, as every address dozid prints: "8000" and "0x8000"
// are the same.
Outcome TakeOffset(Parsing& State, const Found& Given) {
    const std::string_view Value = Given.Value;
    // from_chars with base 16 does not take a "0x" prefix itself, so the prefix is stripped first;
    // "0x" alone leaves no digits and is refused.
    const bool Prefixed = Value.starts_with("0x") || Value.starts_with("0X");
    const std::string_view Digits = Prefixed ? Value.substr(2) : Value;
    std::uint64_t Address = 0;
    // Parsing into 64 bits lets "100000000" read cleanly and then fail the 32-bit bound; a value
    // too large even for 64 bits comes back as an error code, and anything after the digits leaves
    // End short of the end. Both are refused.
    const auto [End, Error] =
        std::from_chars(Digits.data(), Digits.data() + Digits.size(), Address, 16);
    if (Digits.empty() || Error != std::errc{} || End != Digits.data() + Digits.size() ||
        Address > 0xFFFFFFFF) {
        return UsageError("bad offset " + Quoted(Value) +
                          " (a file address in hex, 0x optional: 8000 or 0x8000, up to "
                          "FFFFFFFF)");
    }
    // "0xC000" and "C000" both store 49152.
    State.Wanted.Offset = Address;
    State.Wanted.OffsetOption = Given.Name;
    return std::nullopt;
}

Outcome TakeIgnoreSize(Parsing& State, const Found& Given) {
    // The option's name is kept only for the message CheckCompanions gives when -s goes with an
    // operation that loads no file.
    State.Wanted.IgnoreSize = true;
    State.Wanted.IgnoreSizeOption = Given.Name;
    return std::nullopt;
}

Outcome TakeAddressOrder(Parsing& State, const Found& Given) {
    const std::string_view Value = Given.Value;
    std::string Words;
    // One pass both looks for the value and builds the list of valid words for the error: nothing
    // before the first word, " or " before the last, ", " between the others, so three orders read
    // "a, b or c".
    for (std::size_t Index = 0; Index < AddressOrders.size(); ++Index) {
        const AddressOrderWords& Each = AddressOrders[Index];
        if (Value == Each.Option) {
            // Only an exact, case-sensitive match sets the order; the loop returns at once, so the
            // list being built is thrown away.
            State.Into.BoardAddressOrder = Each.Order;
            return std::nullopt;
        }
        Words += Index == 0 ? "" : Index + 1 == AddressOrders.size() ? " or " : ", ";
        Words += Each.Option;
    }
    return UsageError("unknown address order " + Quoted(Value) + " (" + Words + ")");
}

Outcome TakePart(Parsing& State, const Found& Given) {
    const std::string_view Value = Given.Value;
    // The Request keeps only the option's spelling; it holds no part name.
    if (!parts::Choose(Value)) return UsageError(UnknownPart(Value));
    State.Wanted.PartOption = Given.Name;
    return std::nullopt;
}

Outcome List(Parsing&, const Found&) {
    // Returning a status rather than nothing makes the parse end with it, as a usage error does,
    // so the list alone is printed.
    std::fputs(parts::List().c_str(), stdout);
    return StatusDone;
}

Outcome TakeSettle(Parsing& State, const Found& Given) {
    const std::string_view Value = Given.Value;
    unsigned Millis = 0;
    const auto [End, Error] =
        std::from_chars(Value.data(), Value.data() + Value.size(), Millis, 10);
    // The check multiplies in 64 bits, so a large count cannot wrap before it is compared with
    // socket27::LongestSettle; zero, an empty value, a sign, trailing characters, or a number too
    // big for unsigned are all refused.
    if (Value.empty() || Error != std::errc{} || End != Value.data() + Value.size() ||
        Millis == 0 || Millis * 1000ULL > socket27::LongestSettle) {
        // No real supply settles at once.
        return UsageError("bad settle time " + Quoted(Value) + " (whole milliseconds, 1 to 1000)");
    }
    // The setting is stored in microseconds, the unit of the LongestSettle bound: "25" becomes
    // 25000.
    State.Into.SettleTime = Millis * 1000;
    return std::nullopt;
}

Outcome TakeShared(Parsing& State, const Found&) {
    // A plain flag with no value; giving the option twice changes nothing.
    State.Into.SharedAllowed = true;
    return std::nullopt;
}

Outcome TakeStrict(Parsing& State, const Found&) {
    // The flag is set here whatever the operation; CheckCompanions refuses it afterwards unless
    // the operation is -m.
    State.Into.StrictVerify = true;
    return std::nullopt;
}

Outcome TakeReads(Parsing& State, const Found& Given) {
    const std::string_view Value = Given.Value;
    // Exactly one character is taken, from '1' to the digit MostReadPasses, so "10", "09" and "0"
    // are all refused before any conversion.
    if (Value.size() != 1 || Value[0] < '1' || Value[0] > '0' + MostReadPasses) {
        return UsageError("option '--reads' takes a number from 1 to 9, not " + Quoted(Value));
    }
    // The single digit becomes its value by subtracting '0': "3" gives 3 passes.
    State.Into.ReadPasses = Value[0] - '0';
    return std::nullopt;
}

Outcome TakeSwitch(Parsing& State, const Found& Given) {
    const std::string_view Value = Given.Value;
    // Only the lower-case words "up" and "down" are accepted; the check against the part's own
    // position waits for CheckSwitch.
    if (Value == "up") {
        State.Into.SwitchGiven = parts::Switch::Up;
    } else if (Value == "down") {
        State.Into.SwitchGiven = parts::Switch::Down;
    } else {
        return UsageError("option '--switch' takes up or down, not " + Quoted(Value));
    }
    return std::nullopt;
}

Outcome TakePort(Parsing& State, const Found& Given) {
    // ChoosePort's variant holds either the refusal's text, which is used as the usage error, or
    // the port's base address.
    auto Chosen = ChoosePort(Given.Value);
    if (auto* Problem = std::get_if<std::string>(&Chosen)) return UsageError(*Problem);
    // The search list becomes this one base, so the board is looked for nowhere else; when --port
    // is given twice, the last one wins.
    SearchBases = {std::get<std::uint16_t>(Chosen)};
    State.PortGiven = true;
    return std::nullopt;
}

// A list of the PC's ports, nothing else: an operation given with it would
// silently not be done.
Outcome ListPorts(Parsing& State, const Found&) {
    // A count of 2 is the program's name plus --ports itself, so any other argument, even a second
    // --ports, is refused.
    if (State.ArgCount != 2) return UsageError("'--ports' lists every port; give it alone");
    // ShowPorts' result becomes the run's status, so the port list ends the run as --list does.
    return ShowPorts(stdout);
}

Outcome Help(Parsing&, const Found&) {
    // Printed to standard output, ending the run with status 0.
    std::fputs(HelpText, stdout);
    return StatusDone;
}

Outcome Version(Parsing&, const Found&) {
    // DOZID_VERSION must be defined at build time; the #error above stops the build without it.
    std::printf("%s %s\n", ProgramName(), DOZID_VERSION);
    return StatusDone;
}

// dozid's options, in the order an ambiguous name lists them.
std::vector<options::Option> Table(Parsing& State) {
    using Handler = Outcome (*)(Parsing&, const Found&);
    // Call turns a handler that takes a Parsing into the table's one-argument callback. The
    // callback holds State by reference, so the table must not be used once Parse's State is gone.
    const auto Call = [&State](Handler Take) {
        return [&State, Take](const Found& Given) { return Take(State, Given); };
    };
    // Op does the same for the operation options, fixing which operation each row stands for.
    const auto Op = [&State](Operation Which) {
        return [&State, Which](const Found& Given) { return TakeOperation(State, Which, Given); };
    };
    // Each row gives the long name, the short letter (0 for none), the value description used in
    // messages (nullptr when the option takes no value), and the callback.
    return {
        {"read", 'r', "a FILE", Op(Operation::Read)},
        {"write", 'w', "a FILE", Op(Operation::Write)},
        {"verify", 'm', "a FILE", Op(Operation::Verify)},
        {"blank-check", 'b', nullptr, Op(Operation::BlankCheck)},
        {"format", 'f', "a FORMAT", Call(TakeFormat)},
        {"ignore-size", 's', nullptr, Call(TakeIgnoreSize)},
        {"offset", 0, "an ADDR", Call(TakeOffset)},
        {"address-order", 0, "an ORDER", Call(TakeAddressOrder)},
        {"part", 'p', "a PART", Call(TakePart)},
        {"list", 'l', nullptr, Call(List)},
        {"settle", 0, "MS", Call(TakeSettle)},
        {"shared", 0, nullptr, Call(TakeShared)},
        {"strict", 0, nullptr, Call(TakeStrict)},
        {"reads", 0, "a number N", Call(TakeReads)},
        {"switch", 0, "up or down", Call(TakeSwitch)},
        {"port", 0, "a SPEC", Call(TakePort)},
        {"ports", 0, nullptr, Call(ListPorts)},
        {"help", 'h', nullptr, Call(Help)},
        {"version", 'V', nullptr, Call(Version)},
        {"safe", 0, nullptr, Op(Operation::Safe)},
    };
}

// The operator's word on the switch names the part's own position; the
// other one is no confirmation but a mistake, refused before the port.
Outcome CheckSwitch(const DeviceSettings& Given) {
    // No --switch, or one that matches the part's own position, passes; only the opposite position
    // is refused.
    const std::optional<parts::Switch> Said = Given.SwitchGiven;
    if (!Said || *Said == parts::Current().VppSwitch) return std::nullopt;
    const parts::Switch Needed = parts::Current().VppSwitch;
    // The message names the position given, the chosen part, the position it needs and where that
    // position is.
    return UsageError("option '--switch " + std::string(parts::SwitchName(*Said)) + "': the " +
                      std::string(parts::ChosenName) + " needs the VPP switch " +
                      parts::SwitchName(Needed) + " (" + parts::SwitchPlace(Needed) + ")");
}

// Each option that goes with some operations only, given with another or
// with none.
Outcome CheckCompanions(const Request& Wanted, const DeviceSettings& Given) {
    // Only -w and -m load a FILE; -r writes one, so it shares only some of the options that go
    // with loading.
    const bool Loads = Wanted.Op == Operation::Write || Wanted.Op == Operation::Verify;
    const auto Misplaced = [&](const std::string& Option, const char* GoesWith) {
        // With no operation the message cannot say which operation the option was given with, so
        // that part is left out.
        if (Wanted.Op == Operation::None) {
            return UsageError("option " + Quoted(Option) + " goes with " + GoesWith);
        }
        return UsageError("option " + Quoted(Option) + " goes with " + GoesWith + ", not with " +
                          Quoted(Wanted.OpOption));
    };
    // -f goes with -r, -w or -m; with -b, --safe or no operation it is refused.
    if (!Wanted.FormatOption.empty() && !Loads && Wanted.Op != Operation::Read) {
        return Misplaced(Wanted.FormatOption, "-r, -w or -m");
    }
    if (!Wanted.IgnoreSizeOption.empty() && !Loads) {
        return Misplaced(Wanted.IgnoreSizeOption, "-w or -m");
    }
    // --offset must pass two checks: it must go with an operation that has a file, and that file
    // must be records.
    if (!Wanted.OffsetOption.empty()) {
        if (!Loads && Wanted.Op != Operation::Read) {
            return Misplaced(Wanted.OffsetOption, "-r, -w or -m");
        }
        // Only records have addresses to place.
        const bool RawOutput =
            Wanted.Op == Operation::Read && Wanted.InputFormat != Format::IntelHex &&
            Wanted.InputFormat != Format::SRecord && FormatByName(Wanted.File) == Format::Raw;
        // For -w and -m, only -f raw refuses the offset here; a file whose format is still to be
        // recognised passes this check.
        if (Wanted.InputFormat == Format::Raw || RawOutput) {
            return UsageError(RawOffset(Wanted));
        }
    }
    // DeviceSettings keeps no spelling of the option, so the message names "--strict" directly.
    if (Given.StrictVerify && Wanted.Op != Operation::Verify) return Misplaced("--strict", "-m");
    return std::nullopt;
}

} // namespace

std::string RawOffset(const Request& Wanted) {
    // The file is labelled as output for -r and as input otherwise, so "-" reads as standard
    // output or standard input.
    return "option " + Quoted(Wanted.OffsetOption) +
           " places Intel HEX and S-records; a raw image (" +
           FileLabel(Wanted.File, Wanted.Op == Operation::Read) + ") has no addresses to place";
}

const char* ProgramName() {
    // A glibc variable: the name the program was run by, without its directory.
    return program_invocation_short_name;
}

// A refusal before anything is touched: the problem in one line, then how
// to get help; Status is the run's.
int Refuse(int Status, const std::string& Problem) {
    // Flushing first puts anything already written to standard output ahead of this message when
    // both go to the same terminal.
    std::fflush(stdout); // the lines of a run already under way come first
    std::fprintf(stderr, "%s: %s\n", ProgramName(), Problem.c_str());
    // How to use the program, only when it was used wrongly.
    if (Status == StatusUsage) {
        std::fprintf(
            stderr,
            "Usage: %s [-r FILE | -w FILE | -m FILE | -b] [OPTION]...; '%s --help' tells more\n",
            ProgramName(), ProgramName());
    }
    return Status;
}

int UsageError(const std::string& Problem) {
    // Every refusal made while parsing goes through here, with status StatusUsage.
    return Refuse(StatusUsage, Problem);
}

// A file that cannot be used, found before the board is searched for.
int FileError(const std::string& Problem) {
    // The same as UsageError but with StatusFile, so only the problem is printed, with no usage
    // line.
    return Refuse(StatusFile, Problem);
}

// The file as messages name it.
std::string FileLabel(const std::string& File, bool Output) {
    // "-" is named by its direction; every other name is quoted.
    if (File == "-") return Output ? "standard output" : "standard input";
    return Quoted(File);
}

// Parses the arguments into Wanted; a usage error's status, or nothing.
// Help and version are answered at once, with status 0. No argument other
// than the options is taken, so parsing stops at the first one.
std::optional<int> Parse(int ArgCount, char** Args, Request& Wanted, DeviceSettings& Into) {
    // State and the table built from it are both locals, so the table's callbacks never outlive
    // the State they refer to.
    Parsing State{Wanted, Into, ArgCount};
    const std::vector<options::Option> Options = Table(State);
    const options::Parsed Read =
        options::Parse(ArgCount, Args, Options, {options::Style::Getopt, UsageError});
    if (Read.Ended) return Read.Ended;
    // Making the board safe needs nothing but the port.
    if (Wanted.Op == Operation::Safe && Read.Found != (State.PortGiven ? 2 : 1)) {
        return UsageError("option '--safe' takes no option but --port");
    }
    // The switch is checked before the companions, so when both are wrong, the switch refusal is
    // the one reported.
    if (const Outcome Refused = CheckSwitch(Into)) return Refused;
    return CheckCompanions(Wanted, Into);
}
