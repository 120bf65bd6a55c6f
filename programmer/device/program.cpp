// Programming, as WriteEprom's steps: the refusals before any voltage; the
// plan worked out from the part's read and the image (PlanProgramming, no
// port access); the refusals before VPP; program mode and each location's
// pulses by the row's algorithm (the core's FastProgram or RowProgram), the
// pulses measured (GivePulse); the report, with the pulses that ran long;
// the whole part at VCC 6 V. Each outcome ends one way (Finish).
#include "DOZID/dozid.h"
#include "programmer/device/device.h"
#include "programmer/device/eprom_internal.h"
#include "programmer/parts/parts.h"
#include "programmer/socket/socket.h"

#include "platform/console.h"
#include "platform/format.h"
#include "platform/portio.h"
#include "programmer/device/progress.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

using namespace socket27;
using namespace eprom;

namespace {

// The location WriteEprom programs: its address, the byte loaded into the
// latch for it, the unit pulses it has had and their measured time, and
// whether the last of them left it holding the byte at VCC 6 V.
struct Location {
    std::uint16_t Address = 0;
    std::uint8_t Loaded = 0xFF;
    std::uint32_t Units = 0;
    std::uint64_t UnitTime = 0; // microseconds
    bool Took = false;
};
Location Programming;

// The verify that follows programming names the locations whose final
// pulse was cut short (ReportShortMargins).
bool ShortMarginsDue = false;
// The menu's verify that follows programming says that the check at VCC 6 V
// failed (its "Verify OK" is at 5 V only), or that nothing was programmed
// (it only compares the part with the buffer).
bool SixVoltFailedDue = false;
bool NothingProgrammedDue = false;

// The programming under way, for what a break says: the location at hand,
// the locations of the buffer that hold their byte so far, and how many it
// programs. A break ends the process where it stands, so this is what the
// part holds then.
struct Underway {
    bool Active = false;
    bool Pulsed = false; // a location has had a programming pulse
    std::uint32_t Address = 0;
    std::uint32_t Done = 0;
    std::uint32_t Total = 0;
};
Underway Partway;
// An earlier programming of this run gave the part a pulse.
bool ProgrammedBefore = false;

// Ends the Underway of a WriteEprom however it returns.
struct Finished {
    Finished() {
        SixVoltFailedDue = false;
        NothingProgrammedDue = false;
    }
    Finished(const Finished&) = delete;
    Finished& operator=(const Finished&) = delete;
    ~Finished() {
        ProgrammedBefore = ProgrammedBefore || Partway.Pulsed;
        Partway = {};
        switch (LastOutcome) {
        case DeviceOutcome::CannotProgram:
        case DeviceOutcome::SharedPort:
        case DeviceOutcome::StuckLine:
        case DeviceOutcome::NotErased:
        case DeviceOutcome::WrongSwitch:
        case DeviceOutcome::SwitchUnproven:
            NothingProgrammedDue = true;
            break;
        default:
            break;
        }
    }
};

// The longest pulses listed by address in the report.
constexpr std::size_t LongListed = 8;

// The row's own algorithm where the core's FastProgram is not it: unit
// pulses until the location verifies, at most MostUnits, then a final pulse
// of FinalFactor times their count when the row has one (GivePulse makes it
// FinalFactor times their measured time).
void RowProgram() {
    const parts::Part& Chosen = Row();
    std::uint32_t Units = 0;
    bool Took = false;
    while (Units < Chosen.MostUnits && !Took) {
        ++Units;
        Took = ProgramPulse(1) != 0;
    }
    if (Took && Chosen.FinalFactor != 0) {
        ProgramPulse(
            static_cast<std::uint8_t>(std::min<std::uint32_t>(Chosen.FinalFactor * Units, 255)));
    }
}

// Milliseconds with one decimal: "41.0 ms".
std::string Millis(std::uint64_t Micros) {
    return Formatted("%llu.%llu ms", static_cast<unsigned long long>(Micros / 1000),
                     static_cast<unsigned long long>(Micros % 1000 / 100));
}

// The buffer the part is programmed from, every byte of it: the part's
// address n is byte n.
std::span<const std::uint8_t> Image() {
    return {EPROM, static_cast<std::size_t>(TopAddress) + 1};
}

// The report of pulses that ran long, after the result of programming.
void ReportLongPulses() {
    if (LastProgram.LongPulses == 0) return;
    FormatOut("The longest pulse took %llu us for %llu us, at %04X; long pulses at",
              static_cast<unsigned long long>(LastProgram.LongestTook),
              static_cast<unsigned long long>(LastProgram.LongestAsked), LastProgram.LongestAt);
    for (const std::uint16_t Address : LastProgram.LongAt) FormatOut(" %04X", Address);
    FormatOut("%s\n", LastProgram.LongPulses > LastProgram.LongAt.size() ? " ..." : "");
    if (!LastProgram.OverAt.empty()) {
        FormatOut("%s over the %s's longest of %llu us (named after the verify)\n",
                  Counted(static_cast<std::uint32_t>(LastProgram.OverAt.size()), "pulse ran",
                          "pulses ran")
                      .c_str(),
                  std::string(parts::ChosenName).c_str(),
                  static_cast<unsigned long long>(Row().LongestPulse));
    }
    if (Row().FinalFactor == 0) return;
    const auto Factor = static_cast<unsigned>(Row().FinalFactor);
    const std::size_t Short = LastProgram.ShortAt.size();
    if (Short == 0) {
        FormatOut("Each final pulse lasted %u times the measured time of its unit pulses\n",
                  Factor);
        return;
    }
    FormatOut("Each final pulse lasted %u times the measured time of its unit pulses, but at %s "
              "only %s, the algorithm's longest: less than that (named after the verify)\n",
              Factor, Counted(static_cast<std::uint32_t>(Short), "location", "locations").c_str(),
              Millis(Row().LongestFinal()).c_str());
}

} // namespace

