// The check of the whole part at VCC 6 V: after the last location is
// programmed, and before the 5 V verify of -m --strict. The makers' own
// flowcharts end so (every byte read at VCC 6 V, the board's level nearest
// their 6.25 V, then at 4.2 V, which the board cannot give): a location
// that reads right at 5 V can still be short of its margin, and only the
// stricter read shows it.
#include "DOZID/dozid.h"
#include "DOZID/socket.h"
#include "programmer/device/device.h"
#include "programmer/device/eprom_internal.h"
#include "programmer/parts/parts.h"

#include "platform/console.h"

#include <vector>

using namespace socket27;

namespace eprom {

bool SixVoltCheck() {
    // VPP at its read level and settled (PowerDown), before VCC changes;
    // then VCC 6 V, settled before the first read.
    PowerDown();
    if (VccNow() != 6) {
        VCC(6);
        Settle();
    }
    if (!NextBank(Row().Read, 0)) {
        CounterLost();
        return false;
    }
    std::vector<std::uint8_t> ByPlace;
    if (!ReadLocations(ByPlace, "Checking at VCC 6 V")) {
        CounterLost();
        return false;
    }
    const std::vector<std::uint8_t> Part = ByAddress(ByPlace);
    std::uint32_t Differ = 0;
    for (std::uint32_t Address = 0; Address < Part.size(); ++Address) {
        if (Part[Address] != Wanted(Address)) ++Differ;
    }
    if (Differ == 0) return true;
    PowerDown();
    LineOut("Verify Failed at VCC 6 V");
    ListDifferences(Part, " at VCC 6 V (a read at 5 V may still pass)");
    Diagnose(Part);
    DiagnoseOrder(ByPlace);
    LastOutcome = DeviceOutcome::VerifyFailed;
    ClearPins();
    return false;
}

} // namespace eprom
