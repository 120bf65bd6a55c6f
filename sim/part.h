// The part in the simulated board's socket: a 28-pin EPROM of models.h (a
// 27C128 unless the settings name another), how it is set up, and its
// cells. It sees only levels: VCC from the board's supply decoder; pins 1
// and 22 from the VPP supply and the OE/A15 socket line, by the VPP switch;
// pin 20 from CE/PGM, pin 27 from A14/PGM, A0..A13 from the address counter
// through the board's address wiring, O0..O7 on the data lines.
#pragma once

#include "sim/models.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace sim {

// How the counter's outputs reach the socket's address pins: at count c the
// part sees AsBuilt(c mod 16384), or the inverse permutation (Reversed), or
// c mod 16384 itself (Straight) on boards wired otherwise.
enum class Wiring : std::uint8_t { AsBuilt, Reversed, Straight };
std::uint16_t PartAddress(Wiring Order, std::uint64_t Count);

// A part to put in the socket.
struct PartSetup {
    const PartModel* Model = &DefaultModel();
    std::vector<std::uint8_t> Contents; // the part's size; shorter: the rest erased
    // Programming time each location needs, in microseconds; 0: a
    // pseudo-random 1 to 3 times the model's unit need from Seed.
    std::uint32_t NeedAll = 0;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> Needs; // per location
    std::vector<std::uint16_t> Dead;                            // never take
    std::uint32_t Seed = 1;
    Wiring Order = Wiring::AsBuilt;
    // Locations as a run left them short of their margin (the file beside
    // a saved part's contents): address, 5 V and 6 V bytes, pulsed byte,
    // pulse time, need.
    struct Kept {
        std::uint16_t Address;
        std::uint8_t At5V;
        std::uint8_t At6V;
        std::uint8_t PulsedData;
        std::uint32_t Pulsed;
        std::uint32_t Need;
    };
    std::vector<Kept> Unmargined;
};

// The part's state at its pins.
enum class PartMode : std::uint8_t {
    Unpowered,     // VCC 0 V
    Standby,       // /CE high
    OutputDisable, // /CE low, /OE high, /PGM high (or VPP not at 12.5 V)
    Read,          // /CE low, /OE low, VPP not at 12.5 V
    Program,       // VPP 12.5 V, /CE low, /OE high, /PGM low
    ProgramVerify, // VPP 12.5 V, /CE low, /OE low
    ProgramInhibit // VPP 12.5 V, /CE low, /OE high, /PGM high
};
const char* PartModeName(PartMode Mode);

// A part of models.h, Size x 8. Programming only clears bits: a location
// takes the 0 bits of the byte on the data lines as it has program pulse
// time with that byte. It reads so at VCC 5 V once that time reaches its 5 V
// need, and at VCC 6 V (program verify, the stricter read) only once it
// reaches its need at 6 V, a third more: a location that verifies at 6 V
// reads right at 5 V too. It keeps its byte for years only with margin: a
// location with any 0 bit is weak while its pulse time is below its
// model's margin (four times its 6 V need for the parts whose algorithm
// ends with a final pulse; once its 6 V need for the 100 us parts, whose
// verify gives the margin). A weak location reads exactly like a good one;
// only the count shows it.
struct Part {
    // The largest part's size: what a setting may name.
    static constexpr std::uint32_t MaxSize = 65536;
    // The 6 V need is SixVoltNeed / FiveVoltNeed times the 5 V need.
    static constexpr std::uint32_t SixVoltNeed = 13;
    static constexpr std::uint32_t FiveVoltNeed = 10;
    // Pulse time of a location that came programmed (contents=): with margin.
    static constexpr std::uint32_t Programmed = UINT32_MAX;
    struct Cell {
        std::uint8_t At5V = 0xFF; // what reads at VCC 5 V
        std::uint8_t At6V = 0xFF; // what reads at VCC 6 V (program verify)
        std::uint8_t PulsedData = 0xFF;
        bool Dead = false;
        std::uint32_t Pulsed = 0; // microseconds of program pulse with PulsedData
        std::uint16_t Pulses = 0; // program pulses begun with PulsedData
        std::uint32_t Need = 0;   // microseconds, at VCC 6 V
        std::uint32_t NeedAt5V() const {
            return static_cast<std::uint32_t>(
                (static_cast<std::uint64_t>(Need) * FiveVoltNeed + SixVoltNeed - 1) / SixVoltNeed);
        }
        std::uint8_t Margin = 4; // the model's pulse time for retention, in 6 V needs
        bool Weak() const {
            return At5V != 0xFF && Pulsed < static_cast<std::uint64_t>(Margin) * Need;
        }
    };
    const PartModel* Model;
    std::uint32_t Size;
    std::vector<Cell> Cells;
    Wiring Order = Wiring::AsBuilt;

    explicit Part(const PartSetup& Config);
    // What location Address reads at VCC 5 V (the contents as a reader sees them).
    std::uint8_t At(std::uint16_t Address) const { return Cells[Address].At5V; }
    void Pulse(std::uint16_t Address, std::uint8_t Data, std::uint64_t Micros);
    // A program pulse begins at Address with Data: the pulses it has had
    // with that byte, this one included.
    std::uint16_t CountPulse(std::uint16_t Address, std::uint8_t Data);
    // The weak locations, by address.
    std::vector<std::uint16_t> WeakLocations() const;
};

} // namespace sim
