// The part's supplies as dozid's device code raises and lowers them: up
// into read mode, down towards the safe state, the settle after each
// change, and the warning of a driver that shares the port.
//
// Power rules kept throughout the device code: VCC rises before or with
// VPP and VPP falls before or with VCC; no socket line and no data line is
// high while VCC is at 0 V; VPP never rises while the program pulse line is
// low; the latch never drives the data lines while the part's outputs are
// on. Each supply settles (Settings.SettleTime) after it rises or changes before the
// part is read or pulsed, and VPP settles after it falls from 12.5 V before
// VCC changes; the edges of every pulse keep the datasheet's tDS, tDH and
// tOES, from the part's row (program.cpp).
#include "DOZID/dozid.h"
#include "programmer/device/device.h"
#include "programmer/device/eprom_internal.h"
#include "programmer/parts/parts.h"
#include "programmer/socket/socket.h"

#include "platform/console.h"
#include "platform/portio.h"

using namespace socket27;

namespace eprom {

bool Powered() {
    return (DDataPort & DatVcc0) == 0;
}
bool LatchDriving() {
    return (DDataPort & DatOEData) == 0;
}

// The supplies settle: the core's waits on a stop, a resume and a break
// take the same time (SupplySettle).
void Settle() {
    SupplySettle = Settings.SettleTime;
    ++SettlesWaited;
    if (Settings.SettleTime != 0) PortWait(Settings.SettleTime);
}

// A print job of the driver that shares the port would drive every line.
void SharedWarning() {
    if (!PortShared()) return;
    FormatOut("Warning: another driver, as a rule the printer driver (lp), shares the parallel "
              "port; take the part out of the socket before anything prints\n");
}

// From the safe state to read mode at bank 0, as the datasheets power a
// part up: the latch off the data lines; VCC, settled before any input goes
// high; then the lines that go high (/PGM, address bits), VPP at its read
// level, and /CE and /OE low; once VPP has settled the part drives the
// data lines.
void PowerUpRead() {
    SharedWarning();
    SupplySettle = Settings.SettleTime;
    StartMeasure();
    if (LatchDriving()) OEData(255);
    Bank = 0;
    const bool VccRises = !Powered();
    VCC(Row().Read.Vcc);
    if (VccRises) Settle();
    const std::uint8_t VppBefore = VppNow();
    SetLines(Row().Read, Bank, true);
    if (VppNow() != VppBefore || !VccRises) Settle();
}

// From any mode towards the safe state: VPP back to its read level first,
// and once it has come down from 12.5 V the latch off the data lines. The
// part stays powered in read or output-disable mode: ClearPins then makes
// every line safe, brings the counter back to address 0 and only then
// switches VCC off.
void PowerDown() {
    const bool VppHigh = (DDataPort & DatVpp12) != 0;
    if (VppNow() != Row().Read.Vpp) VPP(Row().Read.Vpp);
    if (VppHigh) Settle();
    if (LatchDriving()) OEData(255);
}

} // namespace eprom
