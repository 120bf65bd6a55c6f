// Every part of the table on the simulated board, as whole runs of dozid-sim
// with -p: each programmable part programs a random image, verifies and reads
// it back, blank-checks and refuses a 0-to-1 image; the 27512s read and
// blank-check and refuse -w; a VPP switch the wrong way round is caught
// before any VPP; the list, and an unknown name. The simulated part is the
// simulator's own (part=NAME), so dozid's table and the simulator's check
// each other.
#include "tests/support/images.h"
#include "tests/support/menu.h"
#include "tests/support/power.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/safe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string Program = PROGRAM_DOZID_SIM;

struct PartCase {
    const char* Name;
    std::size_t Size;
    const char* Switch;
    // The socket line that carries the program pulse, as the log names it.
    const char* PulseLine;
    // The datasheet's longest pulse, in microseconds (tPW's maximum for the
    // 100 us parts, tOPW's for the 1 ms ones).
    std::uint64_t LongestPulse;
};

const PartCase Programmable[] = {
    {"2764A", 0x2000, "up", "a14pgm", 78750},  {"27C64", 0x2000, "up", "a14pgm", 78750},
    {"27C128", 0x4000, "up", "a14pgm", 78750}, {"27256", 0x8000, "up", "cepgm", 78750},
    {"27C256", 0x8000, "up", "cepgm", 105},    {"AM27C64", 0x2000, "up", "a14pgm", 105},
    {"AM27C128", 0x4000, "up", "a14pgm", 105}, {"NM27C128", 0x4000, "up", "a14pgm", 105},
    {"NM27C256", 0x8000, "up", "cepgm", 105},  {"NMC27C64", 0x2000, "up", "a14pgm", 550},
};

struct PartRun {
    ProgramRun Result;
    std::string Log;
    std::string Part; // what the part holds at the end
};

// dozid-sim with Args on a board with the part Name behind the switch Switch,
// holding Contents ("" for erased).
PartRun Dozid(const TempDir& Dir, const std::vector<std::string>& Args, const std::string& Name,
              const std::string& Switch, const std::string& Contents = "") {
    std::string Board = "part=" + Name + " switch=" + Switch;
    if (!Contents.empty()) {
        WriteFile(Dir / "before.bin", Contents);
        Board += " contents=" + (Dir / "before.bin");
    }
    std::remove((Dir / "board.log").c_str());
    std::remove((Dir / "part.bin").c_str());
    ProgramSetup Setup;
    Setup.Args = Args;
    Setup.Env = {{"BOARDSIM", Board},
                 {"BOARDSIM_LOG", Dir / "board.log"},
                 {"BOARDSIM_SAVE", Dir / "part.bin"}};
    PartRun Out;
    Out.Result = RunProgram(Program, Setup);
    Out.Log = ReadFile(Dir / "board.log");
    Out.Part = ReadFile(Dir / "part.bin");
    return Out;
}

// The socket line that carries a part's program pulse, as the log names it:
// /CE-/PGM on the 27256s, A14-/PGM on the smaller parts.
std::string PulseLineOf(const std::string& Part) {
    return Part.find("256") != std::string::npos ? "cepgm" : "a14pgm";
}

// The program pulses of a board log, in microseconds: the pulse line low
// with VPP at 12.5 V, from its falling write to its rising one.
std::vector<std::uint64_t> PulseWidths(const std::string& Log, const std::string& PulseLine) {
    std::vector<std::uint64_t> Widths;
    std::uint64_t Fell = 0;
    bool Low = false;
    for (const auto& Change : LogLines(Log, "data")) {
        const bool NowLow = Change.at(PulseLine) == "0" && Change.at("vpp") == "12.5";
        const std::uint64_t At = std::stoull(Change.at("t"));
        if (NowLow && !Low) Fell = At;
        if (!NowLow && Low) Widths.push_back(At - Fell);
        Low = NowLow;
    }
    return Widths;
}

bool VppRose(const std::string& Log) {
    for (const auto& Change : LogLines(Log, "data")) {
        if (Change.at("vpp") == "12.5") return true;
    }
    return false;
}

std::vector<std::string> ErrLines(const std::string& Err) {
    std::vector<std::string> Lines;
    std::size_t At = 0;
    while (At < Err.size()) {
        const std::size_t End = Err.find('\n', At);
        Lines.push_back(Err.substr(At, End - At));
        if (End == std::string::npos) break;
        At = End + 1;
    }
    return Lines;
}

// One test per part, so that none runs long under the sanitizers.
class ProgrammablePart : public ::testing::TestWithParam<PartCase> {};

// A test's name: the part's, after a letter (a name of digits alone is not
// one CTest can tell from a number).
std::string PartName(const ::testing::TestParamInfo<PartCase>& Info) {
    return std::string("Part") + Info.param.Name;
}