std::uint8_t GivePulse(std::uint8_t Time) {
    const parts::Part& Chosen = Row();
    const SocketLine& Strobe = PulseLine(Chosen);
    std::uint64_t Length = static_cast<std::uint64_t>(Time) * Chosen.UnitMicros;
    const bool Final = Time != 1 && Programming.Units != 0 && Chosen.FinalFactor != 0 &&
                       Time == Chosen.FinalFactor * Programming.Units;
    if (Final) {
        // A location that never took gets no final pulse; one that did gets
        // FinalFactor times what its unit pulses really lasted, however long
        // the system stretched them, but no more than the algorithm's longest.
        // Where that cap cuts it short, the location is named after the
        // verify: nobody knows whether it has its margin.
        if (!Programming.Took) return 0;
        const std::uint64_t Owed = Chosen.FinalFactor * Programming.UnitTime;
        Length = std::min<std::uint64_t>(
            {Owed, Chosen.LongestFinal(), static_cast<std::uint64_t>(Chosen.LongestPulse)});
        if (Length < Owed) {
            LastProgram.ShortAt.push_back({.Address = Programming.Address,
                                           .UnitTime = Programming.UnitTime,
                                           .Given = Length});
        }
    }
    // No pulse beyond the datasheet's longest.
    Length = std::min<std::uint64_t>(Length, Chosen.LongestPulse);
    DataDirection(255);
    PortWait(Chosen.DataSetup); // tDS: the latch may only just have begun to drive the byte
    // Timed from before the write that starts the pulse: the processor taken
    // away just after that write lengthens the pulse, and the measured time
    // must hold it. A stop waits until the pulse line is high again and a
    // unit pulse's verify has said whether the location took, so that no
    // pulse's time is counted with the stop's, and a break that comes while
    // stopped finds the location's state known (SequenceOwes).
    PulseStart();
    const std::uint64_t Start = PortMicros();
    Set(Strobe, false);
    PortWait(static_cast<std::uint32_t>(Length));
    Set(Strobe, true);
    const std::uint64_t Took = PortMicros() - Start;
    // Over the datasheet's longest: the machine held the pulse line low
    // longer than the part allows. Named after the verify.
    // One line a location: its longest such pulse.
    if (auto& Over = LastProgram.OverAt; Took > Chosen.LongestPulse) {
        if (Over.empty() || Over.back().Address != Programming.Address) {
            Over.push_back({.Address = Programming.Address, .Asked = Length, .Took = Took});
        } else if (Took > Over.back().Took) {
            Over.back() = {.Address = Programming.Address, .Asked = Length, .Took = Took};
        }
    }
    PortWait(std::max(Chosen.DataHold, Chosen.OutputEnableSetup)); // tDH and tOES
    if (Took * 100 > Length * (100 + LongPercent)) {
        ++LastProgram.LongPulses;
        if (Took - Length > LastProgram.LongestTook - LastProgram.LongestAsked) {
            LastProgram.LongestTook = Took;
            LastProgram.LongestAsked = Length;
            LastProgram.LongestAt = Programming.Address;
        }
        auto& Listed = LastProgram.LongAt;
        if (Listed.size() < LongListed &&
            (Listed.empty() || Listed.back() != Programming.Address)) {
            Listed.push_back(Programming.Address);
        }
    }
    if (Time != 1) {
        SequenceOwes(false);
        PulseEnd();
        return 0;
    }
    ++LastProgram.UnitPulses;
    ++Programming.Units;
    Programming.UnitTime += Took;
    Programming.Took = Verify(Programming.Loaded) != 0;
    // Taken: its final pulse is what the location is owed from here on.
    SequenceOwes(Programming.Took && Chosen.FinalFactor != 0);
    PulseEnd();
    return Programming.Took ? 255 : 0;
}

