// The VPP switch: the reminder of the position the part needs before the
// first voltage of every operation, and what a 5 V read can tell of it,
// said before VPP rises (the switch pass over the first bank).
#include "DOZID/dozid.h"
#include "programmer/device.h"
#include "programmer/eprom_internal.h"
#include "programmer/parts.h"
#include "programmer/socket.h"

#include "platform/console.h"
#include "programmer/progress.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace socket27;

namespace eprom {

// Before the first voltage of an operation: the switch the part needs.
void Remind() {
    FormatOut("%s\n", parts::SwitchReminder(Row(), parts::ChosenName).c_str());
}

// Whether the part's outputs follow the line the chosen switch position
// does not make /OE: from the last location of a read, one pass over the
// first bank with the outputs off by the row's own /OE (the VPP line at
// 5 V for a part with /OE on VPP, OEEpromA15 high for the others) and the
// other line at its "on" level. With the switch where the row needs it,
// the part's outputs stay off and every byte reads 0xFF; with it the other
// way round, a programmed part drives its data. Only 0 V and 5 V are on the
// pins either way. Leaves the counter at the last location of the first
// bank, the part powered in read mode. False when the counter lost its
// place; Wrong tells what the pass saw.
bool SwitchPass(bool& Wrong) {
    const parts::Part& Chosen = Row();
    parts::Lines Off = Chosen.Read;
    std::uint8_t OffVpp = 0;
    if (Chosen.VppSwitch == parts::Switch::Up) {
        Off.OEEpromA15 = parts::Level::High;
        OffVpp = 0;
    } else {
        Off.OEEpromA15 = parts::Level::Low;
        OffVpp = 5;
    }
    if (!NextBank(Off, 0)) return false;
    VPP(OffVpp);
    Settle(); // the VPP line at its new level before the reads count
    Wrong = false;
    Progress Shown("Checking the switch", PassSize);
    for (std::uint32_t Count = 0;; ++Count) {
        if (ReadData() != 0xFF) Wrong = true;
        if (Count == PassSize - 1) break;
        if (!NextLocation()) return false;
        HoldAccess(2);
        Shown.At(Count + 1);
    }
    VPP(Chosen.Read.Vpp);
    SetLines(Chosen.Read, Bank);
    return true;
}

// The 5 V checks before any VPP: the size warnings, and the switch. A part
// with /OE on its own pin that read anything but 0xFF drove its outputs
// with the VPP line at 5 V, so its switch is as needed; one that read only
// 0xFF may be blank or behind a switch the wrong way, and the switch pass
// tells. False when the switch is the wrong way (said, and the operation
// ends with WrongSwitch) or the counter lost its place (CounterLost done).
bool CheckPart(const std::vector<std::uint8_t>& ByPlace, const std::vector<std::uint8_t>& Part) {
    SizeWarnings(ByPlace, Part);
    const parts::Part& Chosen = Row();
    const bool AllErased =
        std::all_of(ByPlace.begin(), ByPlace.end(), [](std::uint8_t Byte) { return Byte == 0xFF; });
    if (Chosen.VppSwitch == parts::Switch::Up && !AllErased) return true;
    bool Wrong = false;
    if (!SwitchPass(Wrong)) {
        CounterLost();
        return false;
    }
    if (!Wrong) return true;
    PowerDown();
    const std::string Name(parts::ChosenName);
    const char* Other = Chosen.VppSwitch == parts::Switch::Up ? "down" : "up";
    FormatOut("The part's outputs follow the wrong line: the VPP switch is %s where the %s needs "
              "it %s (%s), or the part is not a %s. Nothing more was done\n",
              Other, Name.c_str(), parts::SwitchName(Chosen.VppSwitch),
              parts::SwitchPlace(Chosen.VppSwitch), Name.c_str());
    LastOutcome = DeviceOutcome::WrongSwitch;
    ClearPins();
    return false;
}

} // namespace eprom
