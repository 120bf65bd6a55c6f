// How a 27C128 sits on the board, as dozid assumes it: the one place that
// says which board line reaches which pin of the part.
//
//   28-pin socket, VPP switch up
//   pin 1  VPP        the board's VPP supply (0, 5 or 12.5 V)
//   pin 28 VCC        the board's VCC supply (0, 5 or 6 V)
//   pin 20 /CE        CEPGM
//   pin 22 /OE        OEEpromA15
//   pin 27 /PGM       A14PGM
//   O0..O7            data lines 0..7: the latch's outputs and the
//                     multiplexer's inputs
//   A0..A13           the address counter through the board's wiring: at
//                     count c the part sees Jumble(c mod 16384) (the other
//                     orders for boards wired otherwise, BoardAddressOrder)
//
// The board does not invert the socket lines: a line function given a
// nonzero State puts its pin high, so the part's active-low inputs are
// active when their line function is given 0.
#pragma once

#include "device.h"
#include "dozid.h"
#include "regs.h"

#include <cstdint>

namespace socket27 {

// One active-low input of the part and the board line that drives it.
struct SocketLine {
    std::uint8_t Pin; // of the 28-pin socket
    const char* Signal;
    void (*Line)(std::uint8_t State);
    std::uint8_t Mask; // the line's bit in the data register's shadow
};

inline constexpr SocketLine ChipEnable{20, "/CE", CEPGM, DatCEPGM};
inline constexpr SocketLine OutputEnable{22, "/OE", OEEpromA15, DatOEEpromA15};
inline constexpr SocketLine ProgramStrobe{27, "/PGM", A14PGM, DatA14PGM};

// Whether the input is active (its pin low), by the shadow of the data register.
inline bool Active(const SocketLine& Input) {
    return (DDataPort & Input.Mask) == 0;
}

// Active (pin low) or inactive (pin high); no port access when it already is.
inline void Drive(const SocketLine& Input, bool On) {
    if (Active(Input) != On) Input.Line(On ? 0 : 255);
}

// Supply settings of the part's modes, in the volts the core's VCC and VPP
// take (12 selects 12.5 V).
inline constexpr std::uint8_t ReadVcc = 5;
inline constexpr std::uint8_t ReadVpp = 5;
inline constexpr std::uint8_t ProgramVcc = 6;
inline constexpr std::uint8_t ProgramVpp = 12;

// The part's size: the counts of one pass over it.
inline constexpr std::uint32_t PartSize = 16384;

// The part's address at counter count Count, in a given address order.
inline std::uint16_t AddressAt(AddressOrder Order, std::uint32_t Count) {
    const auto Plain = static_cast<std::int16_t>(Count % PartSize);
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

// The part's address at counter count Count on this board.
inline std::uint16_t AddressAt(std::uint32_t Count) {
    return AddressAt(BoardAddressOrder, Count);
}

} // namespace socket27
