// The simulated board's faults on every part its socket can hold, and the
// part BOARDSIM_PART keeps, as whole runs of dozid-sim: each fault setting
// has its effect whatever the part (a part of several banks included), a run
// with a smaller part keeps what it did not touch of a larger one, and one
// kept part is one socket, which two runs never share.
#include "tests/support/images.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <termios.h>
#include <vector>

namespace {

const std::string Program = PROGRAM_DOZID_SIM;

struct Listed {
    std::string Name;
    std::size_t Size;
    bool Programs;  // the board programs it
    bool ReadsAt6V; // dozid reads it at VCC 6 V (--strict): all but the 21 V parts
};

// Every part dozid knows, each one the simulator holds: from dozid -l.
std::vector<Listed> EveryPart() {
    ProgramSetup Setup;
    Setup.Args = {"-l"};
    const ProgramRun List = RunProgram(Program, Setup);
    std::vector<Listed> Parts;
    std::istringstream Lines(List.Out);
    std::string Line;
    std::getline(Lines, Line); // the heading
    while (std::getline(Lines, Line)) {
        if (Line.starts_with("    ")) continue; // a row's makers, sheet and algorithm
        const std::size_t K = Line.find(" KiB");
        if (K == std::string::npos) break; // the remarks below the table
        std::string Name = Line.substr(0, Line.find_first_of(", "));
        std::size_t Start = Line.rfind(' ', K - 1) + 1;
        const std::size_t Size = std::stoul(Line.substr(Start, K - Start)) * 1024;
        Parts.push_back({Name, Size, Line.find("read only") == std::string::npos,
                         Line.find("VPP 21 V") == std::string::npos});
    }
    return Parts;
}

std::string Hex(std::size_t Address) {
    char Text[8];
    std::snprintf(Text, sizeof Text, "%zX", Address);
    return Text;
}

// A fault setting, with @FIRST and @LAST for a location near the start of
// the part and one in its last 16K bank; the operation (IMAGE: the part's
// contents as a file) and the status it must end with on every part, or
// Fails: any failure of the operation (which diagnosis a fault gets may
// depend on the part: a stuck data line can look like a VPP switch the
// wrong way round), never success, a usage error or a refused setting.
constexpr int Fails = -1;
struct FaultCase {
    const char* Name;
    std::string Board;
    std::vector<std::string> Args;
    int Status;
    bool Programs; // programs the part: only the parts the board programs
    bool At6V;     // shows only at VCC 6 V: only the parts dozid reads there
};

const std::vector<FaultCase> Faults = {
    {"none", "", {"-m", "IMAGE"}, 0, false, false},
    {"unstable in the first bank", "unstable=@FIRST:10", {"-r", "-"}, 12, false, false},
    {"unstable in the last bank", "unstable=@LAST", {"-r", "-"}, 12, false, false},
    {"unstable, blank check", "unstable=@LAST:80", {"-b"}, 12, false, false},
    {"unstable, verify", "unstable=@LAST:04", {"-m", "IMAGE"}, 12, false, false},
    {"dline0", "dline0=2", {"-m", "IMAGE"}, Fails, false, false},
    {"dline1", "dline1=5", {"-m", "IMAGE"}, Fails, false, false},
    {"aline0", "aline0=4", {"-m", "IMAGE"}, Fails, false, false},
    {"aline1", "aline1=7", {"-m", "IMAGE"}, Fails, false, false},
    {"stuck0", "stuck0=6", {"-m", "IMAGE"}, Fails, false, false},
    {"mux", "mux=1", {"-m", "IMAGE"}, Fails, false, false},
    {"order", "order=reversed", {"-m", "IMAGE"}, Fails, false, false},
    {"overflow", "overflow=16383", {"-m", "IMAGE"}, 4, false, false},
    {"start", "start=12345", {"-m", "IMAGE"}, 0, false, false},
    {"fade6", "fade6=@LAST:FF", {"-m", "IMAGE", "--strict"}, Fails, false, true},
    {"dead", "contents=erased dead=@LAST", {"-w", "IMAGE"}, 7, true, false},
    {"need", "contents=erased need=@LAST:10000000", {"-w", "IMAGE"}, 7, true, false},
};

std::string Placed(std::string Board, std::size_t Size) {
    for (const auto& [Mark, Address] :
         {std::pair<std::string, std::size_t>{"@FIRST", 0x123}, {"@LAST", Size - 0x5B}}) {
        for (std::size_t At = Board.find(Mark); At != std::string::npos; At = Board.find(Mark)) {
            Board.replace(At, Mark.size(), Hex(Address));
        }
    }
    return Board;
}

// The faults print by name in the test's trace.
void PrintTo(const FaultCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

} // namespace

// Faults x parts: every fault setting ends every part's run as it ends the
// 27C128's. The part holds an image of noise (no 0xFF and no 0x00 at
// @LAST), so every fault on a data or address line shows. One test per
// fault setting, so that CTest runs them side by side.
class EveryFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EveryFault, WorksOnEveryPart) {
    const FaultCase& Fault = GetParam();
    const std::vector<Listed> Parts = EveryPart();
    ASSERT_GE(Parts.size(), 10u);
    for (const Listed& Part : Parts) {
        if ((Fault.Programs && !Part.Programs) || (Fault.At6V && !Part.ReadsAt6V)) continue;
        SCOPED_TRACE(Part.Name + ": " + Fault.Name);
        TempDir Dir;
        std::string Image = NoiseImage(31, Part.Size);
        Image[Part.Size - 0x5B] = '\x5A';
        WriteFile(Dir / "image.bin", Image);
        ProgramSetup Setup;
        for (const std::string& Arg : Fault.Args) {
            Setup.Args.push_back(Arg == "IMAGE" ? Dir / "image.bin" : Arg);
        }
        Setup.Args.insert(Setup.Args.end(), {"-p", Part.Name});
        Setup.Env = {
            {"BOARDSIM", "contents=" + (Dir / "image.bin") + " " + Placed(Fault.Board, Part.Size)}};
        const ProgramRun Run = RunProgram(Program, Setup);
        if (Fault.Status == Fails) {
            EXPECT_TRUE(Run.Status > 0 && Run.Status < 64) << Run.Status << Run.Err;
        } else {
            EXPECT_EQ(Run.Status, Fault.Status) << Run.Err;
        }
    }
}

