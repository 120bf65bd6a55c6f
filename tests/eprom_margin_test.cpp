// A programming policy that leaves out the final pulse of each location: the
// unit pulses alone make it pass program verify at VCC 6 V, and so the read
// at VCC 5 V as well, which a 27C128 passes with less. Every read says the
// part is programmed, and every verify passes; but no location has its
// margin, and only the simulated part's count of weak locations shows it.
#include "DOZID/dozid.h"
#include "programmer/device/device.h"
#include "sim/bench.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Whether this program gives the final pulse.
bool GiveFinal = false;

} // namespace

// This program's pulse policy: dozid's pulse, with or without the final one.
std::uint8_t ProgramPulse(std::uint8_t Time) {
    return Time == 1 || GiveFinal ? GivePulse(Time) : 0;
}

TEST(EpromMargin, LeavingOutTheFinalPulsePassesEveryReadAndLeavesEveryLocationWeak) {
    for (const bool Final : {false, true}) {
        SCOPED_TRACE(Final ? "with the final pulse" : "without the final pulse");
        GiveFinal = Final;
        sim::Setup Config;
        Config.Part.emplace();
        Config.Part->NeedAll = 2000;
        sim::Reset(Config);
        testing::internal::CaptureStdout();
        Init();
        for (std::int32_t Address = 0; Address < 0x40; ++Address) {
            EPROM[Address] = static_cast<std::uint8_t>(Address);
        }
        WriteEprom();
        const DeviceOutcome Programmed = LastOutcome;
        VerifyEprom();
        std::fflush(stdout);
        const std::string Out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Programmed, DeviceOutcome::Programmed) << Out;
        EXPECT_EQ(LastOutcome, DeviceOutcome::VerifyOk) << Out;
        const sim::Board& B = *sim::Current().BoardAt(0x378);
        EXPECT_EQ(B.Alarms, 0U) << (B.LastAlarm ? sim::AlarmName(*B.LastAlarm) : "");
        const sim::Part::Cell& Last = B.Socketed->Cells[0x3F];
        EXPECT_EQ(Last.At5V, 0x3F);
        EXPECT_EQ(Last.At6V, 0x3F);
        // All 64 are weak without the final pulse, and none is with it.
        EXPECT_EQ(B.Socketed->WeakLocations().size(), Final ? 0U : 64U);
    }
}
