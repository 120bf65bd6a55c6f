// Board lines through the port's data and control registers.
//
// Every function changes its bits in the shadow byte, then writes the whole
// shadow byte once. Nothing here reads the data or control register, and
// nothing waits between writes: a pulse lasts exactly one register write.
#include "dozid.h"
#include "portio.h"

#include "regs.h"

std::uint16_t BaseAddress = 0;
std::uint8_t DDataPort = 0;
std::uint8_t DControlPort = 0;

void WriteDataPort() {
    CheckBreak();
    PortOut(BaseAddress + DataRegister, DDataPort);
}

void WriteControlPort() {
    CheckBreak();
    PortOut(BaseAddress + ControlRegister, DControlPort);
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

void SerClock() {
    DControlPort &= static_cast<std::uint8_t>(~CtlShiftClock);
    WriteControlPort();
    DControlPort |= CtlShiftClock;
    WriteControlPort();
}

void VCC(std::uint8_t Volts) {
    switch (Volts) {
    case 0:
        DDataPort = static_cast<std::uint8_t>((DDataPort | DatVcc0) & ~DatVcc6);
        break;
    case 5:
        DDataPort &= static_cast<std::uint8_t>(~(DatVcc0 | DatVcc6));
        break;
    case 6:
        DDataPort = static_cast<std::uint8_t>((DDataPort | DatVcc6) & ~DatVcc0);
        break;
    default:
        break; // unknown voltage: no bit changes, the shadow is still written
    }
    WriteDataPort();
}

void VPP(std::uint8_t Volts) {
    switch (Volts) {
    case 0:
        DDataPort = static_cast<std::uint8_t>((DDataPort | DatVpp0) & ~DatVpp12);
        break;
    case 5:
        DDataPort &= static_cast<std::uint8_t>(~(DatVpp0 | DatVpp12));
        break;
    case 12:
        DDataPort = static_cast<std::uint8_t>((DDataPort | DatVpp12) & ~DatVpp0);
        break;
    default:
        break;
    }
    WriteDataPort();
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
