// The board's 28-pin socket as dozid drives it: the three socket lines, the
// address counter's passes, and the levels of the chosen part's row
// (parts.h) put on the lines.
//
//   pin 1  VPP supply (switch up) or OEEpromA15 (switch down)
//   pin 28 VCC        the board's VCC supply (0, 5 or 6 V)
//   pin 20            CEPGM
//   pin 22            OEEpromA15 (switch up) or VPP supply (switch down)
//   pin 27            A14PGM
//   O0..O7            data lines 0..7: the latch's outputs and the
//                     multiplexer's inputs
//   A0..A13           the address counter through the board's wiring: at
//                     count c the part sees Jumble(c mod 16384) (the other
//                     orders for boards wired otherwise, BoardAddressOrder)
//
// The board does not invert the socket lines: a line function given a
// nonzero State puts its pin high.
#pragma once

#include "DOZID/dozid.h"
#include "programmer/device/device.h"
#include "programmer/parts/parts.h"

#include <cstdint>

namespace socket27 {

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

// Timings of the board, in microseconds. Its supplies need time to settle
// after VCC rises from 0 V or changes between 5 and 6 V, and after VPP rises
// to or falls from 12.5 V, before the part is read or pulsed or the other
// supply changes; a board's own figure is measured with a scope on VPP and
// VCC (--settle sets it). The datasheets' tVCS and tVPS (2 us) lie within
// it. The part's own timings (the edges of a pulse, the algorithm) are in
// its row (parts.h).
inline constexpr std::uint32_t DefaultSettle = 10'000;
inline constexpr std::uint32_t LongestSettle = 1'000'000;
// The 157 multiplexer's delay from a data line to the status pin, in
// nanoseconds (its data sheet's most over temperature, rounded up): a read
// samples the data lines no sooner than the part's tACC and this after the
// address changes.
inline constexpr std::uint32_t MultiplexerNanos = 50;
// A pulse that runs more than this many percent over its length is reported.
inline constexpr std::uint32_t LongPercent = 5;

// The 14-bit address at counter count Count, in a given address order.
inline std::uint16_t AddressAt(AddressOrder Order, std::uint32_t Count) {
    const auto Plain = static_cast<std::int16_t>(Count % PassSize);
    switch (Order) {
    case AddressOrder::Jumble:
        return static_cast<std::uint16_t>(Jumble(Plain));
    case AddressOrder::UnJumble:
        return static_cast<std::uint16_t>(UnJumble(Plain));
    case AddressOrder::Straight:
        break;
    }
    return static_cast<std::uint16_t>(Plain);
}

// The address lines at place Index of a whole read over the part's banks
// (bank Index / 16384, A14 and A15 from the bank): the part's address when
// it is below the part's size; an 8K part ignores A13, so at higher ones it
// shows the same location again.
inline std::uint32_t LinesAt(AddressOrder Order, std::uint32_t Index) {
    return (Index / PassSize) * PassSize | AddressAt(Order, Index);
}

inline std::uint32_t LinesAt(std::uint32_t Index) {
    return LinesAt(BoardAddressOrder, Index);
}

// The level a row gives a line in bank Bank.
inline bool LevelHigh(parts::Level Want, std::uint32_t Bank) {
    switch (Want) {
    case parts::Level::Low:
        return false;
    case parts::Level::High:
        return true;
    case parts::Level::A14:
        return (Bank & 1U) != 0;
    case parts::Level::A15:
        return (Bank & 2U) != 0;
    }
    return false;
}

// The three socket lines to a row's levels for bank Bank: first those that
// go high (inputs made inactive, address bits), then, when Vpp is set, the
// VPP supply, then those that go low. VCC is the caller's.
inline void SetLines(const parts::Lines& Want, std::uint32_t Bank, bool Vpp = false) {
    const bool Ce = LevelHigh(Want.CEPGM, Bank);
    const bool Oe = LevelHigh(Want.OEEpromA15, Bank);
    const bool Pgm = LevelHigh(Want.A14PGM, Bank);
    if (Ce) Set(ChipLine, true);
    if (Oe) Set(OutputLine, true);
    if (Pgm) Set(StrobeLine, true);
    if (Vpp && VppNow() != Want.Vpp) VPP(Want.Vpp);
    if (!Ce) Set(ChipLine, false);
    if (!Oe) Set(OutputLine, false);
    if (!Pgm) Set(StrobeLine, false);
}

// The line that carries the chosen part's program pulse.
inline const SocketLine& PulseLine(const parts::Part& Row) {
    return Row.Pulse == parts::Strobe::CEPGM ? ChipLine : StrobeLine;
}

} // namespace socket27
