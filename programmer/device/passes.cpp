// The read passes of dozid's device code: whole reads over the part, bank
// by bank, repeated until they agree, and the counter's place kept.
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
#include "DOZID/dozid.h"
#include "programmer/device/device.h"
#include "programmer/device/eprom_internal.h"
#include "programmer/parts/parts.h"
#include "programmer/socket/socket.h"

#include "platform/console.h"
#include "platform/portio.h"
#include "programmer/device/progress.h"

#include <string>
#include <vector>

using namespace socket27;

namespace eprom {

// The 16K bank of the part the counter is in.
std::uint32_t Bank = 0;

// Places of a whole read over the part: its banks of 16K counts.
std::uint32_t Places() {
    return Row().Banks() * PassSize;
}

// A count and its words, singular for 1: "1 byte is", "2 bytes are".
std::string Counted(std::uint32_t Count, const char* One, const char* More) {
    return std::to_string(Count) + " " + (Count == 1 ? One : More);
}

namespace {

// The port's time per access, the least a stretch of a read pass showed,
// in nanoseconds; Measured: any stretch has been measured since the
// operation began (until then, every read waits).
std::uint64_t AccessFloor = 0;
bool Measured = false;
// Locations a measured stretch spans: 8 port accesses each.
constexpr std::uint32_t Stretch = 16;
constexpr std::uint32_t AccessesPerLocation = 8;

} // namespace

void StartMeasure() {
    Measured = false;
    AccessFloor = 0;
}

std::uint32_t HoldAccess(std::uint32_t Between) {
    const std::uint64_t Need = std::uint64_t{Row().AccessNanos} + MultiplexerNanos;
    const std::uint64_t Taken = Measured ? AccessFloor * Between : 0;
    if (Taken >= Need) return 0;
    return PortWait(static_cast<std::uint32_t>((Need - Taken + 999) / 1000));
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
    // The port's speed, measured over stretches of Stretch locations within
    // a bank: their time (whole microseconds, one taken off for the clock's
    // grain) less the waits, over their port accesses.
    // The counter, a bank's lines or /CE and /OE may only just have changed.
    HoldAccess(1);
    std::uint64_t StretchStart = PortMicros();
    std::uint64_t Waited = 0;
    for (std::uint32_t Place = 0;; ++Place) {
        ByPlace[Place] = ReadData();
        if (Place == Total - 1) return true;
        if ((Place + 1) % PassSize == 0) {
            if (!NextBank(Row().Read, (Place + 1) / PassSize)) return false;
            // The bank's address lines changed with the last write.
            HoldAccess(1);
            StretchStart = PortMicros();
            Waited = 0;
        } else {
            if (!NextLocation()) return false;
            if ((Place + 1) % Stretch == 0) {
                const std::uint64_t Now = PortMicros();
                const std::uint64_t Took = Now - StretchStart;
                if (Took > Waited + 1) {
                    const std::uint64_t Each =
                        (Took - Waited - 1) * 1000 / (Stretch * AccessesPerLocation);
                    AccessFloor = Measured ? std::min(AccessFloor, Each) : Each;
                    Measured = true;
                }
                StretchStart = Now;
                Waited = 0;
            }
            // The address changed with the clock: the counter's status read
            // and ReadData's select write stand before the sample.
            Waited += HoldAccess(2);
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
        for (const auto& Pass : ByPass) {
            Changed = static_cast<std::uint8_t>(Changed | (Pass[Address] ^ ByPass[0][Address]));
        }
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
              Settings.ReadPasses, LineNames(Found.Bits).c_str());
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

} // namespace eprom
