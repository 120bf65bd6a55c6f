// TopAddress and the six device hooks of a test program that only needs the
// image buffer: DOZID_TOP_ADDRESS sets the buffer size. The device hooks are
// placeholders, as in a program that never programs a device.
#include "dozid.h"

#include "console.h"

const std::int32_t TopAddress = DOZID_TOP_ADDRESS;

void DataDirection(std::uint8_t InOut) {
    OEData(InOut != 0 ? 0 : 255);
}
std::uint8_t ProgramPulse(std::uint8_t Time) {
    LineOut("Not Used");
    return Time;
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