// The parts print by name in the test's trace.
void PrintTo(const PartCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

TEST_P(ProgrammablePart, ProgramsVerifiesReadsAndBlankChecks) {
    const PartCase& Case = GetParam();
    {
        TempDir Dir;
        const std::string Image =
            SparseImage(static_cast<std::uint32_t>(Case.Size) + static_cast<std::uint32_t>(Case.Name[3]), Case.Size, 1500);
        WriteFile(Dir / "image.bin", Image);

        const PartRun Blank = Dozid(Dir, {"-p", Case.Name, "-b"}, Case.Name, Case.Switch);
        EXPECT_EQ(Blank.Result.Status, 0) << Blank.Result.Err;
        EXPECT_NE(Blank.Result.Err.find("EPROM Blank"), std::string::npos);

        const PartRun Write =
            Dozid(Dir, {"-p", Case.Name, "-w", Dir / "image.bin"}, Case.Name, Case.Switch);
        EXPECT_EQ(Write.Result.Status, 0) << Write.Result.Err;
        EXPECT_NE(Write.Result.Err.find("Verify OK"), std::string::npos) << Write.Result.Err;
        EXPECT_EQ(Write.Part, Image) << "the part holds the image at its own addresses";
        ExpectPowerLog(Write.Log, Case.Name, Case.PulseLine);
        // No pulse beyond the datasheet's longest, final pulses included.
        const std::vector<std::uint64_t> Widths = PulseWidths(Write.Log, Case.PulseLine);
        EXPECT_FALSE(Widths.empty());
        EXPECT_LE(*std::max_element(Widths.begin(), Widths.end()), Case.LongestPulse);
        // The reminder comes before everything the operation says.
        const auto Said = ErrLines(Write.Result.Err);
        const std::string Reminder =
            std::string("VPP switch up (VPP on pin 1) for the ") + Case.Name;
        const auto Reminded = std::find(Said.begin(), Said.end(), Reminder);
        const auto Programmed = std::find(Said.begin(), Said.end(), "EPROM Programmed");
        EXPECT_TRUE(Reminded < Programmed) << Write.Result.Err;
        if (Case.LongestPulse == 105) {
            EXPECT_NE(Write.Result.Err.find("12.75 V"), std::string::npos) << Write.Result.Err;
        }

        const PartRun Read =
            Dozid(Dir, {"-p", Case.Name, "-r", "-"}, Case.Name, Case.Switch, Image);
        EXPECT_EQ(Read.Result.Status, 0) << Read.Result.Err;
        EXPECT_EQ(Read.Result.Out, Image);
        ExpectPowerLog(Read.Log, Case.Name, Case.PulseLine);

        const PartRun NotBlank = Dozid(Dir, {"-p", Case.Name, "-b"}, Case.Name, Case.Switch, Image);
        EXPECT_EQ(NotBlank.Result.Status, 5) << NotBlank.Result.Err;

        // A 0 where the image wants a 1: refused before any VPP, the part as it was.
        std::string Held(Case.Size, '\xFF');
        const std::size_t Wants = Image.find_first_not_of('\0');
        Held[Wants] = '\0';
        const PartRun Refused =
            Dozid(Dir, {"-p", Case.Name, "-w", Dir / "image.bin"}, Case.Name, Case.Switch, Held);
        EXPECT_EQ(Refused.Result.Status, 6) << Refused.Result.Err;
        EXPECT_FALSE(VppRose(Refused.Log));
        EXPECT_EQ(Refused.Part, Held);
    }
}

// Every marking typed as printed on the chip gets its maker's algorithm on
// the simulated board: unit pulses within its sheet's tPW, no location given
// more than its most unit pulses, the final pulse its rule asks (none, or
// its factor times the unit pulses); a bare number that makers print with
// different algorithms says, before the switch reminder that comes before
// any voltage, whose chips its row is for and which need another.
struct MarkingCase {
    const char* Typed;
    std::size_t Size;
    const char* PulseLine;
    std::uint64_t UnitMin; // tPW, us
    std::uint64_t UnitMax;
    std::uint32_t MostUnits;
    std::uint32_t FinalFactor;
    const char* Note; // the bare number's note, "" for a marking with a maker's prefix
};

const MarkingCase Markings[] = {
    {"27C128", 0x4000, "a14pgm", 950, 1050, 12, 4,
     "a 27C128 with Microchip's logo needs 13 V: -p MCHP27C128, refused"},
    {"M27C128A", 0x4000, "a14pgm", 950, 1050, 12, 4, ""},
    {"27C64", 0x2000, "a14pgm", 950, 1050, 12, 4,
     "National's or Fairchild's NMC27C64: -p NMC27C64"},
    {"NMC27C64", 0x2000, "a14pgm", 450, 550, 20, 0, ""},
    {"AM27C64", 0x2000, "a14pgm", 95, 105, 25, 0, ""},
    {"NM27C128", 0x4000, "a14pgm", 95, 105, 25, 0, ""},
    {"27C256", 0x8000, "cepgm", 95, 105, 25, 0,
     "with Microchip's logo it needs 13 V: -p MCHP27C256, refused"},
    {"M27256", 0x8000, "cepgm", 950, 1050, 12, 4, ""},
    {"27256", 0x8000, "cepgm", 950, 1050, 12, 4, "a CMOS 27C256 needs -p 27C256"},
};

class Marking : public ::testing::TestWithParam<MarkingCase> {};

TEST_P(Marking, TakesItsMakersAlgorithm) {
    const MarkingCase& Case = GetParam();
    TempDir Dir;
    const std::string Image = SparseImage(41, Case.Size, 60);
    WriteFile(Dir / "image.bin", Image);
    const PartRun Write = Dozid(Dir, {"-p", Case.Typed, "-w", Dir / "image.bin"}, Case.Typed, "up");
    ASSERT_EQ(Write.Result.Status, 0) << Write.Result.Err;
    ExpectPowerLog(Write.Log, Case.Typed, Case.PulseLine);
    const std::size_t Locations = static_cast<std::size_t>(
        std::count_if(Image.begin(), Image.end(), [](char C) { return C != '\xFF'; }));
    std::size_t Units = 0;
    std::size_t Finals = 0;
    for (const std::uint64_t Width : PulseWidths(Write.Log, Case.PulseLine)) {
        if (Width >= Case.UnitMin && Width <= Case.UnitMax) {
            ++Units;
            continue;
        }
        ++Finals;
        EXPECT_NE(Case.FinalFactor, 0U) << "a pulse of " << Width << " us";
        EXPECT_GE(Width, Case.FinalFactor * Case.UnitMin);
        EXPECT_LE(Width, Case.FinalFactor * Case.MostUnits * Case.UnitMax);
    }
    EXPECT_GE(Units, Locations);
    EXPECT_LE(Units, Locations * Case.MostUnits);
    EXPECT_EQ(Finals, Case.FinalFactor != 0 ? Locations : 0U);
    const std::string& Err = Write.Result.Err;
    const std::size_t Reminder = Err.find("VPP switch up (VPP on pin 1)");
    if (*Case.Note == '\0') {
        EXPECT_EQ(Err.find("Note: the "), std::string::npos) << Err;
    } else {
        const std::size_t Note = Err.find(Case.Note);
        EXPECT_NE(Note, std::string::npos) << Err;
        EXPECT_LT(Note, Reminder) << Err;
    }
}

INSTANTIATE_TEST_SUITE_P(PartsSim, Marking, ::testing::ValuesIn(Markings),
                         [](const ::testing::TestParamInfo<MarkingCase>& Info) {
                             return std::string("Marked") + Info.param.Typed;
                         });

// The silicon judges the row: the simulated part takes a pulse's time less
// well towards the bottom of its tolerance (and with VPP sagging under the
// pulse's load, droop=), so a 12.75 V part given 12.5 V and 6 V takes more
// pulses than at its middle; and a chip other than the row's in the socket
// (chip=, whatever -p says) names every pulse over its sheet's longest or
// its most pulses, and every level outside its tolerance.
TEST(PartsSim, TheSiliconInTheSocketJudgesTheRow) {
    TempDir Dir;
    const std::string Image = SparseImage(43, 0x4000, 40);
    WriteFile(Dir / "image.bin", Image);
    const auto Run = [&](const std::string& Typed, const std::string& Board) {
        ProgramSetup Setup;
        Setup.Args = {"-p", Typed, "-w", Dir / "image.bin"};
        Setup.Env = {{"BOARDSIM", Board}, {"BOARDSIM_LOG", Dir / "board.log"}};
        std::remove((Dir / "board.log").c_str());
        PartRun Out;
        Out.Result = RunProgram(Program, Setup);
        Out.Log = ReadFile(Dir / "board.log");
        return Out;
    };
    const struct {
        const char* Typed;
        const char* Board;
        int Status;
        const char* Alarms; // "" for none
    } Cases[] = {
        {"27C128", "chip=MCHP27C128", 7, "pulse-too-long x"},
        {"27C128", "chip=MCHP27C128", 7, "program-voltage x"},
        {"27C256", "chip=MCHP27C256", 7, "pulses-beyond-sheet x"},
        {"27C128", "droop=400", 7, "program-voltage x"},
        {"27C128", "droop=200", 0, ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Typed) + " " + Case.Board);
        const PartRun Out = Run(Case.Typed, Case.Board);
        EXPECT_EQ(Out.Result.Status, Case.Status) << Out.Result.Err;
        if (*Case.Alarms == '\0') {
            EXPECT_EQ(Out.Result.Err.find("alarm"), std::string::npos) << Out.Result.Err;
        } else {
            EXPECT_NE(Out.Result.Err.find(Case.Alarms), std::string::npos) << Out.Result.Err;
        }
    }
    // AMD's part at the board's 12.5 V and 6 V, the bottom of its tolerance,
    // against a board giving its middle (12.75 V, 6.25 V).
    const PartRun Bottom = Run("AM27C128", "part=AM27C128 seed=5");
    const PartRun Middle = Run("AM27C128", "part=AM27C128 seed=5 vpp=12.75 vcc6=6.25");
    ASSERT_EQ(Bottom.Result.Status, 0) << Bottom.Result.Err;
    ASSERT_EQ(Middle.Result.Status, 0) << Middle.Result.Err;
    EXPECT_GT(PulseWidths(Bottom.Log, "a14pgm").size(),
              PulseWidths(Middle.Log, "a14pgm").size() * 3 / 2);
}

