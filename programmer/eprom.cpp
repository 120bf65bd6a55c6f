// dozid's device hooks: blank check, read, program and verify of the part
// chosen from the parts table (parts.h) in the board's socket (socket.h).
//
// Every operation starts from the safe state (the menu makes the socket safe
// before each prompt, and every operation ends with ClearPins), so the
// address counter stands just past a change of its overflow line, at a
// multiple of 16384: the part's address 0. A pass over one 16K bank clocks
// the counter 16383 times, from the first location to the last, and the
// overflow line must not change on any of them: otherwise the counter has
// lost its place, and the operation stops there. A clock that loses its
// place without changing the overflow line (a double clock inside a pass) is
// seen only at the pass's end, so until then a pass may have read or
// programmed wrong locations; the verify that follows programming catches
// it. The next clock changes the overflow line and brings the counter back
// to address 0: the start of the next bank (A14 and A15 held by the socket
// lines the row names), or the first clock of ClearPins' counter reset while
// VCC is still on, so no address line is high when ClearPins switches VCC
// off, and the safe state at the end costs one clock and not another 16384.
//
// Power rules kept throughout: VCC rises before or with VPP and VPP falls
// before or with VCC; no socket line and no data line is high while VCC is at
// 0 V; VPP never rises while the program pulse line is low; the latch never
// drives the data lines while the part's outputs are on. Before the first
// voltage of every operation the VPP switch the part needs is named, and
// what a 5 V read can tell of a wrong part or switch is said before VPP
// rises. Each supply settles (SettleTime) after it rises or changes before
// the part is read or pulsed, and VPP settles after it falls from 12.5 V
// before VCC changes; the edges of every pulse keep the datasheet's tDS, tDH
// and tOES, from the part's row.
#include "DOZID/dozid.h"
#include "programmer/device.h"
#include "programmer/parts.h"
#include "programmer/socket.h"
#include "programmer/sums.h"

#include "platform/console.h"
#include "platform/portio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

using namespace socket27;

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
// The 16K bank of the part the counter is in.
std::uint32_t Bank = 0;

const parts::Part& Row() {
    return parts::Current();
}

// Places of a whole read over the part: its banks of 16K counts.
std::uint32_t Places() {
    return Row().Banks() * PassSize;
}

// The first DataDirection of a run is the start-up's safe state (Init's
// ClearPins loads the latch before any supply is set). Init starts from
// shadows of 0, which are the 5 V code of both supplies: that first call
// keeps the socket unpowered.
bool StartingUp = true;

bool Powered() {
    return (DDataPort & DatVcc0) == 0;
}
bool LatchDriving() {
    return (DDataPort & DatOEData) == 0;
}

