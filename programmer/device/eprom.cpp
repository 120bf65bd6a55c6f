// dozid's device hooks: blank check, read and verify of the part chosen
// from the parts table (parts.h) in the board's socket (socket.h), and the
// data lines' direction; programming is in program.cpp. The read passes are
// in passes.cpp, the supplies in power.cpp, the VPP switch in switch.cpp,
// what a failed verify points at in diagnose.cpp.
#include "DOZID/dozid.h"
#include "programmer/device/device.h"
#include "programmer/device/eprom_internal.h"
#include "programmer/dump/hashes.h"
#include "programmer/parts/parts.h"
#include "programmer/socket/socket.h"

#include "platform/console.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace socket27;
using namespace eprom;

namespace {

// The first DataDirection of a run is the start-up's safe state (Init's
// ClearPins loads the latch before any supply is set). Init starts from
// shadows of 0, which are the 5 V code of both supplies: that first call
// keeps the socket unpowered. A shadow of 0 is Init's start whenever it
// comes (a test starts the core again): no operation leaves the latch
// driving with the part's outputs on.
bool StartingUp = true;

} // namespace

void DataDirection(std::uint8_t InOut) {
    if (InOut != 0 && (StartingUp || DDataPort == 0)) {
        // Both supplies at their 0 V codes and the latch off in the shadow,
        // so that the one write that lets the latch drive keeps the socket
        // unpowered.
        DDataPort = static_cast<std::uint8_t>((DDataPort & ~(DatVcc6 | DatVpp12)) | DatVcc0 |
                                              DatVpp0 | DatOEData);
    }
    StartingUp = false;
    // Unpowered, the part drives nothing and its lines stay low.
    const bool Programming = VppNow() == 12;
    const bool Down = Row().VppSwitch == parts::Switch::Down;
    if (InOut != 0) {
        // The part's outputs off before the latch drives. In read mode both
        // lines that can be the part's /OE go high, OEEpromA15 first, then
        // the VPP supply to 5 V: whichever way the switch stands, /OE is
        // high and the other pin at a level it takes.
        if (Powered()) {
            if (Programming) {
                SetLines(Row().Program, Bank);
            } else {
                Set(OutputLine, true);
                if (VppNow() != 5) VPP(5);
            }
        }
        if (!LatchDriving()) OEData(0);
    } else {
        if (LatchDriving()) OEData(255);
        if (Powered()) {
            if (Programming) {
                SetLines(Row().Verify, Bank);
            } else if (Down) {
                VPP(0);
            } else {
                Set(OutputLine, false);
            }
            // The outputs come on: ReadData's select write before the
            // sample; tOE lies within tACC.
            HoldAccess(1);
        }
    }
}

void BlankCheck() {
    std::vector<std::uint8_t> Read;
    std::vector<std::uint8_t> Part;
    Instability Unstable;
    if (!ReadAndCheck(Read, Part, "Blank check", Settings.ReadPasses, Unstable)) return;
    PowerDown();
    if (Unstable.Locations != 0) {
        ReportUnstable(Unstable);
        ClearPins();
        return;
    }
    std::uint32_t NotBlank = 0;
    std::uint32_t First = 0;
    for (std::uint32_t Address = 0; Address < Part.size(); ++Address) {
        if (Part[Address] == 0xFF) continue;
        if (NotBlank++ == 0) First = Address;
    }
    if (NotBlank == 0) {
        LineOut("EPROM Blank");
        LastOutcome = DeviceOutcome::Blank;
    } else {
        LineOut("EPROM Not Blank");
        FormatOut("%s not FF; the first at %04X holds %02X\n",
                  Counted(NotBlank, "byte is", "bytes are").c_str(), First, Part[First]);
        LastOutcome = DeviceOutcome::NotBlank;
    }
    ClearPins();
}

