// dozid-sim programming the simulated 27C128 as a whole program: the menu on
// a pseudo-terminal from an Intel HEX file to a raw file read back from the
// part, the power order of every operation in the board's log, and breaks at
// several points of a programming run.
#include "tests/support/images.h"
#include "tests/support/menu.h"
#include "tests/support/power.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/safe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string Program = PROGRAM_DOZID_SIM;

using Fields = std::map<std::string, std::string>;

// A random image with runs of 0xFF, and its Intel HEX file with 16-bit
// addresses made by srec_cat.
std::string MakeImage(const TempDir& Dir, std::uint32_t Seed, std::size_t Programmed) {
    const std::string Image = SparseImage(Seed, 0x4000, Programmed);
    WriteFile(Dir / "image.bin", Image);
    const std::string Make = "srec_cat " + (Dir / "image.bin") + " -binary -o " +
                             (Dir / "image.hex") + " -intel -address-length=2";
    EXPECT_EQ(Shell(Make), 0);
    return Image;
}

// The port accesses at which the first and the last programming pulse began
// (the part entered program mode), from a run's log; 0 for none.
std::pair<std::uint64_t, std::uint64_t> ProgramPulses(const std::string& Log) {
    std::uint64_t First = 0;
    std::uint64_t Last = 0;
    for (const Fields& F : LogLines(Log, "mode")) {
        if (F.count("program") == 0) continue;
        const std::uint64_t At = std::stoull(F.at("access"));
        if (First == 0) First = At;
        Last = At;
    }
    return {First, Last};
}

// dozid-sim with its input from Keys, on the board BOARDSIM describes, logged to Log.
ProgramRun RunDozid(const std::string& Board, const std::string& Log, const std::string& Keys) {
    ProgramSetup Setup;
    Setup.Env = {{"BOARDSIM", Board + " log=data"}, {"BOARDSIM_LOG", Log}};
    Setup.Input = Keys;
    return RunProgram(Program, Setup);
}

} // namespace

TEST(DozidEprom, TheMenuFromAHexFileThroughThePartToARawFile) {
    TempDir Dir;
    const std::string Image = MakeImage(Dir, 7, 6000);
    PtyProgram Dozid(Program, {{"BOARDSIM", "log=data"}, {"BOARDSIM_LOG", Dir / "board.log"}});
    ASSERT_TRUE(Dozid.WaitFor(MenuPrompt));

    ASSERT_TRUE(
        MenuStep(Dozid, "6", Dir / "image.hex", "16384 Bytes read,    0 Bytes out of range"));
    ASSERT_TRUE(MenuStep(Dozid, "2", "", "Verify OK"));
    EXPECT_NE(Dozid.Output().find("EPROM Programmed\r\n"), std::string::npos);
    ASSERT_TRUE(MenuStep(Dozid, "4", "", "Verify OK"));
    ASSERT_TRUE(MenuStep(Dozid, "8", "", "\n"));
    ASSERT_TRUE(MenuStep(Dozid, "3", "", "EPROM Read"));
    ASSERT_TRUE(MenuStep(Dozid, "9", Dir / "read.bin", "File Written"));
    Dozid.Send("E");
    EXPECT_EQ(Dozid.Wait(), 0);
    EXPECT_EQ(ReadFile(Dir / "read.bin"), Image);
    ExpectPowerLog(ReadFile(Dir / "board.log"));
}

TEST(DozidEprom, EveryOperationKeepsThePowerOrder) {
    TempDir Dir;
    MakeImage(Dir, 3, 500);
    // Load, blank check, program (and verify), compare, read, blank check,
    // and a second program that finds nothing left to do.
    const std::string Keys = "6" + (Dir / "image.hex") + "\nk1k2k4k3k1k2k";
    const ProgramRun Run = RunDozid("", Dir / "board.log", Keys);
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    for (const char* Said :
         {"EPROM Blank\n", "EPROM Programmed\n", "Verify OK\n", "EPROM Read\n", "EPROM Not Blank\n",
          "The part already holds the image: nothing programmed, no VPP\n"}) {
        EXPECT_NE(Run.Out.find(Said), std::string::npos) << Said;
    }
    EXPECT_EQ(Run.Out.find("elapsed"), std::string::npos)
        << "the progress line stays off standard output";
    const std::string Log = ReadFile(Dir / "board.log");
    ExpectPowerLog(Log);
    // Every operation leaves the part unpowered before the menu returns.
    const std::vector<Fields> Modes = LogLines(Log, "mode");
    ASSERT_FALSE(Modes.empty());
    EXPECT_EQ(Modes.back().at("unpowered"), "");
}