// An 8K part ignores A13: a 16K pass sees it twice; an image for a 16K part
// is data beyond it.
TEST(PartsSim, An8KPartIsTheHalfOfAPassAndRefusesA16KImage) {
    TempDir Dir;
    std::string Big = SparseImage(3, 0x4000, 200);
    Big[0x3000] = 0x12;
    WriteFile(Dir / "big.bin", Big);
    const PartRun Refused = Dozid(Dir, {"-p", "2764A", "-w", Dir / "big.bin"}, "2764A", "up");
    EXPECT_EQ(Refused.Result.Status, 9) << Refused.Result.Err;
    EXPECT_NE(Refused.Result.Err.find("beyond the 2764A's 8 KiB (a file of 16384 bytes): a 16 "
                                      "KiB part holds it all"),
              std::string::npos)
        << Refused.Result.Err;
    // A 27C128 chosen for a 2764A's image twice over warns, and reads it.
    const std::string Half = SparseImage(5, 0x2000, 300);
    const PartRun Twice = Dozid(Dir, {"-r", "-"}, "2764A", "up", Half);
    EXPECT_EQ(Twice.Result.Status, 0) << Twice.Result.Err;
    EXPECT_EQ(Twice.Result.Out, Half + Half);
    EXPECT_NE(Twice.Result.Err.find("halves of the part are identical"), std::string::npos)
        << Twice.Result.Err;
}

