// Programming pulse sequences.
#include "DOZID/dozid.h"

namespace {

constexpr std::int16_t UnitPulseLimit = 12;

} // namespace

std::int16_t FastProgram() {
    // Unit pulses until the location takes its data, at most twelve; then one
    // pulse four times as long as all of them together.
    std::int16_t TotalTime = 0;
    do {
        ++TotalTime;
        if (ProgramPulse(1) != 0) break;
    } while (TotalTime < UnitPulseLimit);
    TotalTime *= 4;
    ProgramPulse(static_cast<std::uint8_t>(TotalTime));
    return TotalTime;
}

std::int16_t SlowProgram() {
    DataDirection(255);
    ProgramPulse(50);
    return 50;
}