void ReadEprom() {
    std::vector<std::uint8_t> Read;
    std::vector<std::uint8_t> Part;
    Instability Unstable;
    if (!ReadAndCheck(Read, Part, "Reading", Settings.ReadPasses, Unstable)) return;
    PowerDown();
    for (std::uint32_t Address = 0; Address < Part.size(); ++Address) {
        if (static_cast<std::int32_t>(Address) <= TopAddress) EPROM[Address] = Part[Address];
    }
    LineOut("EPROM Read");
    FormatOut("Checksum %04X\n", ByteSum(Part));
    // The sums ROM images are compared by, of the part's bytes from address 0.
    FormatOut("CRC-32 %08x\n", Crc32(Part));
    FormatOut("SHA-1 %s\n", Sha1Hex(Part).c_str());
    if (std::all_of(Part.begin(), Part.end(), [](std::uint8_t Byte) { return Byte == 0xFF; })) {
        FormatOut("Every byte is FF: the part is blank\n");
    }
    LastOutcome = DeviceOutcome::Read;
    if (Unstable.Locations != 0) ReportUnstable(Unstable);
    ClearPins();
}

void VerifyEprom() {
    // Right after programming: the locations whose final pulse was cut
    // short, or whose pulse ran long, are named once the verify has said
    // its word; a failed check at VCC 6 V stands beside a pass at 5 V.
    const bool ShortMargins = TakeShortMarginsDue();
    const bool SixVoltFailed = TakeSixVoltFailed();
    const bool NothingProgrammed = TakeNothingProgrammed();
    // The menu's verify after a programming the operator declined.
    if (Declined) {
        Declined = false;
        return;
    }
    // The menu's verify after a programming that was refused.
    if (NothingProgrammed) {
        FormatOut("Nothing was programmed: this only compares the part with the buffer\n");
    }
    std::vector<std::uint8_t> Read;
    std::vector<std::uint8_t> Part;
    Instability Unstable;
    if (!ReadAndCheck(Read, Part, "Verifying", Settings.ReadPasses, Unstable)) return;
    // One byte other than FF everywhere: an empty socket or a stuck data
    // line reads so, whatever the image.
    if (const int Constant = ConstantByte(Part); Unstable.Locations == 0 && Constant >= 0) {
        PowerDown();
        RefuseConstant(static_cast<std::uint8_t>(Constant), false);
        return;
    }
    // --strict: the whole part at VCC 6 V first, as after programming. A
    // location the passes at 5 V found unstable is reported so, whatever the
    // check at 6 V found of it.
    if (Settings.StrictVerify && !SixVoltCheck()) {
        if (LastOutcome == DeviceOutcome::VerifyFailed && Unstable.Locations != 0) {
            ReportUnstable(Unstable);
        }
        return;
    }
    PowerDown();
    if (Unstable.Locations != 0) {
        ReportUnstable(Unstable);
        ClearPins();
        return;
    }
    std::uint32_t Differ = 0;
    for (std::uint32_t Address = 0; Address < Part.size(); ++Address) {
        if (Part[Address] != Wanted(Address)) ++Differ;
    }
    if (Differ == 0 && SixVoltFailed) {
        LineOut("Verify OK at VCC 5 V only: the part failed the check at VCC 6 V above");
        LastOutcome = DeviceOutcome::VerifyFailed;
        ClearPins();
        return;
    }
    if (Differ == 0) {
        LineOut("Verify OK");
        if (Settings.StrictVerify) FormatOut("Both checks passed: at VCC 6 V and at VCC 5 V\n");
        LastOutcome = DeviceOutcome::VerifyOk;
        if (ShortMargins) {
            ReportShortMargins();
            LastOutcome = DeviceOutcome::MarginShort;
        }
        ClearPins();
        return;
    }
    LineOut("Verify Failed");
    ListDifferences(Part, "");
    Diagnose(Part);
    DiagnoseOrder(Read);
    if (ShortMargins) ReportShortMargins();
    LastOutcome = DeviceOutcome::VerifyFailed;
    ClearPins();
}
