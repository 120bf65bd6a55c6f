// --safe of rigcheck-sim and dozid-sim as whole programs, on a board whose
// data register holds what the kernel's probe of the port leaves there
// (0x04: VPP at 12.5 V, VCC at 5 V, the latch driving the data lines): the
// safe state is the first thing each port searched is given, no write ever
// has a supply on or the latch on the data lines, and the run ends there.
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/safe.h"
#include "tests/support/sim_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string Rigcheck = PROGRAM_RIGCHECK_SIM;
const std::string Dozid = PROGRAM_DOZID_SIM;

// Standard input at its end from the start.
ProgramSetup NoInput() {
    ProgramSetup Setup;
    Setup.InputFromNull = true;
    return Setup;
}

// The register writes the board saw, in order: "data" and "control" lines.
std::vector<std::string> Writes(const std::string& Log) {
    std::vector<std::string> Found;
    std::istringstream Lines(Log);
    for (std::string Line; std::getline(Lines, Line);) {
        if (Line.starts_with("data ") || Line.starts_with("control ")) Found.push_back(Line);
    }
    return Found;
}

} // namespace

TEST(Safe, TheBoardIsMadeSafeFromTheKernelsStateRaisingNoSupply) {
    struct Case {
        const char* Name;
        const std::string* Program;
        std::vector<std::string> Args;
        std::string Board;
        int Status;
        std::string Base; // where the board sits, hex as the log has it
    };
    const std::vector<Case> Cases = {
        {"rigcheck, empty socket", &Rigcheck, {"--safe"}, "data=04", 0, "378"},
        {"dozid, a 27C128 in the socket", &Dozid, {"--safe"}, "data=04", 0, "378"},
        {"a 27256, VPP on pin 1", &Dozid, {"--safe"}, "data=04 part=27256", 0, "378"},
        {"--port by base", &Dozid, {"--safe", "--port", "0x278"}, "boards=278 data=04", 0, "278"},
        {"--port by kernel port",
         &Rigcheck,
         {"--port", "parport1", "--safe"},
         "boards=D010 parports=378,D010 data=04 part=27C128",
         0,
         "D010"},
        // A board whose counter does not answer is not found, and still safe:
        // the safe state went out before the search.
        {"counter fault", &Rigcheck, {"--safe"}, "data=04 overflow=0 part=27C128", 1, "378"},
        {"after a run's safe state", &Dozid, {"--safe"}, "", 0, "378"},
    };
    for (const Case& C : Cases) {
        SimRun Run(*C.Program, C.Args, C.Board, NoInput());
        const std::string Said = Run.Result.Out + Run.Result.Err;
        EXPECT_EQ(Run.Result.Status, C.Status) << C.Name << "\n" << Said;
        if (C.Status == 0) {
            EXPECT_NE(Said.find("Programmer found at " + C.Base + "\nSafe to insert/remove EPROM"),
                      std::string::npos)
                << C.Name << "\n"
                << Said;
        } else {
            EXPECT_NE(Said.find("Error programmer not found"), std::string::npos) << C.Name;
        }
        const std::string Log = Run.Text();
        const std::vector<std::string> Written = Writes(Log);
        ASSERT_FALSE(Written.empty()) << C.Name;
        // The first write of all: the whole safe byte, before any clock.
        EXPECT_TRUE(Written.front().starts_with("data base=" + C.Base + " data=23 "))
            << C.Name << ": " << Written.front();
        for (const auto& Data : LogLines(Log, "data")) {
            EXPECT_EQ(Data.at("data"), "23") << C.Name << ": only the safe byte is written";
            EXPECT_EQ(Data.at("vcc"), "0") << C.Name;
            EXPECT_EQ(Data.at("vpp"), "0") << C.Name;
        }
        ExpectSafe(LogFields(Log, "end"), C.Name);
    }
}

// --safe takes nothing but --port, and refuses the rest before any port is
// touched.
TEST(Safe, AnythingButThePortIsRefusedBeforeThePort) {
    struct Case {
        const std::string* Program;
        std::vector<std::string> Args;
        std::string Problem;
    };
    const std::vector<Case> Cases = {
        {&Rigcheck, {"--safe", "--probe"}, "'--safe' makes the board safe and ends"},
        {&Rigcheck, {"--safe", "--safe"}, "unexpected argument '--safe'"},
        {&Rigcheck, {"--safe", "--ports"}, "'--ports' lists every port; give it alone"},
        {&Dozid, {"--safe", "-r", "out.bin"}, "two operations at once: '--safe' and '-r'"},
        {&Dozid, {"--safe", "-p", "27256"}, "option '--safe' takes no option but --port"},
        {&Dozid, {"--settle", "20", "--safe"}, "option '--safe' takes no option but --port"},
        {&Dozid, {"--safe=1"}, "option '--safe' takes no value"},
    };
    for (const Case& C : Cases) {
        SimRun Run(*C.Program, C.Args, "data=04", NoInput());
        EXPECT_EQ(Run.Result.Status, 64) << C.Args.back() << "\n" << Run.Result.Err;
        EXPECT_NE(Run.Result.Err.find(C.Problem), std::string::npos) << Run.Result.Err;
        EXPECT_EQ(Run.Text(), "") << "the port was touched";
    }
}
