// rigcheck's bench mode on the screen: the lines as set and as the status
// register reads them, what each socket pin should measure and why, what
// the last key did, and the keys.
#include "rigcheck/probe_internal.h"

#include "DOZID/dozid.h"
#include "DOZID/socket.h"
#include "platform/console.h"
#include "platform/format.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace probe {
namespace {

using socket27::AddressPin;
using socket27::DataPin;
using socket27::GroundPin;
using socket27::VccNow;
using socket27::VccPin;
using socket27::VppNow;
using socket27::VppPin;

// What a meter on each supply should read, and why no more or less: the
// datasheets' tolerances of the levels the board gives.
struct SupplyLevel {
    std::uint8_t Volts;
    const char* Range;
    const char* Why;
};

constexpr std::array<SupplyLevel, 3> SupplyLevels = {{
    {5, "4.75 to 5.25 V", "5 V: 5 V +- 5%, the parts' read supply"},
    {6, "5.75 to 6.25 V",
     "6 V: above 6.25 V is beyond the M27128A's and M27256's absolute maximum"},
    {12, "12.2 to 12.8 V", "12.5 V: 12.5 V +- 0.3 V, the 12.5 V parts' programming supply"},
}};

const SupplyLevel* LevelOf(std::uint8_t Volts) {
    for (const SupplyLevel& Each : SupplyLevels) {
        if (Each.Volts == Volts) return &Each;
    }
    return nullptr;
}

const char* Level(bool High) {
    return High ? "high (2.4 V or more)" : "low (0.4 V or less)";
}

// A supply's level and the range a meter should read on it.
std::string Measure(std::uint8_t Volts) {
    const SupplyLevel* On = LevelOf(Volts);
    return On == nullptr ? VoltsText(Volts) : Formatted("%s: %s", VoltsText(Volts), On->Range);
}

// Pins, as a list of their numbers.
std::string PinList(const std::vector<std::uint8_t>& Pins) {
    std::string Out;
    for (const std::uint8_t Pin : Pins) Out += Formatted(" %u", Pin);
    return Out;
}

// The keys as the foot of the screen lists them: each with the words of its
// group, wrapped to at most 79 columns.
std::string Footer() {
    std::string Out = "Keys:";
    std::size_t LineStart = 0;
    for (const ProbeKey& Each : Keys()) {
        std::string Item = Formatted(" %c", Each.Key);
        if (Each.Footer != nullptr) Item.append(" ").append(Each.Footer);
        if (Out.size() - LineStart + Item.size() > 79) {
            Out += "\n";
            LineStart = Out.size();
            Out += "     ";
        }
        Out += Item;
    }
    return Out;
}

} // namespace

void Draw() {
    const std::uint8_t Status = ReadStatus();
    std::string S;
    S += Formatted("rigcheck --probe: the board at %X. Keep the socket empty.\n", BaseAddress);
    S += Formatted("Set: data %02X, control %02X: VCC %s, VPP %s,", DDataPort, DControlPort,
                   VoltsText(VccNow()), VoltsText(VppNow()));
    for (const SocketLine& Each : SocketLines) {
        S += Formatted(" pin %u=%u", Each.Socket.Pin, IsHigh(Each) ? 1U : 0U);
    }
    S += Formatted("\n     latch %s", LatchOn() ? "drives the data lines" : "off the data lines");
    if (Loaded && ReadByte) S += Formatted(", loaded %02X read %02X", *Loaded, *ReadByte);
    S += Formatted("; counter %s%u clocks\n", CounterKnown ? "" : "(no reset) ", Clocks);
    // The multiplexer's select is high between latch loads (ReadData ends so).
    S += Formatted("Read: status %02X: overflow (port pin 15) %s; select high: D2 D5 D7 D0 = "
                   "%u%u%u%u\n",
                   Status, (Status & StsOverflow) != 0 ? "high" : "low", (Status >> 4) & 1U,
                   (Status >> 5) & 1U, (Status >> 6) & 1U, (Status & 0x80) == 0 ? 1U : 0U);
    S += Formatted("Socket pin     should measure (pin %u, GND: the meter's reference)\n",
                   GroundPin);
    S += Formatted("  %2u VCC        %s\n", VccPin, Measure(VccNow()).c_str());
    S += Formatted("  %2u VPP        %s (pin 22 with the VPP switch down)\n", VppPin,
                   Measure(VppNow()).c_str());
    // Why each supply that is on has its range.
    const std::array<std::uint8_t, 2> On = {VccNow(),
                                            VppNow() == VccNow() ? std::uint8_t{0} : VppNow()};
    for (const std::uint8_t Volts : On) {
        if (const SupplyLevel* Shown = LevelOf(Volts)) S += Formatted("     %s\n", Shown->Why);
    }
    for (const SocketLine& Each : SocketLines) {
        S += Formatted("  %2u %-10s %s  %s\n", Each.Socket.Pin, Each.Name, Level(IsHigh(Each)),
                       Each.Carries);
    }
    if (LatchOn() && Loaded) {
        std::vector<std::uint8_t> High;
        std::vector<std::uint8_t> Low;
        for (std::uint8_t Bit = 0; Bit < 8; ++Bit) {
            (((static_cast<unsigned>(*Loaded) >> Bit) & 1U) != 0 ? High : Low)
                .push_back(DataPin[Bit]);
        }
        S += Formatted("  O0-O7         high:%s; low:%s\n", PinList(High).c_str(),
                       PinList(Low).c_str());
    } else {
        S += "  O0-O7         (pins 11-13, 15-19) not driven by the latch\n";
    }
    if (CounterKnown) {
        const std::uint16_t Address = socket27::AddressAsBuilt(Clocks);
        std::vector<std::uint8_t> High;
        std::vector<std::uint8_t> Low;
        for (std::uint8_t Bit = 0; Bit < 14; ++Bit) {
            (((Address >> Bit) & 1U) != 0 ? High : Low).push_back(AddressPin[Bit]);
        }
        S += Formatted("  A0-A13        count %u, address %04X as built: ", Clocks, Address);
        if (High.empty()) {
            S += "every pin low\n";
        } else if (High.size() <= 7) {
            S += "high" + PinList(High) + ", the rest low\n";
        } else {
            S += Low.empty() ? "every pin high\n" : "low" + PinList(Low) + ", the rest high\n";
        }
    } else {
        S += "  A0-A13        unknown: the overflow line's change was not found (key n)\n";
    }
    for (const std::string& Line : Said) S += Line + "\n";
    for (const std::string& Line : Rows) S += Line + "\n";
    S += Footer();
    ClearScreen();
    ConsoleText(S);
}

} // namespace probe
