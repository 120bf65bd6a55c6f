// dozid-sim and the VPP switch: no VPP while the switch's position is
// unproven. Each case keeps the position dozid-sim remembers in a folder of
// its own (XDG_STATE_HOME), starting empty or with what the case puts there;
// the board's log tells whether VPP ever rose and what the simulated part
// suffered. Sequences of runs on one kept part (BOARDSIM_PART), both switch
// positions, parts that prove the position and parts that cannot, on the
// command line and in the menu: what each finds is remembered or forgotten
// at once, and VPP never reaches a pin the switch has not been shown to
// serve. And every message reaches a pipe before the voltage it speaks of.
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
#include <unistd.h>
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

// Where dozid-sim remembers the switch of the simulated board at 0x378.
const std::string SimState = "dozid-sim/switch-378";

bool Exists(const std::string& Path) {
    struct stat Info {};
    return lstat(Path.c_str(), &Info) == 0;
}

// The word remembered in State's folder (File in it); nothing when there is
// no file.
std::optional<std::string> Remembered(const TempDir& State, const std::string& File = SimState) {
    if (!Exists(State / File)) return std::nullopt;
    return ReadFile(State / File);
}

// Puts Text in File of State's folder, its folder made first.
void Put(const TempDir& State, const std::string& File, const std::string& Text) {
    const std::string Folder = File.substr(0, File.find('/'));
    mkdir((State / Folder).c_str(), 0700);
    WriteFile(State / File, Text);
}

// The alarms of the simulated board in its log, one line each.
std::string Alarms(const std::string& Log) {
    std::string Out;
    for (const Fields& F : LogLines(Log, "alarm")) {
        for (const auto& [Key, Value] : F) Out += Key + (Value.empty() ? " " : "=" + Value + " ");
        Out += "\n";
    }
    return Out;
}

