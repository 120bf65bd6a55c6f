// dozid-sim: the simulated socket holds the part -p chose (erased, or what
// BOARDSIM_PART kept), behind the VPP switch the reminder asks for, unless
// BOARDSIM's part= puts another there, the way to try a wrong choice.
#include "programmer/device/device.h"
#include "programmer/parts/parts.h"
#include "sim/settings.h"

// What dozid remembers of simulated boards.
const char* const StateFolder = "dozid-sim";

namespace parts {

void SocketTakesChosen() {
    // The name it was chosen by, else the row's other names (the simulator
    // knows each part by a datasheet name, not every maker's).
    if (sim::ChooseSocketPart(ChosenName)) return;
    for (const std::string_view Name : Current().Names) {
        if (!Name.empty() && sim::ChooseSocketPart(Name)) return;
    }
}

} // namespace parts
