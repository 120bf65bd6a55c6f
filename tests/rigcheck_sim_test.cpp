// rigcheck-sim as a whole program on a pseudo-terminal: the dialogue, the
// screen, the exit level, and what the simulated board saw.
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/safe.h"
#include "tests/support/sim_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string Program = PROGRAM_RIGCHECK_SIM;

// rigcheck-sim on a pseudo-terminal, its board log (of the data register's
// writes) in a scratch directory.
struct RigRun : SimPtyRun {
    explicit RigRun(const std::string& Board, const std::string& StdoutFile = "")
        : SimPtyRun(Program, Board + " log=data", {}, StdoutFile) {}
};

const char* const Prompts[] = {
    "Test VCC Is 0v And Press A Key", "Test VCC Is 5v And Press A Key",
    "Test VCC Is 6v And Press A Key", "Test VPP Is 0v And Press A Key",
    "Test VPP Is 5v And Press A Key", "Test VPP Is 12.5v And Press A Key",
};

} // namespace

TEST(RigcheckSim, PassingRunOnAHealthyBoard) {
    RigRun R("");
    struct Waiting {
        const char* Data;
        const char* Vcc;
        const char* Vpp;
    };
    const Waiting While[] = {{"20", "0", "5"}, {"00", "5", "5"}, {"40", "6", "5"},
                             {"41", "6", "0"}, {"40", "6", "5"}, {"44", "6", "12.5"}};
    std::size_t From = 0;
    for (int Step = 0; Step < 6; ++Step) {
        ASSERT_TRUE(R.Run.WaitFor(Prompts[Step], 10000, From)) << R.Run.Output();
        From = R.Run.Output().find(Prompts[Step], From) + 1;
        // The prompt waits for its key; the board holds the step's setting.
        EXPECT_FALSE(R.Run.WaitFor(Step < 5 ? Prompts[Step + 1] : "ALL PASS", 100, From));
        auto Board = R.Board();
        EXPECT_EQ(Board["data"], While[Step].Data) << Prompts[Step];
        EXPECT_EQ(Board["vcc"], While[Step].Vcc) << Prompts[Step];
        EXPECT_EQ(Board["vpp"], While[Step].Vpp) << Prompts[Step];
        R.Run.Send("x");
    }
    EXPECT_EQ(R.Run.Wait(), 0);

    const std::string& Out = R.Run.Output();
    const auto Clear = Out.find("\x1b[H\x1b[2J");
    ASSERT_NE(Clear, std::string::npos);
    EXPECT_EQ(Out.substr(0, Clear), "Waiting for programmer response\r\nProgrammer found at "
                                    "378\r\nSafe to insert/remove EPROM\r\n");
    std::string Cursor;
    const std::vector<std::string> Screen = RenderScreen(Out, &Cursor);
    const std::vector<std::string> Expected = {"Testing counter",
                                               "..........",
                                               "PASS",
                                               "",
                                               "Testing Data IO",
                                               "..........",
                                               "PASS",
                                               "",
                                               Prompts[0],
                                               "",
                                               Prompts[1],
                                               "",
                                               Prompts[2],
                                               "",
                                               Prompts[3],
                                               "",
                                               Prompts[4],
                                               "",
                                               Prompts[5],
                                               "",
                                               "ALL PASS OK",
                                               "",
                                               "",
                                               "",
                                               ""};
    EXPECT_EQ(Screen, Expected);
    EXPECT_EQ(Cursor, "@23,1");

    ExpectSafe(R.Board("end"));
    const termios Mode = R.Run.Mode();
    EXPECT_NE(Mode.c_lflag & ICANON, 0U) << "terminal left in key mode";
    EXPECT_NE(Mode.c_lflag & ECHO, 0U) << "terminal left without echo";
}

TEST(RigcheckSim, KeysTypedAheadAnswerTheNextPrompts) {
    RigRun R("");
    ASSERT_TRUE(R.Run.WaitFor("Testing counter"));
    R.Run.Send("abcdef"); // typed during the automatic tests
    EXPECT_EQ(R.Run.Wait(), 0);
    EXPECT_NE(R.Run.Output().find("ALL PASS OK"), std::string::npos);
    EXPECT_EQ(R.Run.Output().find("abcdef"), std::string::npos) << "keys were echoed";
}

