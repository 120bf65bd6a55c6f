// dozid-sim and the VPP switch: no VPP while the switch's position is
// unproven. Each run keeps the position it remembers in a folder of its own
// (XDG_STATE_HOME), starting empty or with what the case puts there; the
// board's log tells whether VPP ever rose. And every message reaches a pipe
// before the voltage it speaks of.
#include "tests/support/files.h"
#include "tests/support/images.h"
#include "tests/support/menu.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/safe.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string Program = PROGRAM_DOZID_SIM;

using Fields = std::map<std::string, std::string>;

// Whether the board's log shows VPP at 12.5 V at any moment.
bool VppRose(const std::string& Log) {
    for (const Fields& F : LogLines(Log, "data")) {
        if (F.at("vpp") == "12.5") return true;
    }
    return false;
}

// The word remembered in State's folder; nothing when there is no file.
std::optional<std::string> Remembered(const TempDir& State) {
    struct stat Info {};
    if (stat((State / "dozid/switch").c_str(), &Info) != 0) return std::nullopt;
    return ReadFile(State / "dozid/switch");
}

struct Bench {
    TempDir Dir;
    TempDir State;
    Bench() { WriteFile(Dir / "image.bin", SparseImage(7, 0x4000, 40)); }
    // A run of dozid-sim on Board, the part kept in Part (in Dir).
    ProgramRun Run(const std::string& Board, const std::string& Part,
                   const std::vector<std::string>& Args) {
        ProgramSetup Setup;
        Setup.Args = Args;
        Setup.Env = {{"BOARDSIM", Board + " log=data"},
                     {"BOARDSIM_LOG", Dir / "board.log"},
                     {"BOARDSIM_PART", Dir / Part},
                     {"XDG_STATE_HOME", State.Path()}};
        Setup.Dir = Dir.Path();
        Setup.InputFromNull = true;
        std::remove((Dir / "board.log").c_str());
        return RunProgram(Program, Setup);
    }
    std::string Log() const { return ReadFile(Dir / "board.log"); }
};

struct SwitchCase {
    const char* Name;
    const char* Board;                 // BOARDSIM
    std::optional<std::string> Before; // the state file's text; nothing: no file
    std::vector<std::string> Args;     // after -w image.bin
    int Status;
    bool Vpp;                         // VPP rose to 12.5 V
    std::vector<std::string> Said;    // on standard error
    std::optional<std::string> After; // the state file's text after the run
};