// The progress of a long operation, on the console screen (where the dots of
// the loaders go, never standard output): percent done, elapsed and
// remaining time, a few times a second, cleared when the operation ends.
class Progress {
  public:
    Progress(const char* What, std::uint32_t Total)
        : What(What), Total(Total), Start(Clock::now()), Next(Start + Period) {}
    ~Progress() { Clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void At(std::uint32_t Done) {
        if ((Done & 15) != 0 || Done == 0) return;
        const Clock::time_point Now = Clock::now();
        if (Now < Next) return;
        Next = Now + Period;
        const auto Elapsed = std::chrono::duration_cast<std::chrono::seconds>(Now - Start).count();
        const auto Left = static_cast<long long>(Elapsed) * (Total - Done) / Done;
        char Text[96];
        int Length = std::snprintf(
            Text, sizeof Text, "%s %3u%%  %lld:%02lld elapsed  %lld:%02lld left", What,
            static_cast<unsigned>(100ULL * Done / Total), static_cast<long long>(Elapsed) / 60,
            static_cast<long long>(Elapsed) % 60, Left / 60, Left % 60);
        if (Length < 0) return;
        ConsoleStatus(
            std::string_view(Text, std::min(static_cast<std::size_t>(Length), sizeof Text - 1)));
        Shown = true;
    }

    // Off the screen, before the operation prints its result.
    void Clear() {
        if (Shown) ConsoleStatus("");
        Shown = false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds Period{250};
    const char* What;
    std::uint32_t Total;
    Clock::time_point Start;
    Clock::time_point Next;
    bool Shown = false;
};

// The supplies settle: the core's waits on a stop, a resume and a break
// take the same time (SupplySettle).
void Settle() {
    SupplySettle = SettleTime;
    ++SettlesWaited;
    if (SettleTime != 0) PortWait(SettleTime);
}

// A print job of the driver that shares the port would drive every line.
void SharedWarning() {
    if (!PortShared()) return;
    FormatOut("Warning: another driver, as a rule the printer driver (lp), shares the parallel "
              "port; take the part out of the socket before anything prints\n");
}

// Before the first voltage of an operation: the switch the part needs.
void Remind() {
    FormatOut("%s\n", parts::SwitchReminder(Row(), parts::ChosenName).c_str());
}

// From the safe state to read mode at bank 0: VCC, the lines that go high
// (/PGM, address bits), VPP at its read level, then /CE and /OE low, the
// latch off the data lines, so the part drives them once VCC has settled.
void PowerUpRead() {
    SharedWarning();
    SupplySettle = SettleTime;
    if (LatchDriving()) OEData(255);
    Bank = 0;
    VCC(Row().Read.Vcc);
    SetLines(Row().Read, Bank, true);
    Settle();
}

// From any mode towards the safe state: VPP back to its read level first,
// and once it has come down from 12.5 V the latch off the data lines. The
// part stays powered in read or output-disable mode: ClearPins then makes
// every line safe, brings the counter back to address 0 and only then
// switches VCC off.
void PowerDown() {
    const bool VppHigh = (DDataPort & DatVpp12) != 0;
    VPP(Row().Read.Vpp);
    if (VppHigh) Settle();
    if (LatchDriving()) OEData(255);
}

// A count and its words, singular for 1: "1 byte is", "2 bytes are".
std::string Counted(std::uint32_t Count, const char* One, const char* More) {
    return std::to_string(Count) + " " + (Count == 1 ? One : More);
}

// To the next location of a pass; false when the overflow line changed,
// which it may not do within a pass.
bool NextLocation() {
    return AddressClock() == 0;
}

// From the last location of a bank to the first of the next (or of the
// first bank again): false when the overflow line did not change.
bool NextBank(const parts::Lines& Levels, std::uint32_t To) {
    if (AddressClock() == 0) return false;
    Bank = To;
    SetLines(Levels, Bank);
    return true;
}

// One read over a part already in read mode, from the counter's address 0
// in bank 0, bank by bank at the row's read levels: ByPlace[i] is the byte
// at place i (LinesAt). Leaves the counter at the last location. False when
// the counter lost its place.
bool ReadLocations(std::vector<std::uint8_t>& ByPlace, const char* What) {
    const std::uint32_t Total = Places();
    ByPlace.assign(Total, 0xFF);
    Progress Shown(What, Total);
    for (std::uint32_t Place = 0;; ++Place) {
        ByPlace[Place] = ReadData();
        if (Place == Total - 1) return true;
        if ((Place + 1) % PassSize == 0) {
            if (!NextBank(Row().Read, (Place + 1) / PassSize)) return false;
        } else if (!NextLocation()) {
            return false;
        }
        Shown.At(Place + 1);
    }
}

// One read over the part, powered up into read mode first. Leaves the part
// powered.
bool ReadPass(std::vector<std::uint8_t>& ByPlace, const char* What) {
    PowerUpRead();
    return ReadLocations(ByPlace, What);
}

// The bytes of a read by the part's address.
std::vector<std::uint8_t> ByAddress(const std::vector<std::uint8_t>& ByPlace) {
    std::vector<std::uint8_t> Out(Row().Size, 0xFF);
    for (std::uint32_t Place = 0; Place < ByPlace.size(); ++Place) {
        const std::uint32_t Address = LinesAt(Place);
        if (Address < Row().Size) Out[Address] = ByPlace[Place];
    }
    return Out;
}

// Locations whose passes disagree, by the part's address.
struct Instability {
    std::uint32_t Locations = 0;
    std::uint8_t Bits = 0; // data bits that changed between passes
    struct Sample {
        std::uint16_t Address;
        std::vector<std::uint8_t> Passes;
    };
    std::vector<Sample> First; // the lowest few addresses
};
constexpr std::size_t UnstableShown = 4;

// Passes passes over the part, each as ReadPass makes it; First keeps the
// first by place, and the locations that read otherwise on a later pass go
// into Found. A location that does not read the same twice is not believed:
// a floating data line, a bad socket contact or a failing part. False when
// the counter lost its place.
bool ReadAgreed(std::vector<std::uint8_t>& First, const char* What, int Passes,
                Instability& Found) {
    if (!ReadPass(First, What)) return false;
    std::vector<std::vector<std::uint8_t>> ByPass = {ByAddress(First)};
    for (int Pass = 2; Pass <= Passes; ++Pass) {
        // Back to address 0 of the first bank: the clock after the last
        // location changes the overflow line. The part stays powered in read
        // mode: no settling again.
        if (!NextBank(Row().Read, 0)) return false;
        const std::string Label = std::string(What) + ", pass " + std::to_string(Pass);
        std::vector<std::uint8_t> Again;
        if (!ReadLocations(Again, Label.c_str())) return false;
        ByPass.push_back(ByAddress(Again));
    }
    for (std::uint32_t Address = 0; Address < ByPass[0].size(); ++Address) {
        std::uint8_t Changed = 0;
        for (const auto& Pass : ByPass) Changed |= Pass[Address] ^ ByPass[0][Address];
        if (Changed == 0) continue;
        ++Found.Locations;
        Found.Bits |= Changed;
        if (Found.First.size() < UnstableShown) {
            Instability::Sample Each{static_cast<std::uint16_t>(Address), {}};
            for (const auto& Pass : ByPass) Each.Passes.push_back(Pass[Address]);
            Found.First.push_back(std::move(Each));
        }
    }
    return true;
}

// Data lines named by a mask: "D0 D3".
std::string LineNames(std::uint8_t Bits) {
    std::string Names;
    for (int Bit = 0; Bit < 8; ++Bit) {
        if ((Bits & (1U << Bit)) == 0) continue;
        if (!Names.empty()) Names += ' ';
        Names += 'D' + std::to_string(Bit);
    }
    return Names;
}

void ReportUnstable(const Instability& Found) {
    LineOut("Unstable read");
    FormatOut("%u %s differently on %d passes, bits %s; address, then each pass:\n",
              Found.Locations, Found.Locations == 1 ? "location reads" : "locations read",
              ReadPasses, LineNames(Found.Bits).c_str());
    for (const Instability::Sample& Each : Found.First) {
        FormatOut("%04X", Each.Address);
        for (const std::uint8_t Value : Each.Passes) FormatOut(" %02X", Value);
        FormatOut("\n");
    }
    FormatOut("A floating data line, a bad socket contact or a failing part: check the part's "
              "seat and read it again\n");
    LastOutcome = DeviceOutcome::Unstable;
}

void CounterLost() {
    PowerDown();
    LineOut("Error counter fail");
    FormatOut("The address counter lost its place; nothing more was done\n");
    ClearPins();
    LastOutcome = DeviceOutcome::CounterFailed;
}

// The buffer byte for the part's address Address (0xFF beyond the buffer).
std::uint8_t Wanted(std::uint32_t Address) {
    return static_cast<std::int32_t>(Address) <= TopAddress ? EPROM[Address] : 0xFF;
}

const char* OrderName(AddressOrder Order) {
    switch (Order) {
    case AddressOrder::Jumble:
        return "Jumble";
    case AddressOrder::UnJumble:
        return "UnJumble";
    case AddressOrder::Straight:
        break;
    }
    return "straight";
}

// What a read at 5 V tells of a part that is not the one chosen: an 8K part
// ignores A13, so its two copies in a pass must agree; a bigger part whose
// two halves are identical (and not one byte throughout) is probably a
// smaller one, or holds an image of half its size twice. Warnings only.
void SizeWarnings(const std::vector<std::uint8_t>& ByPlace, const std::vector<std::uint8_t>& Part) {
    const parts::Part& Chosen = Row();
    if (ByPlace.size() > Chosen.Size) {
        std::uint32_t Differ = 0;
        for (std::uint32_t Place = 0; Place < ByPlace.size(); ++Place) {
            const std::uint32_t Lines = LinesAt(Place);
            if (Lines >= Chosen.Size && ByPlace[Place] != Part[Lines % Chosen.Size]) ++Differ;
        }
        if (Differ != 0) {
            const std::string Name(parts::ChosenName);
            FormatOut("Warning: %u bytes read differently with A13 high: a %s ignores A13, so "
                      "the part in the socket is not a %s\n",
                      Differ, Name.c_str(), Name.c_str());
        }
        return;
    }
    // Halves of one byte throughout (erased, or all 00) tell nothing.
    const std::uint32_t Half = Chosen.Size / 2;
    bool Uniform = true;
    for (std::uint32_t Address = 0; Address < Half; ++Address) {
        if (Part[Address] != Part[Address + Half]) return;
        Uniform = Uniform && Part[Address] == Part[0];
    }
    if (Uniform) return;
    const std::string Name(parts::ChosenName);
    FormatOut("Warning: the two %u KiB halves of the part are identical and not blank: probably a "
              "smaller part than the %s chosen, or an image of %u KiB twice\n",
              Half / 1024, Name.c_str(), Half / 1024);
}

// Whether the part's outputs follow the line the chosen switch position
// does not make /OE: from the last location of a read, one pass over the
// first bank with the outputs off by the row's own /OE (the VPP line at
// 5 V for a part with /OE on VPP, OEEpromA15 high for the others) and the
// other line at its "on" level. With the switch where the row needs it,
// the part's outputs stay off and every byte reads 0xFF; with it the other
// way round, a programmed part drives its data. Only 0 V and 5 V are on the
// pins either way. Leaves the counter at the last location of the first
// bank, the part powered in read mode. False when the counter lost its
// place; Wrong tells what the pass saw.
bool SwitchPass(bool& Wrong) {
    const parts::Part& Chosen = Row();
    parts::Lines Off = Chosen.Read;
    std::uint8_t OffVpp = 0;
    if (Chosen.VppSwitch == parts::Switch::Up) {
        Off.OEEpromA15 = parts::Level::High;
        OffVpp = 0;
    } else {
        Off.OEEpromA15 = parts::Level::Low;
        OffVpp = 5;
    }
    if (!NextBank(Off, 0)) return false;
    VPP(OffVpp);
    Settle(); // the VPP line at its new level before the reads count
    Wrong = false;
    Progress Shown("Checking the switch", PassSize);
    for (std::uint32_t Count = 0;; ++Count) {
        if (ReadData() != 0xFF) Wrong = true;
        if (Count == PassSize - 1) break;
        if (!NextLocation()) return false;
        Shown.At(Count + 1);
    }
    VPP(Chosen.Read.Vpp);
    SetLines(Chosen.Read, Bank);
    return true;
}

// The 5 V checks before any VPP: the size warnings, and the switch. A part
// with /OE on its own pin that read anything but 0xFF drove its outputs
// with the VPP line at 5 V, so its switch is as needed; one that read only
// 0xFF may be blank or behind a switch the wrong way, and the switch pass
// tells. False when the switch is the wrong way (said, and the operation
// ends with WrongSwitch) or the counter lost its place (CounterLost done).
bool CheckPart(const std::vector<std::uint8_t>& ByPlace, const std::vector<std::uint8_t>& Part) {
    SizeWarnings(ByPlace, Part);
    const parts::Part& Chosen = Row();
    const bool AllErased =
        std::all_of(ByPlace.begin(), ByPlace.end(), [](std::uint8_t Byte) { return Byte == 0xFF; });
    if (Chosen.VppSwitch == parts::Switch::Up && !AllErased) return true;
    bool Wrong = false;
    if (!SwitchPass(Wrong)) {
        CounterLost();
        return false;
    }
    if (!Wrong) return true;
    PowerDown();
    const std::string Name(parts::ChosenName);
    const char* Other = Chosen.VppSwitch == parts::Switch::Up ? "down" : "up";
    FormatOut("The part's outputs follow the wrong line: the VPP switch is %s where the %s needs "
              "it %s (%s), or the part is not a %s. Nothing more was done\n",
              Other, Name.c_str(), parts::SwitchName(Chosen.VppSwitch),
              parts::SwitchPlace(Chosen.VppSwitch), Name.c_str());
    LastOutcome = DeviceOutcome::WrongSwitch;
    ClearPins();
    return false;
}

// A read over the part, then its checks: false when the operation ends
// here (its outcome set). On true the part is powered in read mode.
// Passes reads that must agree (Unstable says where they did not).
bool ReadAndCheck(std::vector<std::uint8_t>& ByPlace, std::vector<std::uint8_t>& Part,
                  const char* What, int Passes, Instability& Unstable) {
    Remind();
    if (!ReadAgreed(ByPlace, What, Passes, Unstable)) {
        CounterLost();
        return false;
    }
    Part = ByAddress(ByPlace);
    return CheckPart(ByPlace, Part);
}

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

// What the differences of a failed verify point at, one line each: where
// they lie, a data line or an address line that would explain them, a part
// that was not erased.
void Diagnose(const std::vector<std::uint8_t>& Part) {
    const auto Size = static_cast<std::uint32_t>(Part.size());
    std::vector<std::uint16_t> Differ;
    for (std::uint32_t Address = 0; Address < Size; ++Address) {
        if (Part[Address] != Wanted(Address)) Differ.push_back(static_cast<std::uint16_t>(Address));
    }
    const auto Count = static_cast<std::uint32_t>(Differ.size());

    // The runs of differing addresses, merged.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> Runs;
    for (const std::uint16_t Address : Differ) {
        if (!Runs.empty() && Runs.back().second + 1 == Address) {
            Runs.back().second = Address;
        } else {
            Runs.emplace_back(Address, Address);
        }
    }
    std::string Ranges;
    constexpr std::size_t RangesShown = 8;
    for (std::size_t Index = 0; Index < Runs.size() && Index < RangesShown; ++Index) {
        char Text[16];
        if (Runs[Index].first == Runs[Index].second) {
            std::snprintf(Text, sizeof Text, " %04X", Runs[Index].first);
        } else {
            std::snprintf(Text, sizeof Text, " %04X-%04X", Runs[Index].first, Runs[Index].second);
        }
        Ranges += Text;
    }
    if (Runs.size() > RangesShown) Ranges += " ...";
    FormatOut("%u bytes differ in %zu address ranges:%s\n", Count, Runs.size(), Ranges.c_str());

    // A few differences say nothing about a line; a fault on one shows at
    // many locations.
    constexpr std::uint32_t Evidence = 4;
    if (Count < Evidence) return;

    // A part that reads FF at every difference was not programmed there
    // (a blank part, a run that stopped): the buffer's erased bytes and its
    // bits that are 0 throughout (bit 7 of text) would match a line fault
    // by chance, so no line is named.
    if (std::all_of(Differ.begin(), Differ.end(),
                    [&](std::uint16_t Address) { return Part[Address] == 0xFF; })) {
        FormatOut("the part reads FF at every difference: not programmed there?\n");
        return;
    }

    // The same one data bit wrong, the same way, and nothing else wrong, at
    // every differing location, or at all but a tenth of them: that data
    // line stuck at the level the part shows. Several such bits are no
    // single line.
    std::vector<std::pair<int, int>> Stuck;
    for (int Bit = 0; Bit < 8; ++Bit) {
        const auto Mask = static_cast<std::uint8_t>(1U << Bit);
        for (const int Level : {0, 1}) {
            std::uint32_t Hits = 0;
            for (const std::uint16_t Address : Differ) {
                const bool PartBit = (Part[Address] & Mask) != 0;
                const bool OnlyThisBit = (Part[Address] ^ Wanted(Address)) == Mask;
                if (PartBit == (Level != 0) && OnlyThisBit) ++Hits;
            }
            if (static_cast<std::uint64_t>(Hits) * 10 >= static_cast<std::uint64_t>(Count) * 9) {
                Stuck.emplace_back(Bit, Level);
            }
        }
    }
    const bool DataLine = Stuck.size() == 1;
    if (DataLine) FormatOut("data line D%d stuck at %d?\n", Stuck[0].first, Stuck[0].second);

    // Differences that follow one address bit: every differing location has
    // it set, or holds the buffer's byte of the address with it flipped.
    std::vector<int> Lines;
    for (int Bit = 0; (1U << Bit) < Size; ++Bit) {
        const auto Mask = static_cast<std::uint16_t>(1U << Bit);
        const bool AllSet = std::all_of(Differ.begin(), Differ.end(), [&](std::uint16_t Address) {
            return (Address & Mask) != 0;
        });
        const bool Flipped = std::all_of(Differ.begin(), Differ.end(), [&](std::uint16_t Address) {
            return Part[Address] == Wanted(static_cast<std::uint16_t>(Address ^ Mask));
        });
        // A line fault touches most of the locations the line selects; a few
        // differences in one block share many address bits by chance.
        const bool Dense = static_cast<std::uint64_t>(Count) * 4 >= Size / 2;
        if ((AllSet && Dense) || Flipped) Lines.push_back(Bit);
    }
    // More candidates than that is no pattern of one line.
    if (!Lines.empty() && Lines.size() <= 3) {
        std::string Names;
        for (const int Bit : Lines) Names += (Names.empty() ? "A" : " or A") + std::to_string(Bit);
        FormatOut("address line %s?\n", Names.c_str());
    }

    // Only 1 bits the buffer wants where the part holds 0: the part holds
    // something older, and programming cannot raise a bit.
    const bool OnlyRaise = std::all_of(Differ.begin(), Differ.end(), [&](std::uint16_t Address) {
        return (Part[Address] & ~Wanted(Address) & 0xFF) == 0;
    });
    if (OnlyRaise && !DataLine) FormatOut("the part was not erased\n");
}

} // namespace

void DataDirection(std::uint8_t InOut) {
    if (InOut != 0 && StartingUp) {
        // Both supplies at their 0 V codes and the latch off in the shadow,
        // so that the one write that lets the latch drive keeps the socket
        // unpowered.
        DDataPort = static_cast<std::uint8_t>((DDataPort & ~(DatVcc6 | DatVpp12)) | DatVcc0 |
                                              DatVpp0 | DatOEData);
    }
    StartingUp = false;
    // Unpowered, the part drives nothing and its lines stay low.
    const bool Programming = VppNow() == 12;
    const bool Down = Row().VppSwitch == parts::Switch::Down;
    if (InOut != 0) {
        // The part's outputs off before the latch drives. In read mode both
        // lines that can be the part's /OE go high, OEEpromA15 first, then
        // the VPP supply to 5 V: whichever way the switch stands, /OE is
        // high and the other pin at a level it takes.
        if (Powered()) {
            if (Programming) {
                SetLines(Row().Program, Bank);
            } else {
                Set(OutputLine, true);
                if (VppNow() != 5) VPP(5);
            }
        }
        if (!LatchDriving()) OEData(0);
    } else {
        if (LatchDriving()) OEData(255);
        if (Powered()) {
            if (Programming) {
                SetLines(Row().Verify, Bank);
            } else if (Down) {
                VPP(0);
            } else {
                Set(OutputLine, false);
            }
        }
    }
}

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

void BlankCheck() {
    std::vector<std::uint8_t> Read;
    std::vector<std::uint8_t> Part;
    Instability Unstable;
    if (!ReadAndCheck(Read, Part, "Blank check", ReadPasses, Unstable)) return;
    PowerDown();
    if (Unstable.Locations != 0) {
        ReportUnstable(Unstable);
        ClearPins();
        return;
    }
    std::uint32_t NotBlank = 0;
    std::uint32_t First = 0;
    for (std::uint32_t Address = 0; Address < Part.size(); ++Address) {
        if (Part[Address] == 0xFF) continue;
        if (NotBlank++ == 0) First = Address;
    }
    if (NotBlank == 0) {
        LineOut("EPROM Blank");
        LastOutcome = DeviceOutcome::Blank;
    } else {
        LineOut("EPROM Not Blank");
        FormatOut("%s not FF; the first at %04X holds %02X\n",
                  Counted(NotBlank, "byte is", "bytes are").c_str(), First, Part[First]);
        LastOutcome = DeviceOutcome::NotBlank;
    }
    ClearPins();
}

void ReadEprom() {
    std::vector<std::uint8_t> Read;
    std::vector<std::uint8_t> Part;
    Instability Unstable;
    if (!ReadAndCheck(Read, Part, "Reading", ReadPasses, Unstable)) return;
    PowerDown();
    std::uint16_t Sum = 0;
    for (std::uint32_t Address = 0; Address < Part.size(); ++Address) {
        if (static_cast<std::int32_t>(Address) <= TopAddress) EPROM[Address] = Part[Address];
        Sum = static_cast<std::uint16_t>(Sum + Part[Address]);
    }
    LineOut("EPROM Read");
    FormatOut("Checksum %04X\n", Sum);
    // The sums ROM images are compared by, of the part's bytes from address 0.
    FormatOut("CRC-32 %08x\n", Crc32(Part));
    FormatOut("SHA-1 %s\n", Sha1Hex(Part).c_str());
    if (std::all_of(Part.begin(), Part.end(), [](std::uint8_t Byte) { return Byte == 0xFF; })) {
        FormatOut("Every byte is FF: the part is blank\n");
    }
    LastOutcome = DeviceOutcome::Read;
    if (Unstable.Locations != 0) ReportUnstable(Unstable);
    ClearPins();
}

void VerifyEprom() {
    std::vector<std::uint8_t> Read;
    std::vector<std::uint8_t> Part;
    Instability Unstable;
    if (!ReadAndCheck(Read, Part, "Verifying", ReadPasses, Unstable)) return;
    PowerDown();
    if (Unstable.Locations != 0) {
        ReportUnstable(Unstable);
        ClearPins();
        return;
    }
    std::uint32_t Differ = 0;
    for (std::uint32_t Address = 0; Address < Part.size(); ++Address) {
        if (Part[Address] != Wanted(Address)) ++Differ;
    }
    if (Differ == 0) {
        LineOut("Verify OK");
        LastOutcome = DeviceOutcome::VerifyOk;
        ClearPins();
        return;
    }
    LineOut("Verify Failed");
    FormatOut("%s; address, buffer, part:\n",
              Counted(Differ, "byte differs", "bytes differ").c_str());
    std::uint32_t Shown = 0;
    for (std::uint32_t Address = 0; Address < Part.size() && Shown < 8; ++Address) {
        const std::uint8_t Want = Wanted(Address);
        if (Part[Address] == Want) continue;
        FormatOut("%04X %02X %02X\n", Address, Want, Part[Address]);
        ++Shown;
    }
    Diagnose(Part);
    // A part that holds the buffer exactly, but in another address order,
    // shows a board wired otherwise than dozid assumes.
    const std::uint32_t Size = Row().Size;
    for (const AddressOrder Order :
         {AddressOrder::Jumble, AddressOrder::UnJumble, AddressOrder::Straight}) {
        if (Order == BoardAddressOrder) continue;
        bool Same = true;
        for (std::uint32_t Place = 0; Place < Read.size() && Same; ++Place) {
            Same = Read[Place] == Wanted(LinesAt(Order, Place) % Size);
        }
        if (Same) {
            FormatOut("The part holds the buffer in the %s address order: this board's address "
                      "wiring differs from the one assumed (%s)\n",
                      OrderName(Order), OrderName(BoardAddressOrder));
        }
    }
    LastOutcome = DeviceOutcome::VerifyFailed;
    ClearPins();
}

namespace {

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