TEST(RigcheckSim, BoardFaultsEndWithTheirLevel) {
    struct Case {
        std::string Board;
        int Level;
        std::vector<std::string> Screen; // first lines after the clear; empty: no clear
        std::string Before;              // text before the clear, or the whole output
        std::string ShiftClocks;         // latch loads tell where the data test stopped
    };
    const std::string Start = "Waiting for programmer response\r\nProgrammer found at 378\r\n";
    const std::string Found = Start + "Safe to insert/remove EPROM\r\n";
    const std::vector<std::string> DataFail = {"Testing counter",
                                               "..........",
                                               "PASS",
                                               "",
                                               "Testing Data IO",
                                               "Error in hardware (595/157)"};
    std::vector<Case> Cases = {
        // The overflow line changes one clock early or one clock late.
        {"overflow=16383", 4, {"Testing counter", "Error counter fail"}, Found, "18"},
        {"overflow=16385 start=16384", 4, {"Testing counter", "Error counter fail"}, Found, "18"},
        {"overflow=0",
         1,
         {},
         "Waiting for programmer response\r\nError programmer not found\r\n",
         "0"},
        {"boards=none",
         1,
         {},
         "Waiting for programmer response\r\nError programmer not found\r\n",
         ""},
        // Stuck at 1: the start-up's safe state already fails.
        {"stuck1=5", 3, {}, Start + "Error in hardware (595/157)\r\n", "9"},
        {"stuck1=0", 3, {}, Start + "Error in hardware (595/157)\r\n", "9"},
        // Multiplexer select stuck: value 1 is the first to read back wrong.
        {"mux=1", 3, DataFail, Found, "27"},
    };
    // Stuck at 0: the first sweep fails at the first value with that bit set.
    for (int Line = 0; Line < 8; ++Line) {
        const int Value = 1 << Line;
        Cases.push_back({"stuck0=" + std::to_string(Line), 3, DataFail, Found,
                         std::to_string(9 + 9 * (Value + 1))});
    }
    for (const Case& C : Cases) {
        RigRun R(C.Board);
        EXPECT_EQ(R.Run.Wait(), C.Level) << C.Board;
        const std::string& Out = R.Run.Output();
        const auto Clear = Out.find("\x1b[H\x1b[2J");
        if (C.Screen.empty()) {
            EXPECT_EQ(Clear, std::string::npos) << C.Board;
            EXPECT_EQ(Out, C.Before) << C.Board;
        } else {
            ASSERT_NE(Clear, std::string::npos) << C.Board;
            EXPECT_EQ(Out.substr(0, Clear), C.Before) << C.Board;
            std::vector<std::string> Screen = RenderScreen(Out);
            Screen.resize(C.Screen.size() + 1);
            std::vector<std::string> Expected = C.Screen;
            Expected.push_back("");
            EXPECT_EQ(Screen, Expected) << C.Board;
        }
        if (C.Level != 1) { // no board answered: nothing was driven
            auto End = R.Board("end");
            ExpectSafe(End, C.Board);
            EXPECT_EQ(End["shift"], C.ShiftClocks) << C.Board;
        }
    }
}

TEST(RigcheckSim, RedirectedOutputKeepsTheDotsOnTheTerminal) {
    TempDir Dir;
    PtyProgram Rig(Program, {}, Dir / "out.txt");
    for (const char* Prompt : Prompts) {
        (void)Prompt;
        Rig.Send("k");
    }
    EXPECT_EQ(Rig.Wait(), 0);
    EXPECT_EQ(RenderScreen(Rig.Output())[0], "....................");
    const std::string File = ReadFile(Dir / "out.txt");
    EXPECT_EQ(File.find(".."), std::string::npos) << "dots went to standard output";
    EXPECT_EQ(File.rfind("Waiting for programmer response\nProgrammer found at 378\n", 0), 0U);
    EXPECT_NE(File.find("Testing counter\n\nPASS\n\nTesting Data IO\n\nPASS\n\n"),
              std::string::npos);
    EXPECT_NE(File.find("ALL PASS OK\n\n"), std::string::npos);
}

TEST(RigcheckSim, EndedInputNeverHangs) {
    // Standard input at its end: every key wait returns at once.
    ProgramSetup Setup;
    Setup.Env = {{"BOARDSIM", ""}};
    Setup.InputFromNull = true;
    EXPECT_EQ(RunProgram(Program, Setup).Status, 0);
}