// The menu's program option names the locations whose final pulse the cap
// cut short once its verify has passed; a compare afterwards is a compare
// and names nothing.
TEST(DozidEprom, TheMenuNamesAFinalPulseTheCapCutShortOnce) {
    TempDir Dir;
    // 00 at address 0, whose one unit pulse a late wake-up stretches to 41 ms.
    WriteFile(Dir / "zero.hex", ":0100000000FF\n:00000001FF\n");
    const ProgramRun Run = RunDozid("need=0:30000 stretch=1:40", Dir / "board.log",
                                    "6" + (Dir / "zero.hex") + "\nk2k4k");
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    const std::string Named = "Margin not given at 1 location";
    const auto First = Run.Out.find("Verify OK\n");
    ASSERT_NE(First, std::string::npos) << Run.Out;
    const auto Said = Run.Out.find(Named);
    EXPECT_GT(Said, First) << Run.Out;
    EXPECT_NE(Run.Out.find("\n0000 41.0 ms 48.0 ms 164.0 ms\n", Said), std::string::npos)
        << Run.Out;
    // The compare (option 4) passes and says nothing more of it.
    const auto Second = Run.Out.find("Verify OK\n", First + 1);
    ASSERT_NE(Second, std::string::npos) << Run.Out;
    EXPECT_EQ(Run.Out.find(Named, Second), std::string::npos) << Run.Out;
    // The part's one location is short of its margin, as the run said.
    auto End = LogFields(ReadFile(Dir / "board.log"), "end");
    EXPECT_EQ(End["data"] + " weak=" + End["weak"], "23 weak=1");
}

TEST(DozidEprom, APartThatNeverTakesAndOneNotErasedLeaveTheBoardSafe) {
    TempDir Dir;
    const std::string Image = MakeImage(Dir, 9, 200);
    const std::size_t Last = Image.find_last_not_of('\xFF');
    char Dead[16];
    std::snprintf(Dead, sizeof Dead, "%04zX", Last);
    std::string Erased(0x4000, '\xFF');
    Erased[Last] = '\0';
    WriteFile(Dir / "used.bin", Erased);
    const std::string Keys = "6" + (Dir / "image.hex") + "\nk2k";
    struct Case {
        std::string Board;
        std::string Says;
    };
    const Case Cases[] = {
        {std::string("dead=") + Dead, std::string("Program Failed At ") + Dead + "\n"},
        {"contents=" + (Dir / "used.bin"), "EPROM Not Erased\n"},
    };
    for (const Case& C : Cases) {
        std::remove((Dir / "board.log").c_str());
        const ProgramRun Run = RunDozid(C.Board, Dir / "board.log", Keys);
        EXPECT_EQ(Run.Status, 0) << Run.Err;
        EXPECT_NE(Run.Out.find(C.Says), std::string::npos) << Run.Out;
        EXPECT_NE(Run.Out.find("Verify Failed\n"), std::string::npos);
        ExpectPowerLog(ReadFile(Dir / "board.log"));
    }
}

TEST(DozidEprom, BreaksDuringProgrammingLeaveTheBoardSafe) {
    TempDir Dir;
    MakeImage(Dir, 13, 300);
    const std::string Keys = "6" + (Dir / "image.hex") + "\nk2k";
    // Where programming runs, in port accesses, from an unbroken run.
    const ProgramRun Whole = RunDozid("", Dir / "whole.log", Keys);
    ASSERT_EQ(Whole.Status, 0);
    const auto [First, Last] = ProgramPulses(ReadFile(Dir / "whole.log"));
    ASSERT_LT(First, Last);
    // Ctrl-C at three places, each at eight successive accesses: every phase
    // of a pulse (latch load, /PGM low, /PGM high, verify); the other breaks
    // at one.
    struct Case {
        int Signal;
        std::vector<std::uint64_t> Places;
    };
    const Case Cases[] = {{SIGINT, {First, (First + Last) / 2, Last - 20}},
                          {SIGTERM, {First + (Last - First) / 3}},
                          {SIGHUP, {First + (Last - First) / 3}}};
    for (const auto& [Signal, Places] : Cases) {
        for (const std::uint64_t Place : Places) {
            for (std::uint64_t Offset = 0; Offset < 8; ++Offset) {
                const std::string Break =
                    "break=" + std::to_string(Signal) + "@" + std::to_string(Place + Offset);
                std::remove((Dir / "board.log").c_str());
                const ProgramRun Run = RunDozid(Break, Dir / "board.log", Keys);
                EXPECT_EQ(Run.Status, 128 + Signal) << Break;
                EXPECT_EQ(Run.Out.find("EPROM Programmed"), std::string::npos) << Break;
                SCOPED_TRACE(Break);
                const std::string Log = ReadFile(Dir / "board.log");
                ExpectPowerLog(Log);
                // VPP was at 12.5 V when the break came, and fell no later than VCC.
                const std::vector<Fields> Changes = LogLines(Log, "data");
                std::size_t VppOff = 0;
                std::size_t VccOff = 0;
                for (std::size_t I = 1; I < Changes.size(); ++I) {
                    if (Changes[I - 1].at("vpp") == "12.5" && Changes[I].at("vpp") != "12.5")
                        VppOff = I;
                    if (Changes[I - 1].at("vcc") != "0" && Changes[I].at("vcc") == "0") VccOff = I;
                }
                EXPECT_NE(VppOff, 0U);
                EXPECT_LE(VppOff, VccOff);
            }
        }
    }
}

