// The alarms the simulated board raises: what a real part or board would
// have suffered, and the datasheet times they are measured against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// The kinds of alarm the board raises.
enum class Alarm : std::uint8_t {
    VoltagePair,       // a supply's two code bits both set
    VppWithoutVcc,     // VPP on while VCC is at 0 V
    LineWithoutVcc,    // a socket line or a driven data line high while VCC is at 0 V
    BusFight,          // the latch and the part drive the data lines at once
    VccUnsettled,      // the part read or pulsed before VCC settled
    VppUnsettled,      // a pulse before VPP settled at 12.5 V
    VccWhileVppFalls,  // VCC changed while VPP was still falling from 12.5 V
    DataSetup,         // tDS: the data lines changed under 2 us before the pulse began
    DataHold,          // tDH: the data lines changed under 2 us after the pulse ended
    OutputEnableSetup, // tOES: /OE fell for the verify under 2 us after the pulse ended
    HighVoltagePin,    // 12.5 V on an address pin or a plain /OE: the VPP switch is wrong
    ProgramVoltage,    // a program pulse at supplies the part does not take
    LongPulse,         // a program pulse longer than the part's datasheet allows
    EarlySample,       // the data lines sampled before tACC or tOE (and the multiplexer)
    LineBeforeVcc,     // a socket line or a driven data line high while VCC still rises
    ManyPulses,        // more program pulses at one location than the part's sheet allows
};
inline constexpr std::size_t AlarmKinds = 16;
// The 157 multiplexer's delay from its inputs to its outputs, in nanoseconds.
inline constexpr std::uint64_t MultiplexerNanos = 50;
// The datasheet's tDS, tDH and tOES, in microseconds.
inline constexpr std::uint64_t EdgeMicros = 2;
const char* AlarmName(Alarm Kind);

} // namespace sim