// A test's name: the fault's, its words run together.
std::string FaultName(const ::testing::TestParamInfo<FaultCase>& Info) {
    std::string Name;
    bool Upper = true;
    for (const char C : std::string(Info.param.Name)) {
        if (std::isalnum(static_cast<unsigned char>(C)) == 0) {
            Upper = true;
            continue;
        }
        Name += Upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(C))) : C;
        Upper = false;
    }
    return Name;
}

INSTANTIATE_TEST_SUITE_P(SimFaults, EveryFault, ::testing::ValuesIn(Faults), FaultName);

// A kept part is the part in the socket: a run with a smaller part (a
// command line, the menu left at once) reads and writes back only what that
// part reaches, and the rest of the file, and of its .weak beside it, stays
// as the larger part left it. A line of .weak beyond the smaller part is
// not that part's either: the 27C128 reads its location 1000 as kept, not
// as the 27256's 5000.
TEST(SimKeptPart, ASmallerPartKeepsWhatItDidNotTouch) {
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Input;
        std::size_t Reads; // bytes of the image on standard output
    };
    const std::vector<Case> Cases = {
        {"-r", {"-r", "-"}, "", 0x4000},
        {"-p 2764A -r", {"-p", "2764A", "-r", "-"}, "", 0x2000},
        {"-b", {"-b"}, "", 0},
        {"the menu left with E", {}, "E", 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TempDir Dir;
        const std::string Image = NoiseImage(47, 0x8000);
        WriteFile(Dir / "img32.bin", Image);
        ProgramSetup First;
        First.Args = {"-p", "27256", "-w", Dir / "img32.bin"};
        First.Env = {{"BOARDSIM_PART", Dir / "part.bin"}};
        ASSERT_EQ(RunProgram(Program, First).Status, 0);
        ASSERT_TRUE(ReadFile(Dir / "part.bin") == Image);
        const std::string Weak = "5000 at5v=00 at6v=00 data=00 pulsed=10 need=1000 weak\n";
        WriteFile(Dir / "part.bin.weak", Weak);
        ProgramSetup Then;
        Then.Args = C.Args;
        Then.Input = C.Input;
        Then.Env = First.Env;
        const ProgramRun Run = RunProgram(Program, Then);
        EXPECT_EQ(Run.Status, C.Name == std::string("-b") ? 5 : 0) << Run.Err;
        EXPECT_TRUE(Run.Out.substr(0, C.Reads) == Image.substr(0, C.Reads));
        EXPECT_EQ(ReadFile(Dir / "part.bin").size(), Image.size());
        EXPECT_TRUE(ReadFile(Dir / "part.bin") == Image);
        EXPECT_EQ(ReadFile(Dir / "part.bin.weak"), Weak);
    }
}

// One kept part, one socket: while a run holds it (the menu, waiting for a
// key), a second run is refused before it touches the board and the part
// is left as the first run leaves it; once the first has ended, the next
// run goes on.
TEST(SimKeptPart, TwoRunsNeverShareOneSocket) {
    TempDir Dir;
    const std::string Image = NoiseImage(53, 0x4000);
    WriteFile(Dir / "image.bin", Image);
    const PtyProgram::Environment Env = {{"BOARDSIM_PART", Dir / "part.bin"}};
    PtyProgram Menu(Program, Env);
    ASSERT_TRUE(Menu.WaitFor("Exit", 20000)) << Menu.Output();
    ProgramSetup Second;
    Second.Args = {"-w", Dir / "image.bin"};
    Second.Env = {{"BOARDSIM_PART", Dir / "part.bin"}, {"BOARDSIM_LOG", Dir / "board.log"}};
    const ProgramRun Refused = RunProgram(Program, Second);
    EXPECT_EQ(Refused.Status, 125);
    EXPECT_NE(Refused.Err.find("is the socket of another run"), std::string::npos) << Refused.Err;
    EXPECT_EQ(Refused.Err.find("Verify OK"), std::string::npos) << Refused.Err;
    EXPECT_EQ(ReadFile(Dir / "board.log"), "") << "the board was touched";
    // A second menu too, on a terminal it leaves as it found it.
    PtyProgram Again(Program, Env);
    EXPECT_EQ(Again.Wait(), 125);
    EXPECT_NE(Again.Output().find("is the socket of another run"), std::string::npos)
        << Again.Output();
    EXPECT_EQ(Again.Mode().c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    Menu.Send("E");
    EXPECT_EQ(Menu.Wait(), 0);
    EXPECT_EQ(ReadFile(Dir / "part.bin"), std::string(0x4000, '\xFF'));
    const ProgramRun Next = RunProgram(Program, Second);
    EXPECT_EQ(Next.Status, 0) << Next.Err;
    EXPECT_TRUE(ReadFile(Dir / "part.bin") == Image);
}
