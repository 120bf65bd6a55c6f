// dozid's device hooks: blank check, read, program and verify of a 27C128
// in the board's socket (socket.h says how it is wired and what its timings
// are).
//
// Every operation starts from the safe state (the menu makes the socket safe
// before each prompt, and every operation ends with ClearPins), so the
// address counter stands just past a change of its overflow line, at a
// multiple of 16384: the part's address 0. A pass over the part clocks the
// counter 16383 times, from the first location to the last, and the overflow
// line must not change on any of them: otherwise the counter has lost its
// place, and the operation stops there. A clock that loses its place without
// changing the overflow line (a double clock inside a pass) is seen only at
// the pass's end, so until then a pass may have read or programmed wrong
// locations; the verify that follows programming catches it. The next clock,
// the first of ClearPins' counter reset, changes the overflow line and brings
// the counter back to address 0 while VCC is still on, so no address line is
// high when ClearPins switches VCC off, and the safe state at the end costs
// one clock and not another 16384.
//
// Power rules kept throughout: VCC rises before or with VPP and VPP falls
// before or with VCC; no socket line and no data line is high while VCC is at
// 0 V; VPP never rises while /PGM is low; the latch never drives the data
// lines while the part's outputs are on. Each supply settles (SettleTime)
// after it rises or changes before the part is read or pulsed, and VPP
// settles after it falls from 12.5 V before VCC changes; the edges of every
// pulse keep the datasheet's tDS, tDH and tOES.
#include "device.h"
#include "dozid.h"
#include "socket.h"
#include "sums.h"

#include "console.h"
#include "portio.h"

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

// From the safe state to read mode: VCC, /PGM high, then VPP at VCC's level;
// /CE and /OE low, the latch off the data lines, so the part drives them
// once VCC has settled.
void PowerUpRead() {
    SharedWarning();
    SupplySettle = SettleTime;
    if (LatchDriving()) OEData(255);
    VCC(ReadVcc);
    Drive(ProgramStrobe, false);
    VPP(ReadVpp);
    Drive(ChipEnable, true);
    Drive(OutputEnable, true);
    Settle();
}