void SayInterrupted() {
    if (Partway.Active && Partway.Pulsed) {
        FormatOut("Interrupted at %04X: the part is %s programmed (%u of %u locations)%s; the "
                  "board is safe\n",
                  static_cast<unsigned>(Partway.Address),
                  Partway.Done < Partway.Total ? "partly" : "wholly",
                  static_cast<unsigned>(Partway.Done), static_cast<unsigned>(Partway.Total),
                  Partway.Done < Partway.Total ? "" : ", not verified");
    } else if (ProgrammedBefore) {
        FormatOut("Interrupted: the part was programmed earlier in this run; the board is safe\n");
    } else {
        FormatOut("Interrupted: nothing was changed; the board is safe\n");
    }
}

namespace eprom {

ProgramPlan PlanProgramming(const std::vector<std::uint8_t>& Part,
                            std::span<const std::uint8_t> Image) {
    const auto Want = [&](std::size_t Address) -> std::uint8_t {
        return Address < Image.size() ? Image[Address] : 0xFF;
    };
    ProgramPlan Plan;
    for (std::size_t Address = 0; Address < Part.size(); ++Address) {
        const std::uint8_t Byte = Want(Address);
        if (Byte != 0xFF) ++Plan.ToProgram;
        if (Byte != Part[Address]) ++Plan.Differ;
        if ((Byte & ~Part[Address]) == 0) continue;
        if (Plan.NotErased++ == 0) Plan.FirstNotErased = static_cast<std::uint32_t>(Address);
    }
    for (std::size_t Address = Part.size(); Address < Image.size(); ++Address) {
        if (Image[Address] != 0xFF) ++Plan.Beyond;
    }
    Plan.Constant = ConstantByte(Part);
    return Plan;
}

} // namespace eprom