void PrintTo(const SwitchCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class SwitchGate : public ::testing::TestWithParam<SwitchCase> {};

// Programming a blank 27C128, which no read can show the switch of.
TEST_P(SwitchGate, ProgramsOnlyWithTheSwitchProvenOrConfirmed) {
    const SwitchCase& Case = GetParam();
    Bench B;
    if (Case.Before) {
        ASSERT_EQ(mkdir((B.State / "dozid").c_str(), 0700), 0);
        WriteFile(B.State / "dozid/switch", *Case.Before);
    }
    std::vector<std::string> Args = {"-w", "image.bin"};
    Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
    const ProgramRun Run = B.Run(Case.Board, "part.bin", Args);
    EXPECT_EQ(Run.Status, Case.Status) << Run.Err;
    for (const std::string& Text : Case.Said) {
        EXPECT_NE(Run.Err.find(Text), std::string::npos) << Text << " in\n" << Run.Err;
    }
    EXPECT_EQ(Remembered(B.State), Case.After);
    if (Case.Status == 64) {
        // Refused before the port is touched: the board never saw a write.
        EXPECT_TRUE(B.Log().empty()) << B.Log();
        return;
    }
    const std::string Log = B.Log();
    EXPECT_EQ(VppRose(Log), Case.Vpp);
    EXPECT_TRUE(LogLines(Log, "alarm").empty()) << "the board raised an alarm";
    ExpectSafe(LogFields(Log, "end"), Case.Name);
}

const std::string Erased = "the part reads erased, so no read can show the switch";

INSTANTIATE_TEST_SUITE_P(
    DozidSwitch, SwitchGate,
    ::testing::Values(
        // The switch down after a 27512, a blank 27C128 in the socket: 12.5 V
        // would reach its /OE. Refused before any VPP, naming what to do.
        SwitchCase{"DownNothingRemembered",
                   "part=27C128 switch=down",
                   std::nullopt,
                   {},
                   11,
                   false,
                   {"needs the VPP switch up (VPP on pin 1)", "12.5 V would reach pin 22", Erased,
                    "no position is remembered", "give --switch up"},
                   std::nullopt},
        SwitchCase{"DownRememberedDown",
                   "part=27C128 switch=down",
                   "down\n",
                   {},
                   11,
                   false,
                   {Erased, "it was last known down", "--switch up"},
                   "down\n"},
        // Up on the board, but nothing shows it: refused all the same.
        SwitchCase{"UpNothingRemembered",
                   "part=27C128",
                   std::nullopt,
                   {},
                   11,
                   false,
                   {Erased, "--switch up"},
                   std::nullopt},
        SwitchCase{"UpGarbageRemembered",
                   "part=27C128",
                   "sideways\n",
                   {},
                   11,
                   false,
                   {"no position is remembered"},
                   "sideways\n"},
        // The operator's word: programmed, and remembered for the next runs.
        SwitchCase{"UpConfirmed",
                   "part=27C128",
                   std::nullopt,
                   {"--switch", "up"},
                   0,
                   true,
                   {"EPROM Programmed", "Verify OK"},
                   "up\n"},
        SwitchCase{"UpConfirmedOverDown",
                   "part=27C128",
                   "down\n",
                   {"--switch", "up"},
                   0,
                   true,
                   {"Verify OK"},
                   "up\n"},
        SwitchCase{"UpRemembered", "part=27C128", "up\n", {}, 0, true, {"Verify OK"}, "up\n"},
        // The other position than the part's: a usage error, the port untouched.
        SwitchCase{"WrongWayConfirmed",
                   "part=27C128 switch=down",
                   std::nullopt,
                   {"--switch", "down"},
                   64,
                   false,
                   {"'--switch down': the 27C128 needs the VPP switch up (VPP on pin 1)"},
                   std::nullopt},
        SwitchCase{"NeitherWay",
                   "part=27C128",
                   std::nullopt,
                   {"--switch", "left"},
                   64,
                   false,
                   {"takes up or down"},
                   std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A 27512 read with the switch down proves it down: the next blank 27C128
// is refused until the operator says the switch is up again; a 27C128 read
// of a programmed part proves it up. Reads of erased parts change nothing.
TEST(DozidSwitch, ReadsRememberWhatTheyProve) {
    Bench B;
    ASSERT_EQ(mkdir((B.State / "dozid").c_str(), 0700), 0);
    WriteFile(B.State / "dozid/switch", "up\n");

    // An erased 27512 proves nothing.
    ProgramRun Run = B.Run("part=27512 switch=down", "erased512.bin", {"-p", "27512", "-b"});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Remembered(B.State), "up\n");

    WriteFile(B.Dir / "part512.bin", NoiseImage(3, 0x10000));
    Run = B.Run("part=27512 switch=down", "part512.bin", {"-p", "27512", "-r", "back.bin"});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Remembered(B.State), "down\n");

    // A blank 27C128 next, the switch set up again: refused, no VPP.
    Run = B.Run("part=27C128", "part.bin", {"-w", "image.bin"});
    EXPECT_EQ(Run.Status, 11) << Run.Err;
    EXPECT_NE(Run.Err.find("it was last known down"), std::string::npos) << Run.Err;
    EXPECT_FALSE(VppRose(B.Log()));

    // A programmed 27C128 read with the switch up proves it up.
    WriteFile(B.Dir / "part128.bin", RandomImage(5));
    Run = B.Run("part=27C128", "part128.bin", {"-r", "back.bin"});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Remembered(B.State), "up\n");
    Run = B.Run("part=27C128", "part.bin", {"-w", "image.bin"});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_TRUE(VppRose(B.Log()));
}

// A state folder that cannot be written: said once, and the run goes on.
TEST(DozidSwitch, AnUnwritableStateIsAWarningOnly) {
    Bench B;
    WriteFile(B.State / "dozid", "a file where the folder would be");
    const ProgramRun Run = B.Run("part=27C128", "part.bin", {"-w", "image.bin", "--switch", "up"});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_NE(Run.Err.find("Warning: cannot remember the VPP switch position"), std::string::npos)
        << Run.Err;
    EXPECT_TRUE(VppRose(B.Log()));
}

// The menu asks, before any VPP: any key but Y does nothing (and leaves the
// verify out); Y programs, and is remembered.
TEST(DozidSwitch, TheMenuAsks) {
    Bench B;
    PtyProgram Dozid(Program, {{"BOARDSIM", "part=27C128 log=data"},
                               {"BOARDSIM_LOG", B.Dir / "board.log"},
                               {"BOARDSIM_PART", B.Dir / "part.bin"},
                               {"XDG_STATE_HOME", B.State.Path()}});
    ASSERT_TRUE(Dozid.WaitFor(MenuPrompt));
    ASSERT_TRUE(MenuStep(Dozid, "7", B.Dir / "image.bin", "16384 Bytes read"));
    const std::string Question = "Is the VPP switch up (VPP on pin 1)? Y: program";
    std::size_t Mark = Dozid.Output().size();
    Dozid.Send("2");
    ASSERT_TRUE(Dozid.WaitFor(Question, 20000, Mark)) << Dozid.Output().substr(Mark);
    EXPECT_NE(Dozid.Output().find(Erased, Mark), std::string::npos);
    ASSERT_TRUE(MenuStep(Dozid, "n", "", "Nothing done: no VPP"));
    EXPECT_EQ(Dozid.Output().find("Verify", Mark), std::string::npos) << "no verify after a no";
    EXPECT_EQ(Remembered(B.State), std::nullopt);
    EXPECT_FALSE(VppRose(ReadFile(B.Dir / "board.log")));

    Mark = Dozid.Output().size();
    Dozid.Send("2");
    ASSERT_TRUE(Dozid.WaitFor(Question, 20000, Mark));
    ASSERT_TRUE(MenuStep(Dozid, "y", "", "Verify OK"));
    EXPECT_NE(Dozid.Output().find("VPP switch up confirmed", Mark), std::string::npos);
    EXPECT_EQ(Remembered(B.State), "up\n");

    // Asked once: the next program goes on.
    Mark = Dozid.Output().size();
    ASSERT_TRUE(MenuStep(Dozid, "2", "", "Verify OK"));
    EXPECT_EQ(Dozid.Output().find(Question, Mark), std::string::npos);
    Dozid.Send("E");
    EXPECT_EQ(Dozid.Wait(), 0);
    EXPECT_TRUE(VppRose(ReadFile(B.Dir / "board.log")));
    ExpectSafe(LogFields(ReadFile(B.Dir / "board.log"), "end"));
}

// Messages as they happen: with standard error a pipe, the run killed
// outright just before VPP first rises has already written every line it
// writes before VPP: the reminder, and the 27C256's warning of its levels.
TEST(DozidSwitch, MessagesReachAPipeBeforeTheVoltage) {
    Bench B;
    WriteFile(B.Dir / "image.bin", SparseImage(9, 0x8000, 40));
    const std::vector<std::string> Args = {"-p", "27C256", "-w", "image.bin", "--switch", "up"};
    ProgramRun Run = B.Run("part=27C256", "part.bin", Args);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    std::string Access;
    for (const Fields& F : LogLines(B.Log(), "data")) {
        if (F.at("vpp") == "12.5") {
            Access = F.at("access");
            break;
        }
    }
    ASSERT_FALSE(Access.empty());
    // What the whole run said before its result is what came before VPP.
    const std::size_t Result = Run.Err.find("EPROM Programmed");
    ASSERT_NE(Result, std::string::npos) << Run.Err;
    const std::string BeforeVpp = Run.Err.substr(0, Result);
    ASSERT_NE(BeforeVpp.find("VPP switch up (VPP on pin 1) for the 27C256\n"), std::string::npos);

    std::remove((B.Dir / "part.bin").c_str());
    Run = B.Run("part=27C256 break=9@" + Access, "part.bin", Args);
    EXPECT_EQ(Run.Status, 128 + 9);
    EXPECT_FALSE(VppRose(B.Log()));
    EXPECT_EQ(Run.Err, BeforeVpp);
}

} // namespace