struct Bench {
    TempDir Dir;
    TempDir State;
    Bench() { WriteFile(Dir / "image.bin", SparseImage(7, 0x4000, 40)); }
    // A run of dozid-sim on Board, the part kept in Part (in Dir).
    ProgramRun Run(const std::string& Board, const std::string& Part,
                   const std::vector<std::string>& Args, int TimeoutMs = 60000) {
        ProgramSetup Setup;
        Setup.Args = Args;
        Setup.Env = {{"BOARDSIM", Board + " log=data"},
                     {"BOARDSIM_LOG", Dir / "board.log"},
                     {"BOARDSIM_PART", Dir / Part},
                     {"XDG_STATE_HOME", State.Path()}};
        Setup.Dir = Dir.Path();
        Setup.InputFromNull = true;
        Setup.TimeoutMs = TimeoutMs;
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
    // Where Before is put: by default where dozid-sim remembers the board at
    // 0x378.
    std::string File = SimState;
};

void PrintTo(const SwitchCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class SwitchGate : public ::testing::TestWithParam<SwitchCase> {};

// Programming a blank 27C128, which no read can show the switch of.
TEST_P(SwitchGate, ProgramsOnlyWithTheSwitchProvenOrConfirmed) {
    const SwitchCase& Case = GetParam();
    Bench B;
    if (Case.Before) Put(B.State, Case.File, *Case.Before);
    std::vector<std::string> Args = {"-w", "image.bin"};
    Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
    const ProgramRun Run = B.Run(Case.Board, "part.bin", Args);
    EXPECT_EQ(Run.Status, Case.Status) << Run.Err;
    for (const std::string& Text : Case.Said) {
        EXPECT_NE(Run.Err.find(Text), std::string::npos) << Text << " in\n" << Run.Err;
    }
    EXPECT_EQ(Remembered(B.State), Case.After);
    // Whatever was put elsewhere is left as it was; and dozid-sim never
    // writes where the real dozid looks.
    if (Case.Before && Case.File != SimState) {
        EXPECT_EQ(Remembered(B.State, Case.File), Case.Before);
    }
    if (Case.File.rfind("dozid/", 0) != 0) {
        EXPECT_FALSE(Exists(B.State / "dozid"));
    }
    if (Case.Status == 64) {
        // Refused before the port is touched: the board never saw a write.
        EXPECT_TRUE(B.Log().empty()) << B.Log();
        return;
    }
    const std::string Log = B.Log();
    EXPECT_EQ(VppRose(Log), Case.Vpp);
    EXPECT_EQ(Alarms(Log), "");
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
        // The reminder asks for the other position than the one
        // remembered: that is forgotten at once.
        SwitchCase{"DownRememberedDown",
                   "part=27C128 switch=down",
                   "down\n",
                   {},
                   11,
                   false,
                   {"The VPP switch was last known down: forgotten, as the 27C128 needs it up",
                    Erased, "it was last known down", "--switch up"},
                   std::nullopt},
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
        // What is remembered belongs to one board and to the simulated
        // ones only: the real dozid's file, another board's, and the file
        // of earlier versions (one for every board, written by both
        // programs) say nothing here.
        SwitchCase{"UpInTheRealProgramsFile",
                   "part=27C128",
                   "up\n",
                   {},
                   11,
                   false,
                   {Erased, "no position is remembered"},
                   std::nullopt,
                   "dozid/switch-378"},
        SwitchCase{"UpForAnotherBoard",
                   "part=27C128",
                   "up\n",
                   {},
                   11,
                   false,
                   {Erased, "no position is remembered"},
                   std::nullopt,
                   "dozid-sim/switch-278"},
        SwitchCase{"UpInAnEarlierVersionsFile",
                   "part=27C128",
                   "up\n",
                   {},
                   11,
                   false,
                   {Erased, "no position is remembered"},
                   std::nullopt,
                   "dozid/switch"},
        // The board at 0x278 has a file of its own.
        SwitchCase{"UpOnTheBoardAt278",
                   "boards=278 part=27C128",
                   "up\n",
                   {},
                   0,
                   true,
                   {"Programmer found at 278", "Verify OK"},
                   std::nullopt,
                   "dozid-sim/switch-278"},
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

// ---- sequences of runs on the command line ---------------------------------

// One run of a sequence: dozid-sim on Board (BOARDSIM) with the part kept
// in Part (a file of the bench's folder).
struct Step {
    std::string Board;
    std::string Part;
    std::vector<std::string> Args;
    int Status;
    bool Vpp;                         // VPP rose to 12.5 V
    std::vector<std::string> Said;    // on standard error
    std::optional<std::string> After; // what is remembered after the run
};

struct Sequence {
    const char* Name;
    std::optional<std::string> Before; // remembered before the first run
    std::vector<Step> Steps;
};

void PrintTo(const Sequence& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The parts the sequences start from, each in a file of the bench's folder
// (a run keeps what it did to its part there): programmed 27C128s, a 27256
// programmed in its upper half only, 27512s with data in some banks. A
// part's file that is not made here starts erased.
std::string Banks(const std::vector<bool>& Data, std::uint32_t Seed) {
    std::string Part;
    for (std::size_t Index = 0; Index < Data.size(); ++Index) {
        Part += Data[Index] ? RandomImage(Seed + static_cast<std::uint32_t>(Index), 0x4000)
                            : std::string(0x4000, '\xFF');
    }
    return Part;
}

void MakeParts(const TempDir& Dir) {
    WriteFile(Dir / "prog128.bin", RandomImage(5));
    WriteFile(Dir / "up256.bin", Banks({false, true}, 11));
    // 27512s: banks 1 and 2 erased; the upper half erased; every bank.
    WriteFile(Dir / "ends512.bin", Banks({true, false, false, true}, 21));
    WriteFile(Dir / "low512.bin", Banks({true, true, false, false}, 31));
    WriteFile(Dir / "full512.bin", NoiseImage(3, 0x10000));
}

class SwitchSequence : public ::testing::TestWithParam<Sequence> {};

// Each run of the sequence: its status and messages, whether VPP rose,
// what is remembered after it (and never where the real dozid looks), no
// alarm of the simulated part ever (no 12.5 V on an address pin or a plain
// /OE above all), the safe state at the end; a read that ends 0 saved what
// the part holds, and one that ends otherwise saved nothing.
TEST_P(SwitchSequence, RemembersWhatItFindsAndForgetsWhatMayBeStale) {
    const Sequence& Case = GetParam();
    Bench B;
    MakeParts(B.Dir);
    if (Case.Before) Put(B.State, SimState, *Case.Before);
    int Number = 0;
    for (const Step& Each : Case.Steps) {
        const std::string Context =
            "run " + std::to_string(++Number) + " (" + Each.Board + ", " + Each.Part + ")";
        std::string Output;
        for (std::size_t Index = 0; Index + 1 < Each.Args.size(); ++Index) {
            if (Each.Args[Index] == "-r") Output = Each.Args[Index + 1];
        }
        const std::string Holds = Exists(B.Dir / Each.Part) ? ReadFile(B.Dir / Each.Part) : "";
        const ProgramRun Run = B.Run(Each.Board, Each.Part, Each.Args);
        EXPECT_EQ(Run.Status, Each.Status) << Context << "\n" << Run.Err;
        for (const std::string& Text : Each.Said) {
            EXPECT_NE(Run.Err.find(Text), std::string::npos) << Context << ": " << Text << " in\n"
                                                             << Run.Err;
        }
        EXPECT_EQ(Remembered(B.State), Each.After) << Context << "\n" << Run.Err;
        EXPECT_FALSE(Exists(B.State / "dozid")) << Context;
        const std::string Log = B.Log();
        EXPECT_EQ(VppRose(Log), Each.Vpp) << Context;
        EXPECT_EQ(Alarms(Log), "") << Context;
        ExpectSafe(LogFields(Log, "end"), Context);
        if (!Output.empty()) {
            if (Each.Status == 0) {
                EXPECT_TRUE(ReadFile(B.Dir / Output) == Holds) << Context << ": " << Output;
            } else {
                EXPECT_FALSE(Exists(B.Dir / Output)) << Context << ": " << Output;
            }
            std::remove((B.Dir / Output).c_str());
        }
    }
}

const std::string Wrong128 = "the VPP switch is down where the 27C128 needs it up";
const std::string Wrong256 = "the VPP switch is down where the 27256 needs it up";
const std::string Wrong512 = "the VPP switch is up where the 27512 needs it down";
const std::string Forgot = "The VPP switch was last known up: forgotten";
const std::vector<std::string> W = {"-w", "image.bin"};
const std::vector<std::string> WUp = {"-w", "image.bin", "--switch", "up"};

INSTANTIATE_TEST_SUITE_P(
    DozidSwitch, SwitchSequence,
    ::testing::Values(
        // Up confirmed; the reminder of a 27512 asks for the switch down and
        // its erased part shows nothing: "up" is forgotten, so a blank
        // 27C128 behind the switch left down gets no VPP on its /OE.
        Sequence{"AReminderForTheOtherPositionForgets",
                 std::nullopt,
                 {{"part=27C128", "a128.bin", WUp, 0, true, {"Verify OK"}, "up\n"},
                  {"part=27512 switch=down",
                   "a512.bin",
                   {"-p", "27512", "-b"},
                   0,
                   false,
                   {"VPP switch down (VPP on pin 22) for the 27512",
                    "The VPP switch was last known up: forgotten, as the 27512 needs it down",
                    "EPROM Blank"},
                   std::nullopt},
                  {"part=27C128 switch=down",
                   "b128.bin",
                   W,
                   11,
                   false,
                   {Erased, "no position is remembered", "give --switch up"},
                   std::nullopt}}},
        // A programmed 27C128 read with the switch down ends 11 and forgets
        // "up" at once: the next blank part is refused.
        Sequence{"AWrongSwitchForgets",
                 std::nullopt,
                 {{"part=27C128", "a128.bin", WUp, 0, true, {"Verify OK"}, "up\n"},
                  {"part=27C128 switch=down",
                   "a128.bin",
                   {"-r", "back.bin"},
                   11,
                   false,
                   {Wrong128, Forgot},
                   std::nullopt},
                  {"part=27C128 switch=down", "b128.bin", W, 11, false, {Erased}, std::nullopt}}},
        // The operator's word is forgotten as soon as a read contradicts it.
        Sequence{"AWrongSwitchForgetsTheWordJustGiven",
                 std::nullopt,
                 {{"part=27C128 switch=down",
                   "prog128.bin",
                   WUp,
                   11,
                   false,
                   {Wrong128, Forgot},
                   std::nullopt},
                  {"part=27C128 switch=down", "b128.bin", W, 11, false, {Erased}, std::nullopt}}},
        // Erased parts that need the position remembered keep it; a
        // programmed one read as it needs proves it.
        Sequence{
            "ErasedPartsOfThePositionRememberedKeepIt",
            "up\n",
            {{"part=27C128", "a128.bin", {"-b"}, 0, false, {"EPROM Blank"}, "up\n"},
             {"part=27C128", "a128.bin", {"-r", "back.bin"}, 0, false, {"EPROM Read"}, "up\n"},
             {"part=27C128", "prog128.bin", {"-r", "back.bin"}, 0, false, {"EPROM Read"}, "up\n"},
             {"part=27C128", "a128.bin", W, 0, true, {"Verify OK"}, "up\n"}}},
        // A 27512 whose banks with A15 high hold data, read with the switch
        // down, proves it down; the next blank 27C128 is refused until a
        // programmed 27C128 read with the switch up proves it up again.
        Sequence{
            "ReadsProveTheirPartsPosition",
            "up\n",
            {{"part=27512 switch=down",
              "full512.bin",
              {"-p", "27512", "-r", "back.bin"},
              0,
              false,
              {"EPROM Read", Forgot},
              "down\n"},
             {"part=27C128",
              "a128.bin",
              W,
              11,
              false,
              {"The VPP switch was last known down: forgotten, as the 27C128 needs it up",
               "it was last known down"},
              std::nullopt},
             {"part=27C128", "prog128.bin", {"-r", "back.bin"}, 0, false, {"EPROM Read"}, "up\n"},
             {"part=27C128", "a128.bin", W, 0, true, {"Verify OK"}, "up\n"}}},
        // A 27256 programmed in its upper half only, behind a switch that
        // is down: the switch pass sees its second bank, so neither a
        // blank check nor a read ends 0, and a -w gets no VPP even with the
        // operator's (wrong) word.
        Sequence{"A27256ProgrammedInItsUpperHalf",
                 std::nullopt,
                 {{"part=27256",
                   "a256.bin",
                   {"-p", "27256", "-w", "up256.bin", "--switch", "up"},
                   0,
                   true,
                   {"Verify OK"},
                   "up\n"},
                  {"part=27256 switch=down",
                   "a256.bin",
                   {"-p", "27256", "-b"},
                   11,
                   false,
                   {Wrong256, Forgot},
                   std::nullopt},
                  {"part=27256 switch=down",
                   "a256.bin",
                   {"-p", "27256", "-r", "back.bin"},
                   11,
                   false,
                   {Wrong256},
                   std::nullopt},
                  {"part=27256 switch=down",
                   "a256.bin",
                   {"-p", "27256", "-w", "up256.bin", "--switch", "up"},
                   11,
                   false,
                   {Wrong256},
                   std::nullopt},
                  {"part=27256",
                   "a256.bin",
                   {"-p", "27256", "-r", "back.bin"},
                   0,
                   false,
                   {"EPROM Read"},
                   "up\n"}}},
        // A 27512 with banks 1 and 2 erased, read with the switch up: the
        // pass over its banks with A14 high shows bank 3, so no backup
        // short of it ends 0, and "down" is not concluded from bank 0.
        Sequence{"A27512WithItsMiddleBanksErased",
                 std::nullopt,
                 {{"part=27512 switch=up",
                   "ends512.bin",
                   {"-p", "27512", "-r", "back.bin"},
                   11,
                   false,
                   {Wrong512},
                   std::nullopt},
                  {"part=27512 switch=up",
                   "ends512.bin",
                   {"-p", "27512", "-b"},
                   11,
                   false,
                   {Wrong512},
                   std::nullopt},
                  {"part=27512 switch=down",
                   "ends512.bin",
                   {"-p", "27512", "-r", "back.bin"},
                   0,
                   false,
                   {"EPROM Read"},
                   "down\n"}}},
        // A 27512 whose upper half is erased reads the same either way
        // round (the switch up keeps /OE low in banks 0 and 1): the read is
        // right, and proves nothing.
        Sequence{"A27512WithItsUpperHalfErased",
                 "up\n",
                 {{"part=27512 switch=up",
                   "low512.bin",
                   {"-p", "27512", "-r", "back.bin"},
                   0,
                   false,
                   {"EPROM Read", Forgot},
                   std::nullopt},
                  {"part=27512 switch=down",
                   "low512.bin",
                   {"-p", "27512", "-r", "back.bin"},
                   0,
                   false,
                   {"EPROM Read"},
                   std::nullopt},
                  {"part=27C128", "a128.bin", W, 11, false, {Erased}, std::nullopt}}},
        // A 27512 read with the switch up, its upper banks programmed: 11,
        // and "down" proven before is forgotten.
        Sequence{"A27512BehindTheSwitchUp",
                 "down\n",
                 {{"part=27512 switch=up",
                   "full512.bin",
                   {"-p", "27512", "-r", "back.bin"},
                   11,
                   false,
                   {Wrong512, "The VPP switch was last known down: forgotten"},
                   std::nullopt}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A state folder that cannot be written: said once, and the run goes on.
TEST(DozidSwitch, AnUnwritableStateIsAWarningOnly) {
    Bench B;
    WriteFile(B.State / "dozid-sim", "a file where the folder would be");
    const ProgramRun Run = B.Run("part=27C128", "part.bin", {"-w", "image.bin", "--switch", "up"});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_NE(Run.Err.find("Warning: cannot remember the VPP switch position"), std::string::npos)
        << Run.Err;
    EXPECT_TRUE(VppRose(B.Log()));
}

// A state file that is not a regular file (a FIFO here) is never opened in
// a way that waits: nothing is remembered, said once; the operator's word
// then replaces it with the file.
TEST(DozidSwitch, AStateFileThatIsNotARegularFileIsNothingRemembered) {
    Bench B;
    ASSERT_EQ(mkdir((B.State / "dozid-sim").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((B.State / SimState).c_str(), 0600), 0);
    const std::string Said = "is not a regular file: no VPP switch position is remembered";
    ProgramRun Run = B.Run("part=27C128", "part.bin", {"-w", "image.bin"}, 20000);
    EXPECT_EQ(Run.Status, 11) << Run.Err;
    const std::size_t First = Run.Err.find(Said);
    EXPECT_NE(First, std::string::npos) << Run.Err;
    EXPECT_EQ(Run.Err.find(Said, First + 1), std::string::npos) << "said once\n" << Run.Err;
    EXPECT_FALSE(VppRose(B.Log()));

    Run = B.Run("part=27C128", "part.bin", {"-w", "image.bin", "--switch", "up"}, 20000);
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Remembered(B.State), "up\n");
}

// ---- the menu -----------------------------------------------------------------

// The menu on a blank 27C128 looks at what is remembered before each
// operation: after its first operation, another run may forget it, and a
// state it cannot write keeps what the operator confirmed for the process.
struct MenuCase {
    const char* Name;
    const char* Board;
    std::optional<std::string> Before; // remembered before the menu starts
    bool Unwritable;                   // the state folder cannot be made
    std::optional<Step> Between;       // a run on the command line meanwhile
    bool Asked;                        // option 2 asks about the switch
    std::string Answer;                // the key then
    std::string Result;
    bool Vpp;
    std::optional<std::string> After;
};

void PrintTo(const MenuCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class SwitchMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(SwitchMenu, LooksAgainBeforeEachOperation) {
    const MenuCase& Case = GetParam();
    Bench B;
    MakeParts(B.Dir);
    if (Case.Before) Put(B.State, SimState, *Case.Before);
    if (Case.Unwritable) WriteFile(B.State / "dozid-sim", "a file where the folder would be");
    const std::string Log = B.Dir / "menu.log";
    PtyProgram Dozid(Program, {{"BOARDSIM", std::string(Case.Board) + " log=data"},
                               {"BOARDSIM_LOG", Log},
                               {"BOARDSIM_PART", B.Dir / "menu128.bin"},
                               {"XDG_STATE_HOME", B.State.Path()}});
    ASSERT_TRUE(Dozid.WaitFor(MenuPrompt));
    ASSERT_TRUE(MenuStep(Dozid, "1", "", "EPROM Blank"));
    ASSERT_TRUE(MenuStep(Dozid, "7", B.Dir / "image.bin", "16384 Bytes read"));
    if (Case.Between) {
        const Step& Run = *Case.Between;
        const ProgramRun Done = B.Run(Run.Board, Run.Part, Run.Args);
        EXPECT_EQ(Done.Status, Run.Status) << Done.Err;
        EXPECT_EQ(Remembered(B.State), Run.After) << Done.Err;
    }
    const std::string Question = "Is the VPP switch up (VPP on pin 1)? Y: program";
    std::size_t Mark = Dozid.Output().size();
    if (Case.Asked) {
        Dozid.Send("2");
        ASSERT_TRUE(Dozid.WaitFor(Question, 20000, Mark)) << Dozid.Output().substr(Mark);
        ASSERT_TRUE(MenuStep(Dozid, Case.Answer, "", Case.Result));
    } else {
        ASSERT_TRUE(MenuStep(Dozid, "2", "", Case.Result));
        EXPECT_EQ(Dozid.Output().find(Question, Mark), std::string::npos);
    }
    if (Case.Result == "Verify OK") {
        // Asked once in the process: the next program goes on.
        Mark = Dozid.Output().size();
        ASSERT_TRUE(MenuStep(Dozid, "2", "", "Verify OK"));
        EXPECT_EQ(Dozid.Output().find(Question, Mark), std::string::npos);
    }
    Dozid.Send("E");
    EXPECT_EQ(Dozid.Wait(), 0);
    EXPECT_EQ(Remembered(B.State), Case.After);
    EXPECT_EQ(VppRose(ReadFile(Log)), Case.Vpp);
    EXPECT_EQ(Alarms(ReadFile(Log)), "");
    ExpectSafe(LogFields(ReadFile(Log), "end"), Case.Name);
}

INSTANTIATE_TEST_SUITE_P(
    DozidSwitch, SwitchMenu,
    ::testing::Values(
        // "up" remembered, the switch down: programs only as long as
        // nothing has forgotten it; a 27512's blank check meanwhile
        // (its reminder asks for the switch down) or a programmed 27C128
        // read behind the switch down (11) forgets it, and the menu asks.
        MenuCase{"NothingForgotten", "part=27C128", "up\n", false, std::nullopt, false, "",
                 "Verify OK", true, "up\n"},
        MenuCase{"A27512MeanwhileForgets", "part=27C128 switch=down", "up\n", false,
                 Step{"part=27512 switch=down",
                      "a512.bin",
                      {"-p", "27512", "-b"},
                      0,
                      false,
                      {},
                      std::nullopt},
                 true, "n", "Nothing done: no VPP", false, std::nullopt},
        MenuCase{
            "AWrongSwitchMeanwhileForgets", "part=27C128 switch=down", "up\n", false,
            Step{"part=27C128 switch=down", "prog128.bin", {"-b"}, 11, false, {}, std::nullopt},
            true, "n", "Nothing done: no VPP", false, std::nullopt},
        // Nothing can be written: the operator's Y holds for the process
        // (asked once, not again and again).
        MenuCase{"UnwritableStateConfirmedOnce", "part=27C128", std::nullopt, true, std::nullopt,
                 true, "y", "Verify OK", true, std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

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
