// The core on a fresh simulated bench for every test: latch and multiplexer,
// counter, the search for the board, the safe state and every shutdown.
#include "DOZID/dozid.h"
#include "sim/bench.h"
#include "tests/support/child.h"
#include "tests/support/safe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

sim::Bench& Fresh(const sim::Setup& Config = sim::Setup{}) {
    sim::Reset(Config);
    return sim::Current();
}

sim::Setup Boards(std::vector<std::uint16_t> At) {
    sim::Setup Config;
    Config.Boards = std::move(At);
    return Config;
}

// Registers and clocks of the board at 0x378, printed when the child ends.
std::uint64_t ShiftMark = 0;
void PrintBoardAtExit() {
    const sim::PortSlot* Slot = sim::Current().SlotAt(BaseAddress);
    const sim::Board* B = sim::Current().BoardAt(BaseAddress);
    std::printf("\n[end base=%X data=%02X control=%02X shift=%llu alarms=%llu]\n", BaseAddress,
                Slot->DataRegister, Slot->ControlRegister,
                static_cast<unsigned long long>(B != nullptr ? B->ShiftClocks - ShiftMark : 0),
                static_cast<unsigned long long>(B != nullptr ? B->Alarms : 0));
}

} // namespace

TEST(Latch, EveryByteLoadsAndReadsBack) {
    Fresh();
    BaseAddress = 0x378;
    DDataPort = 0x23;
    DControlPort = 0x04;
    SetData(0);
    const std::uint64_t Before = sim::Current().BoardAt(0x378)->ShiftClocks;
    for (int Byte = 0; Byte < 256; ++Byte) {
        SetData(static_cast<std::uint8_t>(Byte)); // ends the process on a mismatch
        EXPECT_EQ(ReadData(), Byte);
        EXPECT_EQ(sim::Current().BoardAt(0x378)->DataLines(), Byte);
    }
    EXPECT_EQ(sim::Current().BoardAt(0x378)->ShiftClocks - Before, 9U * 256);
}

TEST(Latch, VerifyReadsTheDeviceInTheSocket) {
    sim::Setup Config;
    Config.Faults.Socket = 0x5A;
    Fresh(Config);
    BaseAddress = 0x378;
    DDataPort = 0x23;
    DControlPort = 0x04;
    SetData(0xA5);
    EXPECT_EQ(Verify(0x5A), 255);
    EXPECT_EQ(Verify(0xA5), 0);
    EXPECT_FALSE(sim::Current().BoardAt(0x378)->LatchDrives());
}

TEST(Counter, ResetAfterOneClockOrAfterAFullSweep) {
    struct Case {
        std::uint32_t Period, Start;
        std::int16_t Result;
        std::uint64_t Clocks;
    };
    const Case Cases[] = {
        {8192, 8191, 0, 1},   // changes on the first clock
        {16384, 0, 0, 16384}, // changes on the last clock allowed
        {16385, 0, 255, 16384},
        {0, 0, 255, 16384}, // never changes
    };
    for (const Case& C : Cases) {
        sim::Setup Config;
        Config.Faults.OverflowPeriod = C.Period;
        Config.Faults.CounterStart = C.Start;
        Fresh(Config);
        BaseAddress = 0x378;
        DControlPort = 0;
        EXPECT_EQ(ResetCounter(), C.Result) << C.Period;
        EXPECT_EQ(sim::Current().BoardAt(0x378)->CounterClocks, C.Clocks) << C.Period;
    }
}