namespace {

// The one way an outcome of programming ends: set, then the socket made
// safe.
void Finish(DeviceOutcome Outcome) {
    LastOutcome = Outcome;
    ClearPins();
}

// Refused before any voltage: what the board cannot give the part, or a
// driver that shares the port; false when refused (the outcome set). Then
// the note on a bare number, before any voltage too.
bool MayProgram() {
    const parts::Part& Chosen = Row();
    const std::string Name(parts::ChosenName);
    // The board cannot give what the part needs.
    if (Chosen.Board != parts::Can::Program) {
        FormatOut("The %s cannot be programmed on this board: %s\n", Name.c_str(),
                  std::string(Chosen.Why).c_str());
        Finish(DeviceOutcome::CannotProgram);
        return false;
    }
    // A print job for the driver that shares the port would drive VCC, VPP
    // and the socket lines.
    if (PortShared() && !Settings.SharedAllowed) {
        LineOut("Programming refused: another driver shares the parallel port");
        FormatOut("As a rule it is the printer driver (lp); a print job would drive VCC, VPP and "
                  "the socket lines. Unload it with 'rmmod lp' (as root) and keep it from "
                  "loading with the line 'blacklist lp' in a file under /etc/modprobe.d/; or "
                  "give --shared and print nothing meanwhile\n");
        Finish(DeviceOutcome::SharedPort);
        return false;
    }
    // A bare number that makers print with different algorithms: whose
    // chips the row is for, and which others need another row.
    if (const std::string Note = parts::BareNumberNote(Name); !Note.empty()) {
        FormatOut("Note: %s\n", Note.c_str());
    }
    return true;
}

// Refused before any VPP, from the plan of the read: a part that reads one
// byte everywhere, or one that cannot take the image; false when refused
// (the outcome set, the socket safe). The buffer's bytes beyond the part
// are said first.
bool PartTakesImage(const ProgramPlan& Plan, const std::vector<std::uint8_t>& Part) {
    // What the buffer holds beyond the part is not programmed.
    if (Plan.Beyond != 0) {
        FormatOut("%u bytes of the buffer beyond the %s's %u KiB are not FF; they are not "
                  "programmed\n",
                  Plan.Beyond, std::string(parts::ChosenName).c_str(), Row().Size / 1024);
    }
    // A part that reads one byte other than FF at every location is not one
    // to program over, nor one that holds the image: an empty socket whose
    // data lines rest at that byte reads so, and so does an erased part
    // read through a data line stuck at 0 between the board and the socket;
    // a verify through either passes wherever the image has that byte.
    // Refused before any VPP, even when the image is that byte throughout;
    // an image the part cannot take is "Not Erased", the other cause said.
    const int Constant = Plan.Constant;
    if (Constant >= 0 && Plan.NotErased == 0) {
        PowerDown();
        RefuseConstant(static_cast<std::uint8_t>(Constant), true);
        return false;
    }
    if (Plan.NotErased == 0) return true;
    const std::string Lines =
        Constant >= 0 ? LineNames(static_cast<std::uint8_t>(~Constant)) : std::string();
    const bool One = (Lines.find(' ') == std::string::npos);
    const std::uint32_t First = Plan.FirstNotErased;
    PowerDown();
    LineOut("EPROM Not Erased");
    FormatOut("%s a 1 where the part holds 0; the first at %04X%s: %s %02X, part %02X\n",
              Counted(Plan.NotErased, "byte wants", "bytes want").c_str(), First,
              FileAddress(First).c_str(), ImageName().c_str(), Wanted(First), Part[First]);
    // The same refusal as for a part that holds that byte everywhere, but
    // the other cause is said too.
    if (Constant >= 0) {
        FormatOut("Every location reads %02X: if the part is erased, data line%s %s read%s 0 "
                  "at every location (stuck at 0 between the board and the socket)\n",
                  Constant, One ? "" : "s", Lines.c_str(), One ? "s" : "");
    }
    Finish(DeviceOutcome::NotErased);
    return false;
}

// The whole part at VCC 6 V before the 5 V verify that follows: Programmed
// when it holds the image (NameMargins: the verify is to name the
// locations whose pulses were capped or ran over). On a failure the menu's
// verify is told.
void CheckAtSixVolt(bool NameMargins) {
    if (!SixVoltCheck()) {
        SixVoltFailedDue = LastOutcome == DeviceOutcome::VerifyFailed;
        return;
    }
    PowerDown();
    if (NameMargins) {
        ShortMarginsDue = !LastProgram.ShortAt.empty() || !LastProgram.OverAt.empty();
    }
    Finish(DeviceOutcome::Programmed);
}

// One location's pulses by the row's algorithm, from the byte loaded into
// the latch; a break waits until the location has had its final pulse.
// True when it took.
bool ProgramLocation(std::uint32_t Location, std::uint8_t Want) {
    SetData(Want);
    Programming = {.Address = static_cast<std::uint16_t>(Location), .Loaded = Want};
    SequenceStart();
    Partway.Pulsed = true;
    if (Row().FastProgram) {
        FastProgram();
    } else {
        RowProgram();
    }
    if (Programming.Took) ++Partway.Done;
    SequenceEnd();
    ++LastProgram.Bytes;
    return Programming.Took;
}

// A location that would not program: programming ends there.
void FailedAt(std::uint32_t Location, Progress& Shown) {
    PortTimedRun(false);
    PowerDown();
    Shown.Clear();
    FormatOut("Program Failed At %04X\n", Location);
    FormatOut("%s before it, %s\n",
              Counted(LastProgram.Bytes - 1, "byte programmed", "bytes programmed").c_str(),
              Counted(LastProgram.UnitPulses, "unit pulse", "unit pulses").c_str());
    ReportLongPulses();
    Finish(DeviceOutcome::ProgramFailed);
}

// Program mode, then every location the buffer wants other than FF, in the
// order the counter reaches them (ToProgram of them); false when
// programming ended on the way (a location that would not program, the
// counter lost), the outcome set and the socket safe. On true the part is
// still in program mode at the last location.
bool ProgramLocations(std::uint32_t ToProgram) {
    const parts::Part& Chosen = Row();
    // Program mode: VCC 6 V; the pulse line high and the outputs off; only
    // then VPP 12.5 V; both settle before the first verify or pulse.
    Partway = {.Active = true, .Total = ToProgram};
    VCC(Chosen.Program.Vcc);
    SetLines(Chosen.Program, Bank, true);
    Settle();
    PortTimedRun(true);
    Progress Shown("Programming", ToProgram);
    std::uint32_t Done = 0;
    const std::uint32_t Total = Places();
    for (std::uint32_t Place = 0; Place < Total; ++Place) {
        const std::uint32_t Location = LinesAt(Place);
        // An 8K part shows its locations again with A13 high: each is
        // programmed once, at its first place.
        const std::uint8_t Want = Location < Chosen.Size ? Wanted(Location) : 0xFF;
        if (Want != 0xFF) Partway.Address = Location;
        // Skipped only when the program verify finds the byte already.
        const bool Pulses = Want != 0xFF && Verify(Want) == 0;
        if (Pulses && !ProgramLocation(Location, Want)) {
            FailedAt(Location, Shown);
            return false;
        }
        if (Want != 0xFF) {
            if (!Pulses) ++Partway.Done; // it held its byte already
            Shown.At(++Done);
        }
        if (Place == Total - 1) break;
        const bool Moved = (Place + 1) % PassSize == 0
                               ? NextBank(Chosen.Program, (Place + 1) / PassSize)
                               : NextLocation();
        if (!Moved) {
            PortTimedRun(false);
            Shown.Clear();
            CounterLost();
            return false;
        }
    }
    return true;
}

// The result of programming and its counts, then the pulses that ran long.
void ReportProgrammed() {
    LineOut("EPROM Programmed");
    FormatOut("%s, %s, %s more than 5%% long\n",
              Counted(LastProgram.Bytes, "byte programmed", "bytes programmed").c_str(),
              Counted(LastProgram.UnitPulses, "unit pulse", "unit pulses").c_str(),
              Counted(LastProgram.LongPulses, "pulse", "pulses").c_str());
    ReportLongPulses();
}

} // namespace

