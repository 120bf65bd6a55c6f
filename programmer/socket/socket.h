// The board's 28-pin socket as dozid drives it: the address counter's
// passes in each address order, and the levels of the chosen part's row
// (parts.h) put on the socket lines. The socket's wiring, its three lines,
// the supplies by the shadow and the settle time of the board as built are
// the core's (DOZID/socket.h); an address order other than the board's as
// built is for boards wired otherwise (Settings.BoardAddressOrder).
#pragma once

#include "DOZID/dozid.h"
#include "DOZID/socket.h"
#include "programmer/device/device.h"
#include "programmer/parts/parts.h"

#include <cstdint>

namespace socket27 {

// Timings of the board, in microseconds. The settle time of its supplies
// is DefaultSettle (DOZID/socket.h) unless --settle gives another, at most
// this. The part's own timings (the edges of a pulse, the algorithm) are in
// its row (parts.h).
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
        return AddressAsBuilt(Count);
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
    return LinesAt(Settings.BoardAddressOrder, Index);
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
