// A simulated programmer board on a simulated PC parallel port, at pin
// level: its supplies, its faults and the board itself (the counter, the
// shift register and latch, the multiplexer, the supply decoders and the
// socket). The connector (connector.h), the part in the socket (part.h) and
// the alarms (alarms.h) come with it; the bench that holds the boards is
// bench.h.
#pragma once

#include "sim/alarms.h"
#include "sim/connector.h"
#include "sim/part.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace sim {

// Voltages as the board decodes them; Invalid when both bits of a pair are set.
enum class Volts : std::uint8_t { V0, V5, V6, V12_5, Invalid };
const char* VoltsName(Volts Value);

// The board's supplies as measured on it, in millivolts: what reaches the
// part when the decoder selects 12.5 V, 6 V or 5 V.
struct SupplyLevels {
    std::uint16_t Vpp12 = 12500;
    std::uint16_t Vcc6 = 6000;
    std::uint16_t Vcc5 = 5000;
    // How far VPP falls under the load of a program pulse (droop=MV).
    std::uint16_t VppDroop = 0;
};

// How long the board's supplies take to reach a new level, in microseconds.
struct SupplyTimes {
    std::uint32_t VccRise = 5000; // from 0 V, or between 5 and 6 V
    std::uint32_t VppRise = 5000; // to 12.5 V
    std::uint32_t VppFall = 5000; // from 12.5 V
};

struct BoardFaults {
    // Clocks between two changes of the overflow line (the counter's bit 14
    // on the board as built); 0: it never changes.
    std::uint32_t OverflowPeriod = 16384;
    // Clocks the counter has already been given at power-up.
    std::uint32_t CounterStart = 0;
    std::uint8_t StuckLow = 0;  // data lines held at 0
    std::uint8_t StuckHigh = 0; // data lines held at 1
    int MuxSelectStuck = -1;    // -1 free, 0 or 1 held
    // The data lines when neither the latch nor a part drives them: pulled
    // high, or the constant byte of a device that always drives them.
    std::uint8_t Socket = 0xFF;
    // The VPP switch: up puts the VPP supply on pin 1 and the OE/A15 line on
    // pin 22; down the other way round. Not a fault: the board's setting.
    bool SwitchDown = false;
    // Faults between the socket and the board: data lines held at 0 or 1 at
    // the socket's pins (the part reads and is programmed through them, the
    // latch's read-back does not see them), and address pins A0..A13 of the
    // part held at 0 or 1.
    std::uint8_t SocketDataLow = 0;
    std::uint8_t SocketDataHigh = 0;
    std::uint16_t SocketAddressLow = 0;
    std::uint16_t SocketAddressHigh = 0;
    // Locations whose bits in the mask read inverted on every other pass
    // over their bank (each 16384 clocks of the counter with the bank's A14
    // and A15): a floating line, a bad contact.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> Unstable;
    // Locations whose bits in the mask read 1 at VCC 6 V whenever VPP is
    // not at 12.5 V: cells that passed their program verify and then lost
    // charge, so that a read at 5 V still sees them right and only a read
    // at 6 V finds them.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> FadeAt6V;
};

// The board: an address counter, a 595-type shift register and latch on one
// clock, a 157-type multiplexer, the VCC/VPP decoders and the socket.
struct Board {
    BoardFaults Faults;
    SupplyTimes Supplies;
    SupplyLevels Levels;
    std::optional<Part> Socketed;
    std::uint64_t Now = 0;      // the bench's virtual time, microseconds
    std::uint64_t NowNanos = 0; // the same in nanoseconds
    // The time one port access takes: a change a write makes is complete at
    // its end, and a read samples at its start.
    std::uint64_t AccessNanos = 1000;
    // Levels of the output pins the port drives: data pins 2..9, control
    // pins 14, 16, 17 (bit n = pin n). Until the program's first write the
    // port holds what the last program left: the safe state, supplies at
    // 0 V and the latch off the data lines.
    std::uint32_t OutputPins = PinBit(2) | PinBit(3) | PinBit(7) | PinBit(14) | PinBit(17);
    std::uint64_t CounterClocks = 0;
    // The counter's passes (its outputs back to 0) finished in each 16K bank
    // of the part, by the A14 and A15 the part had then.
    std::array<std::uint64_t, 4> BankPasses{};
    std::uint64_t ShiftClocks = 0;
    std::uint8_t ShiftRegister = 0; // Q0..Q7 of the shift stage
    std::uint8_t Latch = 0;         // Q0..Q7 of the output latch
    std::uint64_t Alarms = 0;       // every alarm raised
    std::array<std::uint64_t, AlarmKinds> AlarmCounts{};
    std::optional<Alarm> LastAlarm;