// Programming in its steps: the refusals before any voltage; the read and
// its plan; the refusals before VPP; no VPP at all for a part that holds
// the image already; the switch and the level warning; the locations
// programmed; the report; the whole part at VCC 6 V.
void WriteEprom() {
    const Finished Ends;
    LastProgram = {};
    if (!MayProgram()) return;
    std::vector<std::uint8_t> Read;
    std::vector<std::uint8_t> Part;
    Instability Once; // programming reads once: the 6 V verify judges each location
    if (!ReadAndCheck(Read, Part, "Reading", 1, Once)) return;
    const ProgramPlan Plan = PlanProgramming(Part, Image());
    if (!PartTakesImage(Plan, Part)) return;

    // A part that already holds the image needs no pulse: no programming
    // voltage at all. The verify that follows reads it.
    if (Plan.Differ == 0) {
        PowerDown();
        FormatOut("The part already holds the image: nothing programmed, no VPP\n");
        // The whole part at VCC 6 V, as after programming: a read only.
        return CheckAtSixVolt(false);
    }
    switch (SwitchReady(Read)) {
    case SwitchAnswer::Go:
        break;
    case SwitchAnswer::Again:
        return WriteEprom();
    case SwitchAnswer::Stop:
        return;
    }
    const parts::Part& Chosen = Row();
    if (const std::string Warning = parts::LevelWarning(Chosen); !Warning.empty()) {
        FormatOut("Warning: %s\n", Warning.c_str());
    }

    // Back to address 0 of the first bank: the clock after the last
    // location changes the overflow line.
    if (!NextBank(Chosen.Read, 0)) return CounterLost();
    if (!ProgramLocations(Plan.ToProgram)) return;
    PortTimedRun(false);
    PowerDown();
    ReportProgrammed();
    CheckAtSixVolt(true);
}

