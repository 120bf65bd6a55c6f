// A programming policy that leaves out the final pulse of each location: the
// unit pulses alone make it pass program verify at VCC 6 V, but the part
// does not hold the byte with margin, and the verify at VCC 5 V that follows
// programming catches it.
#include "board.h"
#include "device.h"
#include "dozid.h"

#include <gtest/gtest.h>

#include <cstdio>

// This program's pulse policy: dozid's pulse, but no final pulse.
std::uint8_t ProgramPulse(std::uint8_t Time) {
    return Time == 1 ? GivePulse(Time) : 0;
}

TEST(EpromMargin, LeavingOutTheFinalPulseFailsTheVerifyAtFiveVolts) {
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
    EXPECT_EQ(LastOutcome, DeviceOutcome::VerifyFailed) << Out;
    // Every programmed location reads its old value at 5 V.
    EXPECT_NE(Out.find("Verify Failed\n64 bytes differ; address, buffer, part:\n0000 00 FF\n"),
              std::string::npos)
        << Out;
    const sim::Board& B = *sim::Current().BoardAt(0x378);
    EXPECT_EQ(B.Alarms, 0U);

    // The same part with dozid's own pulses (the final one included) holds them.
    VCC(6); // program verify at 6 V reads what the unit pulses took
    A14PGM(255);
    VPP(12);
    OEData(255);
    EXPECT_EQ(B.Socketed->Cells[0x3F].Taken, 0x3F);
    EXPECT_EQ(B.Socketed->At(0x3F), 0xFF);
}