TEST(DozidEprom, AProgressLineOnTheTerminalNeverOnStandardOutput) {
    // Waits at real pace: 120 locations of 3 ms need, 15 ms each, take 1.8 s.
    TempDir Dir;
    MakeImage(Dir, 17, 120);
    const std::string Stdout = Dir / "stdout.txt";
    PtyProgram Dozid(Program, {{"BOARDSIM", "pace=100 need=3000"}}, Stdout);
    // Standard output goes to the file: wait there for the Nth showing of Text.
    auto Shown = [&](const std::string& Text, std::size_t Times) {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < Deadline) {
            const std::string Out = ReadFile(Stdout);
            std::size_t Found = 0;
            for (auto At = Out.find(Text); At != std::string::npos; At = Out.find(Text, At + 1)) {
                ++Found;
            }
            if (Found >= Times) return true;
            Dozid.WaitFor("\x01", 20); // keeps the terminal read meanwhile
        }
        return false;
    };
    ASSERT_TRUE(Shown(MenuPrompt, 1));
    Dozid.Send("6");
    ASSERT_TRUE(Dozid.SendLine(Dir / "image.hex"));
    ASSERT_TRUE(Shown("Bytes out of range", 1));
    Dozid.Send("k");
    ASSERT_TRUE(Shown(MenuPrompt, 2));
    Dozid.Send("2");
    ASSERT_TRUE(Shown("Verify OK", 1));
    Dozid.Send("k");
    ASSERT_TRUE(Shown(MenuPrompt, 3));
    Dozid.Send("E");
    EXPECT_EQ(Dozid.Wait(60000), 0);
    const std::string& Screen = Dozid.Output();
    // "Programming  NN%  M:SS elapsed  M:SS left", rewritten in place and
    // blanked before the result.
    const std::size_t First = Screen.find("\rProgramming ");
    ASSERT_NE(First, std::string::npos) << Screen;
    const std::size_t LineEnd = Screen.find_first_of("\r\n", First + 1);
    const std::string Line = Screen.substr(First + 1, LineEnd - First - 1);
    EXPECT_NE(Line.find("% "), std::string::npos) << Line;
    EXPECT_NE(Line.find(" elapsed "), std::string::npos) << Line;
    EXPECT_NE(Line.find(" left"), std::string::npos) << Line;
    const std::size_t Last = Screen.rfind("\rProgramming ");
    EXPECT_NE(Screen.find("\r" + std::string(Line.size(), ' ') + "\r", Last), std::string::npos)
        << "the line is cleared";
    const std::string Out = ReadFile(Stdout);
    EXPECT_NE(Out.find("EPROM Programmed\n"), std::string::npos);
    EXPECT_EQ(Out.find("elapsed"), std::string::npos);
}

// Ctrl-Z in the middle of a programming pulse waits until the pulse has
// ended: the board is held safe only with /PGM high again, and when the job
// goes on the part is never put back half-way through a pulse (VCC, VPP and
// /PGM low all at once). The run then programs and verifies the part.
TEST(DozidEprom, AStopDuringAPulseWaitsForItsEnd) {
    TempDir Dir;
    MakeImage(Dir, 17, 40);
    const ProgramRun Whole = RunDozid("", Dir / "whole.log", "6" + (Dir / "image.hex") + "\nk2k");
    ASSERT_EQ(Whole.Status, 0);
    // The access at which the first pulse began.
    const std::uint64_t PulseAt = ProgramPulses(ReadFile(Dir / "whole.log")).first;
    ASSERT_NE(PulseAt, 0U);
    // The same keys on a pseudo-terminal, with the stop at the accesses
    // around the end of that pulse.
    for (std::uint64_t Offset = 0; Offset < 4; ++Offset) {
        const std::string Stop =
            "break=" + std::to_string(SIGTSTP) + "@" + std::to_string(PulseAt + Offset);
        SCOPED_TRACE(Stop);
        std::remove((Dir / "board.log").c_str());
        PtyProgram Dozid(Program,
                         {{"BOARDSIM", Stop + " log=data"}, {"BOARDSIM_LOG", Dir / "board.log"}});
        ASSERT_TRUE(Dozid.WaitFor(MenuPrompt));
        ASSERT_TRUE(MenuStep(Dozid, "6", Dir / "image.hex", "Bytes out of range"));
        Dozid.Send("2");
        ASSERT_TRUE(Dozid.WaitStopped());
        const std::vector<Fields> Held = LogLines(ReadFile(Dir / "board.log"), "data");
        ASSERT_GE(Held.size(), 2U);
        EXPECT_EQ(Held.back().at("data"), "23");
        // The hold takes VPP off first: its last change with VPP at 12.5 V
        // shows where the hold began.
        auto Before = std::find_if(Held.rbegin(), Held.rend(),
                                   [](const Fields& F) { return F.at("vpp") == "12.5"; });
        ASSERT_NE(Before, Held.rend());
        EXPECT_EQ(Before->at("a14pgm"), "1") << "held in the middle of a pulse";
        Dozid.Signal(SIGCONT);
        ASSERT_TRUE(Dozid.WaitFor("Verify OK"));
        Dozid.Send("kE");
        EXPECT_EQ(Dozid.Wait(), 0);
        ExpectPowerLog(ReadFile(Dir / "board.log"));
    }
}

