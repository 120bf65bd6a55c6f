// Programming: the checks before any VPP, the program mode, each location's
// pulses by the row's algorithm (the core's FastProgram or RowProgram), the
// pulses measured (GivePulse) and the report of those that ran long.
#include "DOZID/dozid.h"
#include "programmer/device.h"
#include "programmer/eprom_internal.h"
#include "programmer/parts.h"
#include "programmer/socket.h"

#include "platform/console.h"
#include "platform/portio.h"
#include "programmer/progress.h"

#include <algorithm>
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

// The report of pulses that ran long, after the result of programming.
void ReportLongPulses() {
    if (LastProgram.LongPulses == 0) return;
    FormatOut("The longest pulse took %llu us for %llu us, at %04X; long pulses at",
              static_cast<unsigned long long>(LastProgram.LongestTook),
              static_cast<unsigned long long>(LastProgram.LongestAsked), LastProgram.LongestAt);
    for (const std::uint16_t Address : LastProgram.LongAt) FormatOut(" %04X", Address);
    FormatOut("%s\n", LastProgram.LongPulses > LastProgram.LongAt.size() ? " ..." : "");
    if (Row().FinalFactor != 0) {
        FormatOut("Each final pulse lasted %u times the measured time of its unit pulses\n",
                  static_cast<unsigned>(Row().FinalFactor));
    }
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
        if (!Programming.Took) return 0;
        Length = std::min<std::uint64_t>(Chosen.FinalFactor * Programming.UnitTime,
                                         Chosen.LongestFinal());
    }
    DataDirection(255);
    PortWait(Chosen.DataSetup); // tDS: the latch may only just have begun to drive the byte
    // Timed from before the write that starts the pulse: the processor taken
    // away just after that write lengthens the pulse, and the measured time
    // must hold it. A stop waits until the pulse line is high again, so that
    // its time is never counted.
    PulseStart();
    const std::uint64_t Start = PortMicros();
    Set(Strobe, false);
    PortWait(static_cast<std::uint32_t>(Length));
    Set(Strobe, true);
    const std::uint64_t Took = PortMicros() - Start;
    PortWait(std::max(Chosen.DataHold, Chosen.OutputEnableSetup)); // tDH and tOES
    PulseEnd();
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
    if (Time != 1) return 0;
    ++LastProgram.UnitPulses;
    ++Programming.Units;
    Programming.UnitTime += Took;
    Programming.Took = Verify(Programming.Loaded) != 0;
    return Programming.Took ? 255 : 0;
}