class ReadOnlyPart : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadOnlyPart, ReadsAndCompares) {
    const char* Name = GetParam();
    TempDir Dir;
    const std::string Image = RandomImage(31, 0x10000);
    WriteFile(Dir / "image.bin", Image);
    const PartRun Read = Dozid(Dir, {"-p", Name, "-r", "-"}, Name, "down", Image);
    EXPECT_EQ(Read.Result.Status, 0) << Read.Result.Err;
    EXPECT_EQ(Read.Result.Out, Image);
    EXPECT_FALSE(VppRose(Read.Log));
    ExpectPowerLog(Read.Log, Name);
    EXPECT_NE(Read.Result.Err.find("VPP switch down (VPP on pin 22)"), std::string::npos);
    const PartRun Same = Dozid(Dir, {"-p", Name, "-m", Dir / "image.bin"}, Name, "down", Image);
    EXPECT_EQ(Same.Result.Status, 0) << Same.Result.Err;
}

TEST_P(ReadOnlyPart, BlankChecks) {
    const char* Name = GetParam();
    TempDir Dir;
    const PartRun Blank = Dozid(Dir, {"-p", Name, "-b"}, Name, "down");
    EXPECT_EQ(Blank.Result.Status, 0) << Blank.Result.Err;
    ExpectPowerLog(Blank.Log, Name);
    const PartRun NotBlank = Dozid(Dir, {"-p", Name, "-b"}, Name, "down", RandomImage(32, 0x10000));
    EXPECT_EQ(NotBlank.Result.Status, 5) << NotBlank.Result.Err;
}

