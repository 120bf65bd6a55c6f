// The board's 28-pin socket: which of its pins each board line reaches,
// the three socket lines, the supplies as the shadow holds them, the address
// counter's pass and the supplies' settle time. Facts of the board, for
// every program that drives the socket or names its pins.
//
//   pin 1  VPP supply (switch up) or OEEpromA15 (switch down)
//   pin 28 VCC        the board's VCC supply (0, 5 or 6 V)
//   pin 14 GND
//   pin 20            CEPGM
//   pin 22            OEEpromA15 (switch up) or VPP supply (switch down)
//   pin 27            A14PGM
//   O0..O7            data lines 0..7: the latch's outputs and the
//                     multiplexer's inputs
//   A0..A13           the address counter through the board's wiring: at
//                     count c the part sees Jumble(c mod 16384) on the board
//                     as built
//
// The board does not invert the socket lines: a line function given a
// nonzero State puts its pin high.
#pragma once

#include "DOZID/dozid.h"

#include <array>
#include <cstdint>

namespace socket27 {

inline constexpr std::uint8_t VccPin = 28;
inline constexpr std::uint8_t VppPin = 1; // with the VPP switch up; pin 22 with it down
inline constexpr std::uint8_t GroundPin = 14;
// The pins of data lines 0..7 and of address lines A0..A13.
inline constexpr std::array<std::uint8_t, 8> DataPin = {11, 12, 13, 15, 16, 17, 18, 19};
inline constexpr std::array<std::uint8_t, 14> AddressPin = {10, 9,  8,  7,  6,  5, 4,
                                                            3,  25, 24, 21, 23, 2, 26};

// One socket line: the function that drives it and its bit in the shadow.
struct SocketLine {
    std::uint8_t Pin; // of the 28-pin socket (pin 22 is pin 1 with the switch down)
    void (*Line)(std::uint8_t State);
    std::uint8_t Mask;
};

inline constexpr SocketLine ChipLine{20, CEPGM, DatCEPGM};
inline constexpr SocketLine OutputLine{22, OEEpromA15, DatOEEpromA15};
inline constexpr SocketLine StrobeLine{27, A14PGM, DatA14PGM};

// Whether the line is high, by the shadow of the data register.
inline bool IsHigh(const SocketLine& Each) {
    return (DDataPort & Each.Mask) != 0;
}

// High or low; no port access when it already is.
inline void Set(const SocketLine& Each, bool High) {
    if (IsHigh(Each) != High) Each.Line(High ? 255 : 0);
}

// The VPP supply's setting, by the shadow: 0, 5 or 12 (12.5 V).
inline std::uint8_t VppNow() {
    if ((DDataPort & DatVpp0) != 0) return 0;
    return (DDataPort & DatVpp12) != 0 ? 12 : 5;
}

// The VCC supply's setting, by the shadow: 0, 5 or 6.
inline std::uint8_t VccNow() {
    if ((DDataPort & DatVcc0) != 0) return 0;
    return (DDataPort & DatVcc6) != 0 ? 6 : 5;
}

// The counts of one pass of the address counter: 16K, after which its
// overflow line changes.
inline constexpr std::uint32_t PassSize = 16384;

// The 14-bit address on the socket's address pins at counter count Count,
// on the board as built.
inline std::uint16_t AddressAsBuilt(std::uint32_t Count) {
    return static_cast<std::uint16_t>(Jumble(static_cast<std::int16_t>(Count % PassSize)));
}

// The time, in microseconds, the board's supplies need to settle after VCC
// rises from 0 V or changes between 5 and 6 V, and after VPP rises to or
// falls from 12.5 V, before the part is read or pulsed or the other supply
// changes; a board's own figure is measured with a scope on VPP and VCC. The
// datasheets' tVCS and tVPS (2 us) lie within it.
inline constexpr std::uint32_t DefaultSettle = 10'000;

} // namespace socket27