namespace eprom {

bool TakeSixVoltFailed() {
    const bool Due = SixVoltFailedDue;
    SixVoltFailedDue = false;
    return Due;
}

bool TakeNothingProgrammed() {
    const bool Due = NothingProgrammedDue;
    NothingProgrammedDue = false;
    return Due;
}

bool TakeShortMarginsDue() {
    const bool Due = ShortMarginsDue;
    ShortMarginsDue = false;
    return Due;
}

void ReportShortMargins() {
    const parts::Part& Chosen = Row();
    if (const auto& Over = LastProgram.OverAt; !Over.empty()) {
        FormatOut(
            "Pulse over the %s's longest of %llu us at %s; address, pulse asked, pulse "
            "measured:\n",
            std::string(parts::ChosenName).c_str(),
            static_cast<unsigned long long>(Chosen.LongestPulse),
            Counted(static_cast<std::uint32_t>(Over.size()), "location", "locations").c_str());
        for (const ProgramCounts::OverPulse& Each : Over) {
            FormatOut("%04X %llu us %llu us\n", Each.Address,
                      static_cast<unsigned long long>(Each.Asked),
                      static_cast<unsigned long long>(Each.Took));
        }
        FormatOut("They verify, but the machine held the program pulse longer than the "
                  "datasheet allows: the part may not hold its bytes for as long as the maker "
                  "says. Erase the part and program it again, with the machine less busy\n");
    }
    const auto& Short = LastProgram.ShortAt;
    if (Short.empty()) return;
    FormatOut("Margin not given at %s: the final pulse was capped at %s, the algorithm's "
              "longest, short of %u times the unit pulses' measured time; address, unit "
              "pulses, final pulse, %u times:\n",
              Counted(static_cast<std::uint32_t>(Short.size()), "location", "locations").c_str(),
              Millis(Chosen.LongestFinal()).c_str(), static_cast<unsigned>(Chosen.FinalFactor),
              static_cast<unsigned>(Chosen.FinalFactor));
    for (const ProgramCounts::ShortMargin& Each : Short) {
        FormatOut("%04X %s %s %s\n", Each.Address, Millis(Each.UnitTime).c_str(),
                  Millis(Each.Given).c_str(), Millis(Chosen.FinalFactor * Each.UnitTime).c_str());
    }
    FormatOut("They verify, but may not hold their bytes for as long as the maker says: the "
              "machine may have stretched their unit pulses, not the part. Erase the part and "
              "program it again, with the machine less busy\n");
}

} // namespace eprom
