// The simulated part: its cells, their programming, and the board's address
// wiring between the counter and the part's address pins.
#include "sim/part.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

// The socket's address wiring as built: counter output n drives address pin
// AsBuiltPin[n]. Outputs 0 and 3 go straight; the others are crossed by the
// board's layout.
constexpr std::array<std::uint8_t, 14> AsBuiltPin = {0, 10, 11, 3, 5, 9, 8, 13, 6, 7, 12, 4, 1, 2};

// The same crossing the other way round, for boards wired inversely.
constexpr std::array<std::uint8_t, 14> ReversedPin = [] {
    std::array<std::uint8_t, 14> Inverse{};
    for (std::uint8_t Output = 0; Output < 14; ++Output) Inverse[AsBuiltPin[Output]] = Output;
    return Inverse;
}();

// A small, fixed pseudo-random sequence for the parts' programming needs.
std::uint32_t NextRandom(std::uint32_t& State) {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return State;
}

} // namespace

const char* PartModeName(PartMode Mode) {
    switch (Mode) {
    case PartMode::Unpowered:
        return "unpowered";
    case PartMode::Standby:
        return "standby";
    case PartMode::OutputDisable:
        return "output-disable";
    case PartMode::Read:
        return "read";
    case PartMode::Program:
        return "program";
    case PartMode::ProgramVerify:
        return "program-verify";
    case PartMode::ProgramInhibit:
        return "program-inhibit";
    }
    return "?";
}

std::uint16_t PartAddress(Wiring Order, std::uint64_t Count) {
    const auto Outputs = static_cast<std::uint16_t>(Count % 16384);
    if (Order == Wiring::Straight) return Outputs;
    const auto& To = Order == Wiring::AsBuilt ? AsBuiltPin : ReversedPin;
    std::uint16_t Address = 0;
    for (std::uint8_t Output = 0; Output < 14; ++Output) {
        if (((Outputs >> Output) & 1U) != 0)
            Address |= static_cast<std::uint16_t>(1U << To[Output]);
    }
    return Address;
}

Part::Part(const PartSetup& Config)
    : Model(Config.Model), Size(Config.Model->Size), Cells(Size), Order(Config.Order) {
    std::uint32_t Random = Config.Seed != 0 ? Config.Seed : 1;
    for (std::uint32_t Address = 0; Address < Size; ++Address) {
        Cell& C = Cells[Address];
        if (Address < Config.Contents.size()) {
            // Programmed elsewhere, with margin.
            C.At5V = C.At6V = C.PulsedData = Config.Contents[Address];
            if (C.At5V != 0xFF) C.Pulsed = Programmed;
        }
        C.Need =
            Config.NeedAll != 0 ? Config.NeedAll : Model->UnitNeed * (1 + NextRandom(Random) % 3);
        C.Margin = Model->MarginNeeds;
    }
    for (const auto& [Address, Need] : Config.Needs) Cells[Address % Size].Need = Need;
    for (const std::uint16_t Address : Config.Dead) Cells[Address % Size].Dead = true;
    // Locations a run left short of their margin keep what they had.
    for (const PartSetup::Kept& K : Config.Unmargined) {
        if (K.Address >= Size) continue; // a larger part's, beyond this one
        Cell& C = Cells[K.Address];
        C.At5V = K.At5V;
        C.At6V = K.At6V;
        C.PulsedData = K.PulsedData;
        C.Pulsed = K.Pulsed;
        C.Need = K.Need;
    }
}

std::uint16_t Part::CountPulse(std::uint16_t Address, std::uint8_t Data) {
    Cell& C = Cells[Address];
    if (Data != C.PulsedData) {
        C.PulsedData = Data;
        C.Pulsed = 0;
        C.Pulses = 0;
    }
    if (C.Pulses < UINT16_MAX) ++C.Pulses;
    return C.Pulses;
}

std::vector<std::uint16_t> Part::WeakLocations() const {
    std::vector<std::uint16_t> Weak;
    for (std::uint32_t Address = 0; Address < Size; ++Address) {
        if (Cells[Address].Weak()) Weak.push_back(static_cast<std::uint16_t>(Address));
    }
    return Weak;
}

void Part::Pulse(std::uint16_t Address, std::uint8_t Data, std::uint64_t Micros) {
    Cell& C = Cells[Address];
    if (C.Dead) return;
    if (Data != C.PulsedData) {
        // Another byte: its pulse time starts afresh.
        C.PulsedData = Data;
        C.Pulsed = 0;
        C.Pulses = 0;
    }
    C.Pulsed = static_cast<std::uint32_t>(std::min<std::uint64_t>(C.Pulsed + Micros, UINT32_MAX));
    if (C.Pulsed >= C.NeedAt5V()) C.At5V &= Data;
    if (C.Pulsed >= C.Need) C.At6V &= Data;
}

} // namespace sim