TEST(RigcheckSim, APassingRunMakesExactlyThePrescribedAccesses) {
    // A healthy board whose overflow line (the counter's bit 14) changes
    // every 16384 clocks, counter at 0 at power-up. Counter clocks (two
    // status reads, two control writes):
    const long Clocks = 16384           // probe of 0x378 up to its first change
                        + 16384 + 16384 // full probes of 0x278 and 0x3EB
                        + 16384         // the start-up's safe state, to the next change
                        + 10 * 16384    // counter test
                        + 16384;        // the shutdown's safe state
    const long Loads = 1 + 2550 + 1;    // latch loads: start-up, data test, shutdown
    // A load: 8 data-line writes, 9 two-write shift clocks, 2 data direction
    // writes, 2 select writes and 2 status reads.
    const long Reads = 2 * Clocks + 2 * Loads;
    const long Writes = 2 * Clocks + 30 * Loads + 2 * 6 // the other safe-state writes, twice
                        + 10 * 2                        // data direction per counter sweep
                        + 6 + 2;                        // six voltage steps, then VCC and VPP off
    TempDir Dir;
    ProgramSetup Setup;
    Setup.Env = {{"BOARDSIM", ""}, {"BOARDSIM_LOG", Dir / "log"}};
    Setup.InputFromNull = true;
    ASSERT_EQ(RunProgram(Program, Setup).Status, 0);
    const auto Counts = LogFields(ReadFile(Dir / "log"), "accesses");
    EXPECT_EQ(Counts.at("reads"), std::to_string(Reads));
    EXPECT_EQ(Counts.at("writes"), std::to_string(Writes));
}

TEST(RigcheckSim, BreaksLeaveTheBoardSafeAndTheTerminalRestored) {
    struct Case {
        std::string Board; // with the break the simulator raises at an access
        int Status;
        bool Found; // the board had been found when the break came
    };
    const Case Cases[] = {
        {"break=2@300000", 130, true},   // Ctrl-C during the counter test
        {"break=2@900000", 130, true},   // during the data test
        {"break=1@900000", 129, true},   // hang-up
        {"break=15@100000", 143, false}, // while the other addresses are probed
    };
    for (const Case& C : Cases) {
        RigRun R(C.Board);
        EXPECT_EQ(R.Run.Wait(), C.Status) << C.Board;
        auto End = R.Board("end");
        if (C.Found) {
            ExpectSafe(End, C.Board);
        } else {
            // The process ended at once: the board's counter was clocked
            // while it was probed, its data register never written.
            const std::string Log = ReadFile(R.Log);
            EXPECT_EQ(Log.find("\ndata "), std::string::npos) << C.Board;
            EXPECT_EQ(Log.rfind("data ", 0), std::string::npos) << C.Board;
            EXPECT_FALSE(End.empty()) << C.Board << ": the log has its end";
        }
        EXPECT_NE(R.Run.Mode().c_lflag & (ICANON | ECHO), 0U) << C.Board;
    }
}

TEST(RigcheckSim, BreaksAtAWaitingPrompt) {
    struct Case {
        int Prompt;
        const char* Keys; // typed at the terminal, or nothing for a signal
        int Signal;
        int Status;
    };
    const Case Cases[] = {
        {5, "\x03", 0, 130},   // Ctrl-C while VPP 12.5 V is being measured
        {1, "", SIGTERM, 143}, // SIGTERM at the VCC 5 V prompt
        {0, "\x03", 0, 130},   // Ctrl-C at the first prompt
    };
    for (const Case& C : Cases) {
        RigRun R("");
        for (int Step = 0; Step < C.Prompt; ++Step) {
            ASSERT_TRUE(R.Run.WaitFor(Prompts[Step]));
            R.Run.Send("k");
        }
        ASSERT_TRUE(R.Run.WaitFor(Prompts[C.Prompt]));
        if (C.Signal != 0) {
            R.Run.Signal(C.Signal);
        } else {
            R.Run.Send(C.Keys);
        }
        EXPECT_EQ(R.Run.Wait(), C.Status);
        auto End = R.Board("end");
        ExpectSafe(End);
        EXPECT_EQ(End["vcc"], "0");
        EXPECT_EQ(End["vpp"], "0");
        const termios Mode = R.Run.Mode();
        EXPECT_NE(Mode.c_lflag & ICANON, 0U);
        EXPECT_NE(Mode.c_lflag & ECHO, 0U);
        EXPECT_EQ(R.Run.Output().find("ALL PASS OK"), std::string::npos);
    }
}
