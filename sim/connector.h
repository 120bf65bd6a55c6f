// The simulated PC parallel port's connector: the port turns register
// bytes into connector pins (with the port's own inversions) and back; the
// board sees only pins. The connector is described once, in Connector[], and
// both directions are driven from that table. Pin levels travel as one
// bitmap throughout: bit n is connector pin n.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

enum class Reg : std::uint8_t { Data = 0, Status = 1, Control = 2 };

// One connector pin: which register bit it belongs to, whether the port
// inverts it, and the board line on it.
struct Pin {
    std::uint8_t Number;
    Reg Register;
    std::uint8_t Bit;
    bool Inverted;
    const char* Line;
};

inline constexpr std::array<Pin, 17> Connector = {{
    {2, Reg::Data, 0, false, "VPP 0 V code"},
    {3, Reg::Data, 1, false, "latch output enable (low drives)"},
    {4, Reg::Data, 2, false, "VPP 12.5 V code"},
    {5, Reg::Data, 3, false, "socket OE/A15"},
    {6, Reg::Data, 4, false, "socket A14/PGM"},
    {7, Reg::Data, 5, false, "VCC 0 V code"},
    {8, Reg::Data, 6, false, "VCC 6 V code"},
    {9, Reg::Data, 7, false, "socket CE/PGM"},
    {1, Reg::Control, 0, true, "not connected"},
    {14, Reg::Control, 1, true, "address counter clock"},
    {16, Reg::Control, 2, false, "shift clock"},
    {17, Reg::Control, 3, true, "serial data / multiplexer select"},
    {15, Reg::Status, 3, false, "counter overflow"},
    {13, Reg::Status, 4, false, "multiplexer Y1 (D4 / D2)"},
    {12, Reg::Status, 5, false, "multiplexer Y2 (D3 / D5)"},
    {10, Reg::Status, 6, false, "multiplexer Y3 (D6 / D7)"},
    {11, Reg::Status, 7, true, "multiplexer Y4 (D1 / D0)"},
}};

// The connector entry of a pin, looked up while compiling: a pin the
// connector does not have is a compile-time error.
consteval Pin PinNumber(std::uint8_t Number) {
    for (const Pin& P : Connector) {
        if (P.Number == Number) return P;
    }
    throw "no such pin on the connector";
}

// The pin's bit in a pin bitmap.
consteval std::uint32_t PinBit(std::uint8_t Number) {
    return 1U << PinNumber(Number).Number;
}

// Register byte <-> pins through the connector table.
std::uint8_t StatusRegisterFromPins(std::uint32_t Pins);

} // namespace sim