// Refused before the board is searched for: the reason, status 11.
TEST(PartsSim, PartsTheBoardCannotProgramAreRefusedBeforeAnything) {
    const struct {
        const char* Name;
        const char* Why;
    } Cases[] = {
        {"27512", "VPP shares pin 22 with /OE"},
        {"27C512", "VPP shares pin 22 with /OE"},
        {"2764", "VPP 21 V"},
        {"27128", "VPP 21 V"},
        {"27C512A", "VPP 13 V and VCC 6.5 V; the board gives 12.5 V and 6 V"},
        {"AT27C256R", "VPP 13 V and VCC 6.5 V; the board gives 12.5 V and 6 V"},
        {"MCHP27C256", "VPP 13 V and VCC 6.5 V; the board gives 12.5 V and 6 V"},
        {"MCHP27C128", "VPP 13 V and VCC 6.5 V; the board gives 12.5 V and 6 V"},
        {"TMS27C256", "SNAP! Pulse at VPP 13 V and VCC 6.5 V; the board gives 12.5 V"},
        {"MCHP27C64", "VPP 13 V and VCC 6.5 V; the board gives 12.5 V and 6 V"},
        {"TMS27C128", "SNAP! Pulse at VPP 13 V and VCC 6.5 V; the board gives 12.5 V"},
        {"D27C128", "Intel's 27C128 sheet was not found"},
        {"AT27C512R", "VPP 13 V and VCC 6.5 V; the board gives 12.5 V and 6 V"},
        {"W27E512", "erased electrically at 14 V"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TempDir Dir;
        WriteFile(Dir / "image.bin", std::string(16, '\0'));
        const PartRun Refused =
            Dozid(Dir, {"-p", Case.Name, "-w", Dir / "image.bin"}, Case.Name,
                  std::string(Case.Name).find("512") != std::string::npos ? "down" : "up");
        EXPECT_EQ(Refused.Result.Status, 11) << Refused.Result.Err;
        EXPECT_NE(Refused.Result.Err.find("cannot be programmed on this board"), std::string::npos);
        EXPECT_NE(Refused.Result.Err.find(Case.Why), std::string::npos) << Refused.Result.Err;
        EXPECT_EQ(Refused.Result.Err.find("Waiting for programmer"), std::string::npos);
        EXPECT_EQ(Refused.Log, "") << "the port was never touched";
    }
}

// The parts programmed at VCC 5 V are rated to 6 V at most: the check at
// VCC 6 V is refused for them before the port is touched; the others take it.
TEST(PartsSim, TheStrictCompareIsRefusedForPartsNotRatedForSixVolts) {
    const struct {
        const char* Name;
        std::size_t Size;
        int Status;
    } Cases[] = {{"2764", 0x2000, 11},
                 {"27128", 0x4000, 11},
                 {"27C128", 0x4000, 0},
                 {"27256", 0x8000, 0},
                 {"AM27C64", 0x2000, 0}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TempDir Dir;
        WriteFile(Dir / "image.bin", std::string(Case.Size, '\xFF'));
        const PartRun Compared =
            Dozid(Dir, {"-p", Case.Name, "-m", Dir / "image.bin", "--strict"}, Case.Name, "up");
        EXPECT_EQ(Compared.Result.Status, Case.Status) << Compared.Result.Err;
        if (Case.Status == 11) {
            EXPECT_NE(Compared.Result.Err.find("--strict reads at VCC 6 V, which the"),
                      std::string::npos)
                << Compared.Result.Err;
            EXPECT_NE(Compared.Result.Err.find("programs at VCC 5 V)"), std::string::npos);
            EXPECT_EQ(Compared.Log, "") << "the port was never touched";
        } else {
            EXPECT_NE(Compared.Log.find("vcc=6"), std::string::npos) << "read at VCC 6 V";
        }
    }
}

// A switch the wrong way round is seen at 5 V on a programmed part, and the
// run ends with status 11 before any VPP; an erased part reads 0xFF either
// way, so only the reminder protects it.
struct SwitchCase {
    const char* What;
    std::vector<std::string> Args; // IMAGE stands for the image file
    const char* Part;
    const char* Switch;
    std::size_t Size;
};

const SwitchCase WrongSwitches[] = {
    {"BlankCheck27C128", {"-b"}, "27C128", "down", 0x4000},
    {"Write27C128", {"-w", "IMAGE"}, "27C128", "down", 0x4000},
    {"Read27C128", {"-r", "-"}, "27C128", "down", 0x4000},
    {"Verify27256", {"-p", "27256", "-m", "IMAGE"}, "27256", "down", 0x8000},
    {"Read27512", {"-p", "27512", "-r", "-"}, "27512", "up", 0x10000},
    {"BlankCheck27C512", {"-p", "27C512", "-b"}, "27C512", "up", 0x10000},
};

void PrintTo(const SwitchCase& Case, std::ostream* Out) {
    *Out << Case.What;
}

class WrongSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(WrongSwitch, IsCaughtBeforeAnyVpp) {
    const SwitchCase& Case = GetParam();
    TempDir Dir;
    const std::string Contents = RandomImage(9, Case.Size);
    WriteFile(Dir / "image.bin", Contents);
    std::vector<std::string> Args = Case.Args;
    for (std::string& Arg : Args) {
        if (Arg == "IMAGE") Arg = Dir / "image.bin";
    }
    {
        const PartRun Caught = Dozid(Dir, Args, Case.Part, Case.Switch, Contents);
        EXPECT_EQ(Caught.Result.Status, 11) << Caught.Result.Err;
        EXPECT_NE(Caught.Result.Err.find("the VPP switch is"), std::string::npos)
            << Caught.Result.Err;
        EXPECT_EQ(Caught.Result.Out, "");
        EXPECT_FALSE(VppRose(Caught.Log));
        ExpectPowerLog(Caught.Log, Case.Part, PulseLineOf(Case.Part));
        EXPECT_EQ(Caught.Part, Contents);
    }
}

INSTANTIATE_TEST_SUITE_P(PartsSim, WrongSwitch, ::testing::ValuesIn(WrongSwitches),
                         [](const ::testing::TestParamInfo<SwitchCase>& Info) {
                             return std::string(Info.param.What);
                         });

// Erased, a part reads 0xFF whichever way the switch stands: nothing to see.
TEST(PartsSim, AnErasedPartBehindAWrongSwitchReadsBlank) {
    TempDir Dir;
    const PartRun Erased = Dozid(Dir, {"-b"}, "27C128", "down");
    EXPECT_EQ(Erased.Result.Status, 0) << Erased.Result.Err;
}

TEST(PartsSim, TheListAndAnUnknownName) {
    ProgramSetup List;
    List.Args = {"-l"};
    const ProgramRun Listed = RunProgram(Program, List);
    EXPECT_EQ(Listed.Status, 0);
    for (const char* Line :
         {"\n27C128, 27128A, M27128A, M27C128A (default) 16 KiB  up      simulated only  "
          "program\n    Intel, SGS-Thomson/ST; sheet: Intel 27128A; SGS-Thomson M27128A\n    1 ms "
          "unit pulses until the location verifies, at most 12, then a final pulse of 4 x their "
          "time; program and verify at VPP 12.5 V, VCC 6 V (sheet: VPP 12.5 V +- 0.3 V, VCC 6 V "
          "+- 0.25 V); the program's own fast sequence, within ST's M27128A sheet: at most 25 "
          "unit pulses, final 3 x their time (2.85 to 78.75 ms)\n",
          "\nNMC27C64                                    8 KiB   up      simulated only  program\n"
          "    National, Fairchild; sheet: National/Fairchild NMC27C64 (DS008634); VCC while "
          "programming not read\n    500 us unit pulses until the location verifies, at most 20, "
          "no final pulse;",
          "\n27C256, M27C256B, AM27C256, NM27C256        32 KiB  up      simulated only  program "
          "(12.5 V for 12.75 V +- 0.25 V)\n    ST, AMD, Fairchild [inputs rated against VCC];",
          "final check: every byte at VCC 6 V, then 4.2 V (the board gives 6 V only)\n",
          "\nTMS27C128                                   16 KiB  up      simulated only  read only "
          "(SNAP! 13 V)\n",
          "\nW27C512, W27E512                            64 KiB  down    simulated only  read only "
          "(erase 14 V)\n",
          "Microchip's\nchips, marked with the bare number and its logo, are MCHP27C64"}) {
        EXPECT_NE(Listed.Out.find(Line), std::string::npos) << Line << "in\n" << Listed.Out;
    }
    // The socket's pins by their datasheet names, never the board's line names.
    for (const char* Internal : {"OEEpromA15", "CEPGM", "A14PGM"}) {
        EXPECT_EQ(Listed.Out.find(Internal), std::string::npos) << Listed.Out;
    }
    const struct {
        const char* Typed;
        const char* Said;
    } Unknown[] = {
        {"27C129", "unknown part '27C129' (near: 27C128 (Intel, SGS-Thomson/ST: 1 ms pulses"},
        // National's part is NMC27C64; a near name says whose algorithm it
        // leads to.
        {"NM27C64", "NMC27C64 (National, Fairchild: 500 us pulses at 12.5 V)"},
        {"TMS27C64", "AM27C64 (AMD: 100 us pulses at 12.5 V)"},
        {"2716", "a 24-pin part"},
        {"flash", "unknown part 'flash' ('dozid-sim -l' lists the parts)"},
    };
    for (const auto& Case : Unknown) {
        ProgramSetup Setup;
        Setup.Args = {"-p", Case.Typed, "-b"};
        const ProgramRun Refused = RunProgram(Program, Setup);
        EXPECT_EQ(Refused.Status, 64);
        EXPECT_NE(Refused.Err.find(Case.Said), std::string::npos) << Refused.Err;
    }
    // Case does not matter.
    ProgramSetup Lower;
    Lower.Args = {"--part", "27c256", "-b"};
    Lower.Env = {{"BOARDSIM", "part=27C256"}};
    const ProgramRun Found = RunProgram(Program, Lower);
    EXPECT_EQ(Found.Status, 0) << Found.Err;
    EXPECT_NE(Found.Err.find("for the 27C256"), std::string::npos) << Found.Err;
}

// From the menu: the title names the part and its switch; a raw image loaded,
// programmed and verified, read back and saved, for each programmable part.
TEST_P(ProgrammablePart, FromTheMenu) {
    const PartCase& Case = GetParam();
    {
        TempDir Dir;
        const std::string Image = SparseImage(77, Case.Size, 800);
        WriteFile(Dir / "image.bin", Image);
        PtyProgram Dozid(
            Program,
            {{"BOARDSIM", std::string("part=") + Case.Name}, {"BOARDSIM_LOG", Dir / "board.log"}},
            "", {"-p", Case.Name});
        ASSERT_TRUE(Dozid.WaitFor(MenuPrompt));
        const char* Algorithm = Case.LongestPulse == 105   ? " 100us pulses"
                                : Case.LongestPulse == 550 ? " 500us pulses"
                                                           : " Fast";
        EXPECT_NE(Dozid.Output().find(std::string(Case.Name) + Algorithm +
                                      ". Make sure VPP switch in up posistion"),
                  std::string::npos)
            << Dozid.Output();
        ASSERT_TRUE(
            MenuStep(Dozid, "7", Dir / "image.bin", std::to_string(Case.Size) + " Bytes read"));
        ASSERT_TRUE(MenuStep(Dozid, "2", "", "Verify OK"));
        ASSERT_TRUE(MenuStep(Dozid, "8", "", "\n"));
        ASSERT_TRUE(MenuStep(Dozid, "3", "", "EPROM Read"));
        ASSERT_TRUE(MenuStep(Dozid, "9", Dir / "read.bin", "File Written"));
        Dozid.Send("E");
        EXPECT_EQ(Dozid.Wait(), 0);
        EXPECT_EQ(ReadFile(Dir / "read.bin"), Image);
        const std::string Log = ReadFile(Dir / "board.log");
        ExpectPowerLog(Log, Case.Name, Case.PulseLine);
    }
}

// The simulated socket holds the part -p names, erased or as BOARDSIM_PART
// kept it, behind the switch it needs; a part= in BOARDSIM still decides, the
// way to try a wrong choice. Whole runs as a user types them: no BOARDSIM.
struct FollowCase {
    const char* Name;  // for the test
    const char* Board; // BOARDSIM, "" for none
    std::vector<std::string> Args;
    std::size_t Size; // of the image, and of the part kept
    bool Kept;        // BOARDSIM_PART holds the image before the run
    int Status;
    const char* Says;   // on standard error
    const char* Output; // "image": standard output is the image
};

class SocketFollows : public ::testing::TestWithParam<FollowCase> {};

TEST_P(SocketFollows, ThePartDashPNames) {
    const FollowCase& Case = GetParam();
    TempDir Dir;
    const std::string Image = NoiseImage(23, Case.Size);
    WriteFile(Dir / "image.bin", Image);
    if (Case.Kept) WriteFile(Dir / "kept.bin", Image);
    ProgramSetup Setup;
    for (const std::string& Arg : Case.Args) {
        Setup.Args.push_back(Arg == "IMAGE" ? Dir / "image.bin" : Arg);
    }
    Setup.Env = {{"BOARDSIM_PART", Dir / "kept.bin"}, {"BOARDSIM_LOG", Dir / "board.log"}};
    if (*Case.Board != '\0') Setup.Env.emplace_back("BOARDSIM", Case.Board);
    const ProgramRun Run = RunProgram(Program, Setup);
    EXPECT_EQ(Run.Status, Case.Status) << Run.Err;
    EXPECT_NE(Run.Err.find(Case.Says), std::string::npos) << Run.Err;
    // No warning that the part is not the one chosen.
    EXPECT_EQ(Run.Err.find("the part in the socket is not"), std::string::npos) << Run.Err;
    EXPECT_EQ(Run.Err.find("identical"), std::string::npos) << Run.Err;
    if (std::string(Case.Output) == "image") {
        EXPECT_TRUE(Run.Out == Image);
    }
    if (Case.Status == 0) {
        EXPECT_TRUE(ReadFile(Dir / "kept.bin") == Image);
    }
    ExpectPowerLog(ReadFile(Dir / "board.log"), Case.Name, PulseLineOf(Case.Args[1]));
}

const FollowCase Follows[] = {
    {"Write27256", "", {"-p", "27256", "-w", "IMAGE"}, 0x8000, false, 0, "Verify OK", ""},
    {"Write2764A", "", {"-p", "2764A", "-w", "IMAGE"}, 0x2000, false, 0, "Verify OK", ""},
    {"WriteM27C256B", "", {"-p", "m27c256b", "-w", "IMAGE"}, 0x8000, false, 0, "Verify OK", ""},
    {"Read27256Kept", "", {"-p", "27256", "-r", "-"}, 0x8000, true, 0, "EPROM Read", "image"},
    {"Read27512BehindItsSwitch",
     "",
     {"-p", "27512", "-r", "-"},
     0x10000,
     true,
     0,
     "VPP switch down",
     "image"},
    {"BoardsimPartDecides",
     "part=27C128",
     {"-p", "27256", "-w", "IMAGE"},
     0x8000,
     false,
     7,
     "Program Failed At 0000",
     ""},
};

INSTANTIATE_TEST_SUITE_P(PartsSim, SocketFollows, ::testing::ValuesIn(Follows),
                         [](const ::testing::TestParamInfo<FollowCase>& Info) {
                             return std::string(Info.param.Name);
                         });

// The menu too: the part -p names, read whole into the buffer and saved.
TEST(PartsSimMenu, TheSocketFollowsDashP) {
    TempDir Dir;
    const std::string Image = NoiseImage(24, 0x8000);
    WriteFile(Dir / "kept.bin", Image);
    ProgramSetup Setup;
    Setup.Args = {"-p", "27C256"};
    Setup.Env = {{"BOARDSIM_PART", Dir / "kept.bin"}};
    Setup.Input = "3k9" + (Dir / "read.bin") + "\nk";
    const ProgramRun Run = RunProgram(Program, Setup);
    EXPECT_EQ(Run.Status, 0) << Run.Out << Run.Err;
    EXPECT_TRUE(ReadFile(Dir / "read.bin") == Image);
}

INSTANTIATE_TEST_SUITE_P(PartsSim, ProgrammablePart, ::testing::ValuesIn(Programmable), PartName);
INSTANTIATE_TEST_SUITE_P(PartsSim, ReadOnlyPart, ::testing::Values("27512", "27C512"),
                         [](const ::testing::TestParamInfo<const char*>& Info) {
                             return std::string("Part") + Info.param;
                         });

} // namespace

