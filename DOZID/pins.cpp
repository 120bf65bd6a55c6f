// Board lines through the port's data and control registers.
//
// Every function changes its bits in the shadow byte, then writes the whole
// shadow byte once. Nothing here reads the data or control register, and
// nothing waits between writes: a pulse lasts exactly one register write.
#include "DOZID/dozid.h"
#include "platform/portio.h"

#include "DOZID/regs.h"

std::uint16_t BaseAddress = 0;
std::uint8_t DDataPort = 0;
std::uint8_t DControlPort = 0;
bool InPulse = false;
bool InSequence = false;
bool SequenceOwed = false;
// Until its first write the data register holds whatever the port held
// before, which is never read: the last run's safe state, or, once the
// kernel's parallel port driver has probed the port (at boot, or when the
// driver is loaded), 0x04, which is VPP at 12.5 V and VCC at 5 V on this
// board (MakeSafe, --safe, writes the safe byte first). Until then the ways
// out start from the safe byte, so that they write no other byte.
volatile std::uint8_t LastDataWritten = SafeDataByte;
volatile std::uint8_t LastControlWritten = 0;

void PulseStart() {
    InPulse = true;
}

void PulseEnd() {
    InPulse = false;
    CheckBreak();
}

void SequenceStart() {
    InSequence = true;
    SequenceOwed = false;
}

void SequenceEnd() {
    InSequence = false;
    CheckBreak();
}

void SequenceOwes(bool FinalPulse) {
    SequenceOwed = FinalPulse;
}

// Recorded once the write is done: a crash in the write itself finds the
// byte the board had before it.
void PutData(std::uint8_t Value) {
    PortOut(BaseAddress + DataRegister, Value);
    LastDataWritten = Value;
}

void PutControl(std::uint8_t Value) {
    PortOut(BaseAddress + ControlRegister, Value);
    LastControlWritten = Value;
}

void WriteDataPort() {
    CheckBreak();
    PutData(DDataPort);
}

void WriteControlPort() {
    CheckBreak();
    PutControl(DControlPort);
}

void WriteControlPortPulseEnd() {
    if (BreakSignal != 0) [[unlikely]]
        BreakExit();
    PutControl(DControlPort);
}

std::uint8_t ReadStatus() {
    CheckBreak();
    return PortIn(BaseAddress + StatusRegister);
}

namespace {

void SetDataBit(std::uint8_t Mask, bool On) {
    if (On) {
        DDataPort |= Mask;
    } else {
        DDataPort &= static_cast<std::uint8_t>(~Mask);
    }
    WriteDataPort();
}

// A supply is selected by a pair of bits: one for its 0 V code, one for its
// high setting, both clear for 5 V; never both set. An unlisted voltage
// changes neither bit, and the shadow is still written.
void SetSupply(std::uint8_t ZeroBit, std::uint8_t HighBit, std::uint8_t HighVolts,
               std::uint8_t Volts) {
    const auto Pair = static_cast<std::uint8_t>(ZeroBit | HighBit);
    if (Volts == 0) {
        DDataPort = static_cast<std::uint8_t>((DDataPort & ~Pair) | ZeroBit);
    } else if (Volts == 5) {
        DDataPort = static_cast<std::uint8_t>(DDataPort & ~Pair);
    } else if (Volts == HighVolts) {
        DDataPort = static_cast<std::uint8_t>((DDataPort & ~Pair) | HighBit);
    }
    WriteDataPort();
}

} // namespace

void SerDataAB(std::uint8_t State) {
    // The port inverts pin 17, so a clear bit puts the line high.
    if (State != 0) {
        DControlPort &= static_cast<std::uint8_t>(~CtlSerData);
    } else {
        DControlPort |= CtlSerData;
    }
    WriteControlPort();
}

// The shift clock is pin 16, which the port does not invert: the first write
// pulls the pin low, the second raises it, and that rising edge shifts the
// serial data line into the shift register (and moves the shift register's
// previous contents into the latch, which shares the clock).
void SerClock() {
    DControlPort &= static_cast<std::uint8_t>(~CtlShiftClock);
    WriteControlPort();
    DControlPort |= CtlShiftClock;
    WriteControlPortPulseEnd();
}

void VCC(std::uint8_t Volts) {
    SetSupply(DatVcc0, DatVcc6, 6, Volts);
}

void VPP(std::uint8_t Volts) {
    SetSupply(DatVpp0, DatVpp12, 12, Volts);
}

void OEData(std::uint8_t State) {
    SetDataBit(DatOEData, State != 0);
}
void OEEpromA15(std::uint8_t State) {
    SetDataBit(DatOEEpromA15, State != 0);
}
void CEPGM(std::uint8_t State) {
    SetDataBit(DatCEPGM, State != 0);
}
void A14PGM(std::uint8_t State) {
    SetDataBit(DatA14PGM, State != 0);
}
