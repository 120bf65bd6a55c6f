// The device hooks shared by rigcheck and by the test and tool programs: the
// data direction is real, and the device operations are placeholders that say
// "Not Used".
#include "DOZID/dozid.h"

#include "platform/console.h"

void DataDirection(std::uint8_t InOut) {
    if (InOut != 0) {
        VPP(5); // programming voltage at 5 V before the latch drives
        OEData(0);
    } else {
        OEData(255); // latch off the lines before VPP goes to 0 V
        VPP(0);
    }
}

std::uint8_t ProgramPulse(std::uint8_t Time) {
    LineOut("Not Used");
    return Time;
}

// The board's own title, for the programs that show the menu with these hooks.
const char* MenuTitle() {
    return "27C128 Fast. Make sure VPP switch in up posistion";
}

void BlankCheck() {
    LineOut("Not Used");
}
void WriteEprom() {
    LineOut("Not Used");
}
void ReadEprom() {
    LineOut("Not Used");
}
void VerifyEprom() {
    LineOut("Not Used");
}
