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

// Timings, in microseconds. The board's supplies need time to settle after
// VCC rises from 0 V or changes between 5 and 6 V, and after VPP rises to or
// falls from 12.5 V, before the part is read or pulsed or the other supply
// changes; a board's own figure is measured with a scope on VPP and VCC
// (--settle sets it). The datasheet's tVCS and tVPS (2 us) lie within it.
inline constexpr std::uint32_t DefaultSettle = 10'000;
inline constexpr std::uint32_t LongestSettle = 1'000'000;
// The datasheet's edges of a program pulse, 2 us each at least:
inline constexpr std::uint32_t DataSetup = 2; // tDS: the byte on the data lines before /PGM falls
inline constexpr std::uint32_t DataHold = 2;  // tDH: /PGM high before the data lines change or
                                              // the latch lets go
inline constexpr std::uint32_t OutputEnableSetup = 2; // tOES: /PGM high before /OE falls
                                                      // for the program verify
// The fast programming algorithm: unit pulses of 1 ms until the program
// verify passes (at most 12), then a final pulse of 4 times the measured
// time of those unit pulses, never longer than 4 x 12 units.
inline constexpr std::uint32_t UnitPulse = 1'000;
inline constexpr std::uint32_t FinalFactor = 4;
inline constexpr std::uint32_t LongestFinal = FinalFactor * 12 * UnitPulse;
// A pulse that runs more than this many percent over its length is reported.
inline constexpr std::uint32_t LongPercent = 5;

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
