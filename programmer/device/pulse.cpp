// dozid's ProgramPulse hook, on its own so that a program may put another
// pulse policy in its place around GivePulse.
#include "DOZID/dozid.h"
#include "programmer/device/device.h"

std::uint8_t ProgramPulse(std::uint8_t Time) {
    return GivePulse(Time);
}