void WriteEprom() {
    LastProgram = {};
    const parts::Part& Chosen = Row();
    const std::string Name(parts::ChosenName);
    // Refused before any voltage: the board cannot give what the part needs.
    if (Chosen.Board != parts::Can::Program) {
        FormatOut("The %s cannot be programmed on this board: %s\n", Name.c_str(),
                  std::string(Chosen.Why).c_str());
        LastOutcome = DeviceOutcome::CannotProgram;
        ClearPins();
        return;
    }
    // Refused before any voltage: a print job for the driver that shares
    // the port would drive VCC, VPP and the socket lines.
    if (PortShared() && !SharedAllowed) {
        LineOut("Programming refused: another driver shares the parallel port");
        FormatOut("As a rule it is the printer driver (lp); a print job would drive VCC, VPP and "
                  "the socket lines. Unload it with 'rmmod lp' (as root) and keep it from "
                  "loading with the line 'blacklist lp' in a file under /etc/modprobe.d/; or "
                  "give --shared and print nothing meanwhile\n");
        LastOutcome = DeviceOutcome::SharedPort;
        ClearPins();
        return;
    }
    std::vector<std::uint8_t> Read;
    std::vector<std::uint8_t> Part;
    Instability Once; // programming reads once: the 6 V verify judges each location
    if (!ReadAndCheck(Read, Part, "Reading", 1, Once)) return;

    // Programming only clears bits: a 1 the buffer wants where the part
    // holds a 0 cannot be made. That is the one thing the read at VCC 5 V
    // decides; which locations need pulses, the program verify at VCC 6 V
    // decides at each location's turn (a location may read right at 5 V and
    // not yet at 6 V).
    std::uint32_t NotErased = 0;
    std::uint32_t First = 0;
    std::uint32_t ToProgram = 0;
    for (std::uint32_t Address = 0; Address < Part.size(); ++Address) {
        const std::uint8_t Want = Wanted(Address);
        if (Want != 0xFF) ++ToProgram;
        if ((Want & ~Part[Address]) == 0) continue;
        if (NotErased++ == 0) First = Address;
    }
    // What the buffer holds beyond the part is not programmed.
    std::uint32_t Beyond = 0;
    for (std::int32_t Address = static_cast<std::int32_t>(Part.size()); Address <= TopAddress;
         ++Address) {
        if (EPROM[Address] != 0xFF) ++Beyond;
    }
    if (Beyond != 0) {
        FormatOut("%u bytes of the buffer beyond the %s's %u KiB are not FF; they are not "
                  "programmed\n",
                  Beyond, Name.c_str(), Chosen.Size / 1024);
    }
    if (NotErased != 0) {
        PowerDown();
        LineOut("EPROM Not Erased");
        FormatOut("%s a 1 where the part holds 0; the first at %04X: buffer %02X, part %02X\n",
                  Counted(NotErased, "byte wants", "bytes want").c_str(), First, Wanted(First),
                  Part[First]);
        LastOutcome = DeviceOutcome::NotErased;
        ClearPins();
        return;
    }

    if (ToProgram == 0) {
        // The buffer is erased, and so is the part: no programming voltage at all.
        PowerDown();
        LineOut("EPROM Programmed");
        FormatOut("0 bytes programmed, 0 unit pulses, 0 pulses more than 5%% long\n");
        LastOutcome = DeviceOutcome::Programmed;
        ClearPins();
        return;
    }
    if (const std::string Warning = parts::LevelWarning(Chosen); !Warning.empty()) {
        FormatOut("Warning: %s\n", Warning.c_str());
    }

    // Back to address 0 of the first bank: the clock after the last
    // location changes the overflow line.
    if (!NextBank(Chosen.Read, 0)) return CounterLost();

    // Program mode: VCC 6 V; the pulse line high and the outputs off; only
    // then VPP 12.5 V; both settle before the first verify or pulse.
    VCC(Chosen.Program.Vcc);
    SetLines(Chosen.Program, Bank, true);
    Settle();
    PortTimedRun(true);
    {
        Progress Shown("Programming", ToProgram);
        std::uint32_t Done = 0;
        const std::uint32_t Total = Places();
        for (std::uint32_t Place = 0; Place < Total; ++Place) {
            const std::uint32_t Lines = LinesAt(Place);
            // An 8K part shows its locations again with A13 high: each is
            // programmed once, at its first place.
            const std::uint8_t Want = Lines < Chosen.Size ? Wanted(Lines) : 0xFF;
            // Skipped only when the program verify finds the byte already.
            if (Want != 0xFF && Verify(Want) == 0) {
                SetData(Want);
                Programming = {.Address = static_cast<std::uint16_t>(Lines), .Loaded = Want};
                // A break waits until the location has had its final pulse.
                SequenceStart();
                if (Chosen.FastProgram) {
                    FastProgram();
                } else {
                    RowProgram();
                }
                SequenceEnd();
                ++LastProgram.Bytes;
                if (!Programming.Took) {
                    PortTimedRun(false);
                    PowerDown();
                    Shown.Clear();
                    FormatOut("Program Failed At %04X\n", Lines);
                    FormatOut("%s before it, %s\n",
                              Counted(LastProgram.Bytes - 1, "byte programmed", "bytes programmed")
                                  .c_str(),
                              Counted(LastProgram.UnitPulses, "unit pulse", "unit pulses").c_str());
                    ReportLongPulses();
                    LastOutcome = DeviceOutcome::ProgramFailed;
                    ClearPins();
                    return;
                }
            }
            if (Want != 0xFF) Shown.At(++Done);
            if (Place == Total - 1) break;
            const bool Moved = (Place + 1) % PassSize == 0
                                   ? NextBank(Chosen.Program, (Place + 1) / PassSize)
                                   : NextLocation();
            if (!Moved) {
                PortTimedRun(false);
                Shown.Clear();
                return CounterLost();
            }
        }
    }
    PortTimedRun(false);
    PowerDown();
    LineOut("EPROM Programmed");
    FormatOut("%s, %s, %s more than 5%% long\n",
              Counted(LastProgram.Bytes, "byte programmed", "bytes programmed").c_str(),
              Counted(LastProgram.UnitPulses, "unit pulse", "unit pulses").c_str(),
              Counted(LastProgram.LongPulses, "pulse", "pulses").c_str());
    ReportLongPulses();
    LastOutcome = DeviceOutcome::Programmed;
    ClearPins();
}