TEST(Init, TheLastAddressThatAnswersWins) {
    struct Case {
        std::vector<std::uint16_t> Boards;
        std::string Digits;
    };
    const Case Cases[] = {{{0x378}, "378"}, {{0x378, 0x278}, "278"}, {{0x3EB}, "3EB"}};
    for (const Case& C : Cases) {
        Fresh(Boards(C.Boards));
        const ChildResult Run = RunInChild([&] {
            Init();
            std::printf("[base=%X]", BaseAddress);
            std::fflush(stdout);
            std::_Exit(0);
        });
        EXPECT_EQ(Run.Status, 0);
        EXPECT_EQ(Run.Output, "Waiting for programmer response\nProgrammer found at " + C.Digits +
                                  "\nSafe to insert/remove EPROM\n[base=" + C.Digits + "]");
    }
    // In-process, to look at the probes: every candidate gets its full sweep.
    Fresh(Boards({0x378})).Tracing = true;
    std::fflush(stdout);
    Init();
    EXPECT_EQ(BaseAddress, 0x378);
    std::size_t Probes278 = 0;
    std::size_t Probes3EB = 0;
    for (const sim::Access& A : sim::Current().Trace) {
        if (!A.Write && A.Address == 0x279) ++Probes278;
        if (!A.Write && A.Address == 0x3EC) ++Probes3EB;
    }
    EXPECT_EQ(Probes278, 2U * 16384);
    EXPECT_EQ(Probes3EB, 2U * 16384);
    EXPECT_EQ(EPROM[0], 0xFF);
    EXPECT_EQ(EPROM[1], 0xFF);
    ExpectSafe(*sim::Current().SlotAt(0x378));
}

TEST(Init, NoBoardEndsWithLevelOneAndNoLatchError) {
    Fresh(Boards({}));
    const ChildResult Run = RunInChild([] {
        std::atexit(PrintBoardAtExit);
        Init();
    });
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Run.Output, "Waiting for programmer response\nError programmer not found\n"
                          "\n[end base=3EB data=00 control=00 shift=0 alarms=0]\n");
}

TEST(Exit, EveryLevelLeavesTheBoardSafe) {
    for (std::int16_t Level = 0; Level <= 4; ++Level) {
        Fresh();
        const ChildResult Run = RunInChild([Level] {
            Init();
            VCC(6);
            VPP(12);
            CEPGM(255);
            A14PGM(255);
            OEEpromA15(255);
            DataDirection(255);
            ShiftMark = sim::Current().BoardAt(0x378)->ShiftClocks;
            std::atexit(PrintBoardAtExit);
            Exit(Level);
        });
        EXPECT_EQ(Run.Status, Level);
        // Level 3 follows a failed read-back, so it does not load the latch again.
        const std::string End = std::string("[end base=378 data=23 control=04 shift=") +
                                (Level == 3 ? "0" : "9") + " alarms=0]";
        EXPECT_NE(Run.Output.find(End), std::string::npos) << Level << ": " << Run.Output;
        EXPECT_EQ(Run.Output.find("Error in hardware"), std::string::npos);
    }
}

TEST(Exit, AFailedReadBackTurnsAnyLevelIntoThree) {
    Fresh();
    const ChildResult Run = RunInChild([] {
        Init();
        sim::Current().BoardAt(0x378)->Faults.StuckHigh = 0x01;
        std::atexit(PrintBoardAtExit);
        Exit(4);
    });
    EXPECT_EQ(Run.Status, 3);
    EXPECT_NE(Run.Output.find("Safe to insert/remove EPROM\nError in hardware (595/157)\n\n[end "
                              "base=378 data=23 control=04"),
              std::string::npos)
        << Run.Output;
}

TEST(ClearPins, SafeStateFromAnyState) {
    Fresh();
    const ChildResult Run = RunInChild([] {
        Init();
        VCC(6);
        VPP(12);
        CEPGM(255);
        DataDirection(255);
        ClearPins();
        PrintBoardAtExit();
        const sim::Board* B = sim::Current().BoardAt(0x378);
        std::printf("[vcc=%s vpp=%s latch=%d socket=%d%d%d]", sim::VoltsName(B->Vcc()),
                    sim::VoltsName(B->Vpp()), B->LatchDrives() ? 1 : 0, B->OEEpromA15() ? 1 : 0,
                    B->A14PGM() ? 1 : 0, B->CEPGM() ? 1 : 0);
        std::fflush(stdout);
        std::_Exit(0);
    });
    EXPECT_NE(Run.Output.find("data=23 control=04"), std::string::npos) << Run.Output;
    EXPECT_NE(Run.Output.find("[vcc=0 vpp=0 latch=0 socket=000]"), std::string::npos);
}