// Ended while stopped in the middle of a location (a shell's 'kill %1' sends
// SIGTERM, then SIGCONT) that took its byte with its first unit pulse: the
// location still gets the final pulse it is owed, with the supplies back and
// settled first, and only then does the run end, the board safe and no
// location short of its margin.
TEST(DozidEprom, TerminatedWhileStoppedInsideALocation) {
    TempDir Dir;
    MakeImage(Dir, 17, 40);
    const std::string OnePulse = "need=1000";
    const ProgramRun Whole =
        RunDozid(OnePulse, Dir / "whole.log", "6" + (Dir / "image.hex") + "\nk2k");
    ASSERT_EQ(Whole.Status, 0);
    const std::uint64_t PulseAt = ProgramPulses(ReadFile(Dir / "whole.log")).first;
    ASSERT_NE(PulseAt, 0U);
    // The stop comes during the first unit pulse and is acted on once its
    // verify has found the byte.
    const std::string Stop =
        OnePulse + " break=" + std::to_string(SIGTSTP) + "@" + std::to_string(PulseAt + 1);
    PtyProgram Dozid(Program, {{"BOARDSIM", Stop}, {"BOARDSIM_LOG", Dir / "board.log"}});
    ASSERT_TRUE(Dozid.WaitFor(MenuPrompt));
    ASSERT_TRUE(MenuStep(Dozid, "6", Dir / "image.hex", "Bytes out of range"));
    Dozid.Send("2");
    ASSERT_TRUE(Dozid.WaitStopped());
    Dozid.Signal(SIGTERM);
    Dozid.Signal(SIGCONT);
    EXPECT_EQ(Dozid.Wait(), 128 + SIGTERM);
    const std::string Log = ReadFile(Dir / "board.log");
    ExpectPowerLog(Log);
    // The unit pulse before the stop and the final pulse after it.
    std::size_t Pulses = 0;
    for (const Fields& F : LogLines(Log, "mode")) Pulses += F.count("program");
    EXPECT_EQ(Pulses, 2U);
}

// The verify the menu runs after every programming says what it follows: a
// part the board cannot program was not programmed, so the verify only
// compares it with the buffer; a programming that failed its check at
// VCC 6 V is not followed by a plain "Verify OK".
TEST(DozidEprom, TheMenusVerifyAfterProgrammingSaysWhatItFollows) {
    TempDir Dir;
    std::string Image(0x4000, '\xFF');
    Image[0x1234] = '\x5A';
    WriteFile(Dir / "image.bin", Image);
    const struct {
        const char* Part;
        const char* Board;
        std::vector<std::string> Said; // in this order
    } Cases[] = {
        {"2764",
         "part=2764",
         {"The 2764 cannot be programmed on this board: ",
          "\nNothing was programmed: this only compares the part with the buffer\n",
          "\nVerify Failed\n"}},
        {"27C128",
         "fade6=1234:FF",
         {"\nEPROM Programmed\n", "\nVerify Failed at VCC 6 V\n",
          "\nVerify OK at VCC 5 V only: the part failed the check at VCC 6 V above\n"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Part);
        ProgramSetup Setup;
        Setup.Args = {"-p", C.Part};
        Setup.Env = {{"BOARDSIM", C.Board}};
        Setup.Input = "7" + (Dir / "image.bin") + "\nk2kE";
        const ProgramRun Run = RunProgram(Program, Setup);
        EXPECT_EQ(Run.Status, 0) << Run.Out;
        std::size_t At = 0;
        for (const std::string& Said : C.Said) {
            At = Run.Out.find(Said, At);
            ASSERT_NE(At, std::string::npos) << Said << "\n" << Run.Out;
        }
        EXPECT_EQ(Run.Out.find("\nVerify OK\n"), std::string::npos) << Run.Out;
    }
}
