// Register offsets and bit masks of the board's lines: inside the core
// only. Programs get what they need, the data register's bits, from dozid.h.
#pragma once

#include "DOZID/dozid.h"

#include <cstdint>

#include "platform/breaks.h"

inline constexpr std::uint16_t DataRegister = 0;
inline constexpr std::uint16_t StatusRegister = 1;
inline constexpr std::uint16_t ControlRegister = 2;

// The data register's bits are public (dozid.h): device hooks read the
// shadow to know what the lines hold.

// Control register.
inline constexpr std::uint8_t CtlAddressClock = 0x02;
inline constexpr std::uint8_t CtlShiftClock = 0x04;
inline constexpr std::uint8_t CtlSerData = 0x08; // written inverted

// The safe state: VCC and VPP at their 0 V codes, latch off the data lines,
// socket lines low; shift clock high, address clock low.
inline constexpr std::uint8_t SafeDataByte = DatVcc0 | DatOEData | DatVpp0;
inline constexpr std::uint8_t SafeControlByte = CtlShiftClock;

// What each output register was last given. A line function changes its
// shadow before it writes, and a break or stop may be acted on in between:
// the shutdown, a stop and a crash start from these, the state the board
// really has, never from a shadow change the board has not seen.
extern volatile std::uint8_t LastDataWritten;
extern volatile std::uint8_t LastControlWritten;

// A register write that records what was written; the guard's own writes
// (safe state on a break, stop or crash) go through these too.
void PutData(std::uint8_t Value);
void PutControl(std::uint8_t Value);

// Whole-register writes shared by the line functions and the link (the
// status read, ReadStatus, is public: dozid.h).
void WriteDataPort();
void WriteControlPort();
// The write that ends a clock pulse: a stop waits for the next access, so
// that the board never stops inside a pulse.
void WriteControlPortPulseEnd();

// A break (breaks.h) is acted on at the next port access: every line to its
// safe state, then the process ends with 128 + signal. Returns only while
// that ending is already under way.
void BreakExit();
// A break or a stop is acted on before a port access (ActOnSignals ends the
// run through BreakExit, or stops and continues it).
// Inside a timed pulse (PulseStart) only a break is acted on.
extern bool InPulse;
// Inside a location's pulses (SequenceStart) a break waits for SequenceEnd.
extern bool InSequence;
// The location in progress is owed its final pulse (SequenceOwes).
extern bool SequenceOwed;
inline void CheckBreak() {
    if (SignalPending()) [[unlikely]] {
        if (!InPulse) {
            ActOnSignals();
        } else if (BreakSignal != 0) {
            BreakExit();
        }
    }
}
