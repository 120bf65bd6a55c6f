// The operator menu on a fresh simulated bench, with rigcheck's hooks.
#include "DOZID/dozid.h"
#include "sim/bench.h"
#include "tests/support/child.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Runs Body in a child whose standard input has ended; its output back.
ChildResult WithEndedInput(const std::function<void()>& Body) {
    // Resets the simulated bench to a default Setup before the child starts, so each run begins on
    // a fresh bench.
    sim::Reset(sim::Setup{});
    return RunInChild([&] {
        // Standard input becomes /dev/null, so any prompt the body reaches meets end of input at
        // once instead of waiting.
        const int Null = open("/dev/null", O_RDONLY);
        dup2(Null, STDIN_FILENO);
        Init();
        // The marker follows Init, so AfterStart can drop whatever Init writes.
        std::printf("[started]\n");
        Body();
        std::fflush(stdout);
        // _Exit skips stdio's flushing at exit, so the fflush above is what gets the output back
        // to the parent.
        std::_Exit(0);
    });
}

std::string AfterStart(const ChildResult& Run) {
    const auto Start = Run.Output.find("[started]\n");
    // 10 is the length of "[started]\n"; without the marker the whole output is returned, so a
    // comparison fails visibly.
    return Start == std::string::npos ? Run.Output : Run.Output.substr(Start + 10);
}

} // namespace

TEST(PrintMenu, SixteenLinesAndASafeSocket) {
    const ChildResult Run = WithEndedInput([] {
        VCC(6);
        VPP(12);
        CEPGM(255);
        DataDirection(255);
        PrintMenu();
        // The port registers are read after PrintMenu, to see the socket state it leaves.
        const sim::PortSlot* Slot = sim::Current().SlotAt(0x378);
        std::printf("[data=%02X control=%02X]", Slot->DataRegister, Slot->ControlRegister);
    });
    EXPECT_EQ(AfterStart(Run), "27C128 Fast. Make sure VPP switch in up posistion\n"
                               "\n"
                               " 1.BlankCheck\n"
                               " 2.Program EPROM From Memory\n"
                               " 3.Read EPROM to Memory\n"
                               " 4.Compare EPROM with Memory\n"
                               " 5.Read S19 Record From Disk\n"
                               " 6.Read Intel Hex Record From Disk\n"
                               " 7.Read RAW Data From Disk\n"
                               " 8.Clear Memory\n"
                               " 9.Write Raw Data to Disk\n"
                               " E.Exit\n"
                               "\n"
                               "Safe to insert/remove EPROM\n"
                               "\n"
                               "Enter Option (0-9,E) ->\n"
                               "[data=23 control=04]");
}

TEST(PrintMenu, ABoardThatFailsTheReadBackEndsBeforeThePrompt) {
    sim::Reset(sim::Setup{});
    const ChildResult Run = RunInChild([] {
        Init();
        // The stuck bit is set only after Init, so PrintMenu is the first to meet the fault.
        sim::Current().BoardAt(0x378)->Faults.StuckHigh = 0x80;
        std::printf("[started]\n");
        PrintMenu();
    });
    // The body never calls _Exit, so this status 3 is the one the menu code exits with.
    EXPECT_EQ(Run.Status, 3);
    const std::string Out = AfterStart(Run);
    EXPECT_NE(Out.find(" E.Exit\n\nError in hardware (595/157)\n"), std::string::npos) << Out;
    EXPECT_EQ(Out.find("Enter Option"), std::string::npos);
}

TEST(DoMenu, OptionsAndTheirActions) {
    struct Case {
        std::int16_t Option;
        std::string Output;
    };
    // 0x30 is '0', 0x2F and 0x3A sit just outside '0' to '9', and 1, -1 and 0x131 are not option
    // characters; each of these prints only a newline.
    const Case Cases[] = {
        {0x30, "\n"},
        {'E', "\n"},
        {'e', "\n"},
        {0x2F, "\n"},
        {0x3A, "\n"},
        {1, "\n"},
        {-1, "\n"},
        {0x131, "\n"}, // not '1': the whole value counts
        {'1', "\nNot Used\n"},
        {'2', "\nNot Used\nNot Used\n"}, // program, then compare
        {'3', "\nNot Used\n"},
        {'4', "\nNot Used\n"},
        {'5', "\n\nPlease Enter File Name ->Cant Find File\n"},
        {'6', "\n\nPlease Enter File Name ->Cant Find File\n"},
        {'7', "\n\nPlease Enter File Name ->Cant Find File\n"},
        {'8', "\n[FF FF]"},
        {'9', "\n\nPlease Enter File Name ->File Name Not Valid\n"},
    };
    for (const Case& C : Cases) {
        const ChildResult Run = WithEndedInput([&] {
            // Bytes other than FF, so option 8 visibly clears them to FF.
            EPROM[0] = 0x12;
            EPROM[1] = 0x34;
            DoMenu(C.Option);
            if (C.Option == '8') std::printf("[%02X %02X]", EPROM[0], EPROM[1]);
        });
        EXPECT_EQ(AfterStart(Run), C.Output) << C.Option;
    }
}

TEST(BackSpace, OneBackspacePerCount) {
    // A count of zero or below prints no backspace.
    for (const auto& [Total, Output] :
         {std::pair<std::int16_t, std::string>{3, "\b\b\b"}, {0, ""}, {-5, ""}, {1, "\b"}}) {
        testing::internal::CaptureStdout();
        BackSpace(Total);
        // Flushed before the capture ends, so buffered printf output is included.
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), Output) << Total;
    }
}