    bool Overflow() const;
    std::uint8_t DataLines(bool Early = false) const; // what stands on data lines D0..D7
    std::uint8_t LatchLines() const;                  // what the latch would put on them
    Volts Vcc() const;
    Volts Vpp() const;
    bool LatchDrives() const { return (OutputPins & PinBit(3)) == 0; }
    bool OEEpromA15() const { return (OutputPins & PinBit(5)) != 0; }
    bool A14PGM() const { return (OutputPins & PinBit(6)) != 0; }
    bool CEPGM() const { return (OutputPins & PinBit(9)) != 0; }
    // The levels at socket pins 1 and 22, by the VPP switch.
    Volts Pin1() const;
    Volts Pin22() const;
    // The part's mode by its own pins (models.h).
    PartMode Mode() const;
    bool PartDrives() const;
    std::uint16_t Address() const; // the part's address pins
    // The part takes the supplies a program pulse has now.
    bool ProgramLevels() const;
    // How much of a pulse's time the part takes at the supplies it has, per
    // mille: all of it in the middle half of its tolerance and above, less
    // towards the bottom (700 of it at the bottom of each supply's range),
    // so a part programmed at the bottom of its tolerance needs more pulses.
    std::uint32_t ProgramShare() const;
    // Data lines as the part's pins see them, through the socket's faults.
    std::uint8_t SocketSide(std::uint8_t Lines) const;

    // The port wrote register Written, and its output pins are now Pins.
    void SetOutputPins(std::uint32_t Pins, Reg Written);
    // The data register held Data before the program's first write, long
    // enough for the supplies it selects to have settled; what a part
    // suffers from it is the board's past, not the program's doing (no
    // alarm for a condition it starts with).
    void StartFrom(std::uint8_t Data);
    // Time passes (nanoseconds): a part in program mode takes its pulse.
    void Elapse(std::uint64_t Nanos);
    // Status pins 15, 13, 12, 10, 11; Early: the part's outputs are not yet
    // valid, and the sample reads garbage.
    std::uint32_t StatusPins(bool Early = false) const;
    // The port reads the status register. Just after a change of the
    // multiplexer's select that is half of a byte read from the data lines:
    // a part that drives them is read. True when that sample comes before
    // the part's outputs are valid (tACC, tOE and the multiplexer's delay).
    bool Sampled();
    bool VccSettled() const;
    bool VppSettled() const;

  private:
    std::uint32_t AlarmStates = 0; // conditions that hold now, bit per Alarm
    bool Programming = false;      // the part is in program mode
    // When each supply last changed (virtual time; none: not since the
    // start, settled long before), and whether an early read or pulse has
    // been raised since; when the latch's byte last reached the data lines
    // and when the last pulse ended.
    std::optional<std::uint64_t> VccChanged;
    std::optional<std::uint64_t> VppRose;
    std::optional<std::uint64_t> VppFell;
    bool VccEarly = false;
    // When VCC last rose from 0 V.
    std::uint64_t VccPowered = 0;
    // When the part's outputs are valid after the last address, /CE or /OE
    // change (nanoseconds); whether an early sample has been raised since
    // the last sample in time.
    std::uint64_t OutputsValid = 0;
    bool SampleEarly = false;
    // When the pulse in progress began (nanoseconds), and the part's pulse
    // time not yet whole microseconds.
    std::uint64_t PulseBegan = 0;
    std::uint64_t PulseNanos = 0;
    bool SelectMoved = false; // the last write changed the multiplexer's select, no read since
    bool VppEarly = false;
    std::uint64_t DataChanged = 0;
    std::optional<std::uint64_t> PulseEnded;
    void Raise(Alarm Kind);
    // The part's conditions that hold now, bit per Alarm.
    std::uint32_t AlarmConditions() const;
    // The part's outputs valid no sooner than After nanoseconds past the
    // end of the access that changes them.
    void Outputs(std::uint64_t After);
    void CheckAlarms(bool PairWritten);
    void CheckTimes(Volts VccBefore, Volts VppBefore, PartMode ModeBefore,
                    std::optional<std::uint8_t> DrivenBefore);
    std::optional<std::uint8_t> Driven() const; // the latch's byte on the lines, if it drives
};

} // namespace sim