namespace {

// The whole part at VCC 6 V: after programming, and before -m --strict's
// 5 V verify. A location whose cells lost charge after their program
// verify (fade6=) reads right at 5 V and wrong at 6 V: only that check
// finds it.
struct SixVoltCase {
    const char* What;
    std::vector<std::string> Args; // IMAGE stands for the image file
    const char* Part;
    const char* Switch;
    bool Programmed; // the part holds the image before the run
    const char* Fault;
    int Status;
    const char* Said;
    const char* Also = ""; // said too
};

const SixVoltCase SixVoltCases[] = {
    {"WriteFindsAFadedLocation",
     {"-w", "IMAGE"},
     "27C128",
     "up",
     false,
     " fade6=1234:FF",
     8,
     "Verify Failed at VCC 6 V"},
    {"WriteOfA100usPart",
     {"-p", "AM27C128", "-w", "IMAGE"},
     "AM27C128",
     "up",
     false,
     " fade6=0100:FF",
     8,
     "1 byte differs at VCC 6 V"},
    {"WriteOfASoundPart",
     {"-p", "27C256", "-w", "IMAGE"},
     "27C256",
     "up",
     false,
     "",
     0,
     "Verify OK"},
    {"VerifyAt5VAloneMissesIt",
     {"-m", "IMAGE"},
     "27C128",
     "up",
     true,
     " fade6=1234:FF",
     0,
     "Verify OK"},
    {"StrictVerifyFindsIt",
     {"-m", "IMAGE", "--strict"},
     "27C128",
     "up",
     true,
     " fade6=1234:FF",
     8,
     "Verify Failed at VCC 6 V"},
    {"StrictVerifyOfASoundPart",
     {"-m", "IMAGE", "--strict"},
     "27C128",
     "up",
     true,
     "",
     0,
     "Verify OK\nBoth checks passed: at VCC 6 V and at VCC 5 V\n"},
    // A location the passes at 5 V disagree on is unstable (12), whichever
    // check meets it; one the check at 6 V also fails is said both ways.
    {"StrictVerifyOfAnUnstableLocation",
     {"-m", "IMAGE", "--strict"},
     "27C128",
     "up",
     true,
     " unstable=1234:01",
     12,
     "Unstable read"},
    {"StrictVerifyOfAnUnstableFadedLocation",
     {"-m", "IMAGE", "--strict"},
     "27C128",
     "up",
     true,
     " unstable=1234:01 fade6=1234:FF",
     12,
     "Verify Failed at VCC 6 V",
     "\nUnstable read\n"},
    {"StrictVerifyOfA27512",
     {"-p", "27512", "--strict", "-m", "IMAGE"},
     "27512",
     "down",
     true,
     " fade6=0100:FF",
     8,
     "Verify Failed at VCC 6 V"},
};

void PrintTo(const SixVoltCase& Case, std::ostream* Out) {
    *Out << Case.What;
}

class SixVolt : public ::testing::TestWithParam<SixVoltCase> {};

TEST_P(SixVolt, TheWholePartIsReadAtSixVolts) {
    const SixVoltCase& Case = GetParam();
    const std::size_t Size = std::string(Case.Part).find("256") != std::string::npos ? 0x8000
                             : std::string(Case.Part) == "27512"                     ? 0x10000
                                                                                     : 0x4000;
    TempDir Dir;
    // No byte FF, so that a faded location always reads otherwise.
    std::string Image = RandomImage(44, Size);
    for (char& Byte : Image) {
        if (Byte == '\xFF') Byte = '\x7F';
    }
    WriteFile(Dir / "image.bin", Image);
    std::vector<std::string> Args = Case.Args;
    for (std::string& Arg : Args) {
        if (Arg == "IMAGE") Arg = Dir / "image.bin";
    }
    std::string Board = std::string("part=") + Case.Part + " switch=" + Case.Switch + Case.Fault;
    if (Case.Programmed) Board += " contents=" + (Dir / "image.bin");
    ProgramSetup Setup;
    Setup.Args = Args;
    Setup.Env = {{"BOARDSIM", Board}, {"BOARDSIM_LOG", Dir / "board.log"}};
    const ProgramRun Run = RunProgram(Program, Setup);
    const std::string Log = ReadFile(Dir / "board.log");
    EXPECT_EQ(Run.Status, Case.Status) << Run.Err;
    EXPECT_NE(Run.Err.find(Case.Said), std::string::npos) << Run.Err;
    EXPECT_NE(Run.Err.find(Case.Also), std::string::npos) << Run.Err;
    if (Case.Status == 12) {
        EXPECT_EQ(Run.Err.find("Verify OK"), std::string::npos) << Run.Err;
    }
    if (Case.Status == 8) {
        // The verify's own diagnosis follows, and no 5 V verify passes it.
        EXPECT_NE(Run.Err.find("address, file, part"), std::string::npos) << Run.Err;
        EXPECT_EQ(Run.Err.find("Verify OK"), std::string::npos) << Run.Err;
    }
    ExpectPowerLog(Log, Case.Part, PulseLineOf(Case.Part));
    // A read at VCC 6 V with VPP at its read level, after the last pulse.
    const bool Programs = std::find(Args.begin(), Args.end(), "-w") != Args.end();
    const bool Strict = std::find(Args.begin(), Args.end(), "--strict") != Args.end();
    bool SawPulse = false;
    bool ReadAt6V = false;
    const std::string ReadVpp = std::string(Case.Switch) == "up" ? "5" : "0";
    for (const auto& Change : LogLines(Log, "data")) {
        if (Change.at("vpp") == "12.5") {
            SawPulse = true;
            ReadAt6V = false;
        }
        if (Change.at("vcc") == "6" && Change.at("vpp") == ReadVpp && Change.at("cepgm") == "0") {
            ReadAt6V = true;
        }
    }
    EXPECT_EQ(SawPulse, Programs);
    EXPECT_EQ(ReadAt6V, Programs || Strict);
}

INSTANTIATE_TEST_SUITE_P(PartsSim, SixVolt, ::testing::ValuesIn(SixVoltCases),
                         [](const ::testing::TestParamInfo<SixVoltCase>& Info) {
                             return std::string(Info.param.What);
                         });

} // namespace