// From any mode towards the safe state: VPP back to VCC's level first, and
// once it has come down from 12.5 V the latch off the data lines. The part
// stays powered in read or output-disable mode: ClearPins then makes every
// line safe, brings the counter back to address 0 and only then switches
// VCC off.
void PowerDown() {
    const bool VppHigh = (DDataPort & DatVpp12) != 0;
    VPP(ReadVpp);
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

// One pass over a part already in read mode, from the counter's address 0:
// ByCount[c] is the byte at count c. Leaves the counter at the last
// location. False when the counter lost its place.
bool ReadLocations(std::vector<std::uint8_t>& ByCount, const char* What) {
    ByCount.assign(PartSize, 0xFF);
    Progress Shown(What, PartSize);
    for (std::uint32_t Count = 0;; ++Count) {
        ByCount[Count] = ReadData();
        if (Count == PartSize - 1) return true;
        if (!NextLocation()) return false;
        Shown.At(Count + 1);
    }
}

// One pass over the part, powered up into read mode first. Leaves the part
// powered.
bool ReadPass(std::vector<std::uint8_t>& ByCount, const char* What) {
    PowerUpRead();
    return ReadLocations(ByCount, What);
}

// The bytes of a pass by the part's address.
std::vector<std::uint8_t> ByAddress(const std::vector<std::uint8_t>& ByCount) {
    std::vector<std::uint8_t> Out(PartSize);
    for (std::uint32_t Count = 0; Count < PartSize; ++Count) Out[AddressAt(Count)] = ByCount[Count];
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

// ReadPasses passes over the part, each as ReadPass makes it; First keeps
// the first by count, and the locations that read otherwise on a later pass
// go into Found. A location that does not read the same twice is not
// believed: a floating data line, a bad socket contact or a failing part.
// False when the counter lost its place.
bool ReadAgreed(std::vector<std::uint8_t>& First, const char* What, Instability& Found) {
    if (!ReadPass(First, What)) return false;
    std::vector<std::vector<std::uint8_t>> Passes = {ByAddress(First)};
    for (int Pass = 2; Pass <= ReadPasses; ++Pass) {
        // Back to address 0: the clock after the last location changes the
        // overflow line. The part stays powered in read mode: no settling again.
        if (AddressClock() == 0) return false;
        const std::string Label = std::string(What) + ", pass " + std::to_string(Pass);
        std::vector<std::uint8_t> Again;
        if (!ReadLocations(Again, Label.c_str())) return false;
        Passes.push_back(ByAddress(Again));
    }
    for (std::uint32_t Address = 0; Address < PartSize; ++Address) {
        std::uint8_t Changed = 0;
        for (const auto& Pass : Passes) Changed |= Pass[Address] ^ Passes[0][Address];
        if (Changed == 0) continue;
        ++Found.Locations;
        Found.Bits |= Changed;
        if (Found.First.size() < UnstableShown) {
            Instability::Sample Each{static_cast<std::uint16_t>(Address), {}};
            for (const auto& Pass : Passes) Each.Passes.push_back(Pass[Address]);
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
std::uint8_t Wanted(std::uint16_t Address) {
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

// What the differences of a failed verify point at, one line each: where
// they lie, a data line or an address line that would explain them, a part
// that was not erased.
void Diagnose(const std::vector<std::uint8_t>& Part) {
    std::vector<std::uint16_t> Differ;
    for (std::uint32_t Address = 0; Address < PartSize; ++Address) {
        if (Part[Address] != Wanted(static_cast<std::uint16_t>(Address))) {
            Differ.push_back(static_cast<std::uint16_t>(Address));
        }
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
    for (int Bit = 0; Bit < 14; ++Bit) {
        const auto Mask = static_cast<std::uint16_t>(1U << Bit);
        const bool AllSet = std::all_of(Differ.begin(), Differ.end(), [&](std::uint16_t Address) {
            return (Address & Mask) != 0;
        });
        const bool Flipped = std::all_of(Differ.begin(), Differ.end(), [&](std::uint16_t Address) {
            return Part[Address] == Wanted(static_cast<std::uint16_t>(Address ^ Mask));
        });
        // A line fault touches most of the locations the line selects; a few
        // differences in one block share many address bits by chance.
        const bool Dense = static_cast<std::uint64_t>(Count) * 4 >= PartSize / 2;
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
    if (InOut != 0) {
        // The part's outputs off before the latch drives. Unpowered, the
        // part drives nothing and /OE stays low.
        if (Powered()) Drive(OutputEnable, false);
        if (!LatchDriving()) OEData(0);
    } else {
        if (LatchDriving()) OEData(255);
        if (Powered()) Drive(OutputEnable, true);
    }
}

std::uint8_t GivePulse(std::uint8_t Time) {
    std::uint64_t Length = static_cast<std::uint64_t>(Time) * UnitPulse;
    const bool Final =
        Time != 1 && Programming.Units != 0 && Time == FinalFactor * Programming.Units;
    if (Final) {
        // A location that never took gets no final pulse; one that did gets
        // four times what its unit pulses really lasted, however long the
        // system stretched them, but no more than the algorithm's longest.
        if (!Programming.Took) return 0;
        Length = std::min<std::uint64_t>(FinalFactor * Programming.UnitTime, LongestFinal);
    }
    DataDirection(255);
    PortWait(DataSetup); // tDS: the latch may only just have begun to drive the byte
    // Timed from before the write that starts the pulse: the processor taken
    // away just after that write lengthens the pulse, and the measured time
    // must hold it. A stop waits until /PGM is high again, so that its time
    // is never counted.
    PulseStart();
    const std::uint64_t Start = PortMicros();
    Drive(ProgramStrobe, true);
    PortWait(static_cast<std::uint32_t>(Length));
    Drive(ProgramStrobe, false);
    const std::uint64_t Took = PortMicros() - Start;
    PortWait(std::max(DataHold, OutputEnableSetup)); // tDH and tOES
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
    Instability Unstable;
    if (!ReadAgreed(Read, "Blank check", Unstable)) return CounterLost();
    PowerDown();
    if (Unstable.Locations != 0) {
        ReportUnstable(Unstable);
        ClearPins();
        return;
    }
    const std::vector<std::uint8_t> Part = ByAddress(Read);
    std::uint32_t NotBlank = 0;
    std::uint32_t First = PartSize;
    for (std::uint32_t Address = 0; Address < PartSize; ++Address) {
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
    Instability Unstable;
    if (!ReadAgreed(Read, "Reading", Unstable)) return CounterLost();
    PowerDown();
    const std::vector<std::uint8_t> Part = ByAddress(Read);
    std::uint16_t Sum = 0;
    for (std::uint32_t Address = 0; Address < PartSize; ++Address) {
        if (static_cast<std::int32_t>(Address) <= TopAddress) EPROM[Address] = Part[Address];
        Sum = static_cast<std::uint16_t>(Sum + Part[Address]);
    }
    LineOut("EPROM Read");
    FormatOut("Checksum %04X\n", Sum);
    // The sums ROM images are compared by, of the part's bytes from address 0.
    FormatOut("CRC-32 %08x\n", Crc32(Part));
    FormatOut("SHA-1 %s\n", Sha1Hex(Part).c_str());
    const auto Half = static_cast<std::ptrdiff_t>(PartSize / 2);
    if (std::all_of(Part.begin(), Part.end(), [](std::uint8_t Byte) { return Byte == 0xFF; })) {
        FormatOut("Every byte is FF: the part is blank\n");
    } else if (std::equal(Part.begin(), Part.begin() + Half, Part.begin() + Half)) {
        FormatOut("The two halves of the part are identical: an 8 KiB image twice, or A13 not "
                  "reaching the part\n");
    }
    LastOutcome = DeviceOutcome::Read;
    if (Unstable.Locations != 0) ReportUnstable(Unstable);
    ClearPins();
}

void VerifyEprom() {
    std::vector<std::uint8_t> Read;
    Instability Unstable;
    if (!ReadAgreed(Read, "Verifying", Unstable)) return CounterLost();
    PowerDown();
    if (Unstable.Locations != 0) {
        ReportUnstable(Unstable);
        ClearPins();
        return;
    }
    const std::vector<std::uint8_t> Part = ByAddress(Read);
    std::uint32_t Differ = 0;
    for (std::uint32_t Address = 0; Address < PartSize; ++Address) {
        if (Part[Address] != Wanted(static_cast<std::uint16_t>(Address))) ++Differ;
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
    for (std::uint32_t Address = 0; Address < PartSize && Shown < 8; ++Address) {
        const std::uint8_t Want = Wanted(static_cast<std::uint16_t>(Address));
        if (Part[Address] == Want) continue;
        FormatOut("%04X %02X %02X\n", Address, Want, Part[Address]);
        ++Shown;
    }
    Diagnose(Part);
    // A part that holds the buffer exactly, but in another address order,
    // shows a board wired otherwise than dozid assumes.
    for (const AddressOrder Order :
         {AddressOrder::Jumble, AddressOrder::UnJumble, AddressOrder::Straight}) {
        if (Order == BoardAddressOrder) continue;
        bool Same = true;
        for (std::uint32_t Count = 0; Count < PartSize && Same; ++Count) {
            Same = Read[Count] == Wanted(AddressAt(Order, Count));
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
    FormatOut("Each final pulse lasted 4 times the measured time of its unit pulses\n");
}

} // namespace

void WriteEprom() {
    LastProgram = {};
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
    if (!ReadPass(Read, "Reading")) return CounterLost();

    // Programming only clears bits: a 1 the buffer wants where the part
    // holds a 0 cannot be made. That is the one thing the read at VCC 5 V
    // decides; which locations need pulses, the program verify at VCC 6 V
    // decides at each location's turn (a location may read right at 5 V and
    // not yet at 6 V).
    const std::vector<std::uint8_t> Part = ByAddress(Read);
    std::uint32_t NotErased = 0;
    std::uint32_t First = 0;
    std::uint32_t ToProgram = 0;
    for (std::uint32_t Address = 0; Address < PartSize; ++Address) {
        const std::uint8_t Want = Wanted(static_cast<std::uint16_t>(Address));
        if (Want != 0xFF) ++ToProgram;
        if ((Want & ~Part[Address]) == 0) continue;
        if (NotErased++ == 0) First = Address;
    }
    if (NotErased != 0) {
        PowerDown();
        LineOut("EPROM Not Erased");
        FormatOut("%s a 1 where the part holds 0; the first at %04X: buffer %02X, part %02X\n",
                  Counted(NotErased, "byte wants", "bytes want").c_str(), First,
                  Wanted(static_cast<std::uint16_t>(First)), Part[First]);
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

    // Back to address 0: the clock after the last location changes the
    // overflow line.
    if (AddressClock() == 0) return CounterLost();

    // Program mode: VCC 6 V; /PGM high, /CE low and the outputs off; only
    // then VPP 12.5 V; both settle before the first verify or pulse.
    VCC(ProgramVcc);
    Drive(ProgramStrobe, false);
    Drive(ChipEnable, true);
    Drive(OutputEnable, false);
    VPP(ProgramVpp);
    Settle();
    PortTimedRun(true);
    {
        Progress Shown("Programming", ToProgram);
        std::uint32_t Done = 0;
        for (std::uint32_t Count = 0; Count < PartSize; ++Count) {
            const std::uint16_t Address = AddressAt(Count);
            const std::uint8_t Want = Wanted(Address);
            // Skipped only when the program verify finds the byte already.
            if (Want != 0xFF && Verify(Want) == 0) {
                SetData(Want);
                Programming = {.Address = Address, .Loaded = Want};
                // A break waits until the location has had its final pulse.
                SequenceStart();
                FastProgram();
                SequenceEnd();
                ++LastProgram.Bytes;
                if (!Programming.Took) {
                    PortTimedRun(false);
                    PowerDown();
                    Shown.Clear();
                    FormatOut("Program Failed At %04X\n", Address);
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
            if (Count != PartSize - 1 && !NextLocation()) {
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
