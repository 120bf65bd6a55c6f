// --port and --ports of rigcheck-sim and dozid-sim as whole programs on the
// simulated board: the board at a PCI card's base found only when named,
// nothing but the named base touched, every bad SPEC refused before the
// port, and the simulated PC's ports listed with status reads only.
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/safe.h"
#include "tests/support/sim_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string Rigcheck = PROGRAM_RIGCHECK_SIM;
const std::string Dozid = PROGRAM_DOZID_SIM;

// Keys typed ahead on standard input, then its end.
ProgramSetup Typed(const std::string& Input = "abcdef") {
    ProgramSetup Setup;
    Setup.Input = Input;
    return Setup;
}

std::size_t Count(const std::string& Text, const std::string& Part) {
    std::size_t Found = 0;
    for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
        ++Found;
    return Found;
}

const std::string PciBoard = "boards=D010 parports=378,D010";

// The board on a PCIe card's port: found when --port names it (by base or
// by kernel port), by the same search, and not found without it.
TEST(PortChoice, TheBoardAtAPcieBaseIsFoundOnlyWhenNamed) {
    struct Case {
        const std::string* Program;
        std::vector<std::string> Args;
        int Status;
    };
    const std::vector<Case> Cases = {
        {&Rigcheck, {"--port", "0xD010"}, 0},
        {&Rigcheck, {"--port=0xd010"}, 0},
        {&Rigcheck, {"--port", "parport1"}, 0},
        {&Rigcheck, {"--port", "/dev/parport1"}, 0},
        {&Rigcheck, {}, 1},
        {&Rigcheck, {"--port", "0x378"}, 1},
        {&Dozid, {"-b", "--port", "0xD010"}, 0},
        {&Dozid, {"--port", "parport1", "-r", "-", "-f", "ihex"}, 0},
        {&Dozid, {"-b"}, 1},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(*Each.Program + " " + testing::PrintToString(Each.Args));
        SimRun R(*Each.Program, Each.Args, PciBoard, Typed());
        EXPECT_EQ(R.Result.Status, Each.Status) << R.Result.Out << R.Result.Err;
        const std::string Said = R.Result.Out + R.Result.Err;
        EXPECT_NE(Said.find("Waiting for programmer response\n"), std::string::npos) << Said;
        if (Each.Status == 0) {
            EXPECT_NE(Said.find("Programmer found at D010\n"), std::string::npos) << Said;
            EXPECT_EQ(Said.find("Error programmer not found"), std::string::npos);
            ExpectSafe(LogFields(R.Text(), "end"));
        } else {
            EXPECT_NE(Said.find("Error programmer not found\n"), std::string::npos) << Said;
            // The board at D010 was never touched.
            const auto End = LogFields(R.Text(), "end");
            EXPECT_EQ(End.at("base"), "D010");
            EXPECT_EQ(End.at("counter"), "0");
            EXPECT_EQ(End.at("data"), "00");
        }
    }
}

// The menu takes --port too.
TEST(PortChoice, TheMenuLooksAtTheNamedPort) {
    SimRun R(Dozid, {"--port", "0xD010"}, PciBoard, Typed("E"));
    EXPECT_EQ(R.Result.Status, 0) << R.Result.Out << R.Result.Err;
    EXPECT_NE(R.Result.Out.find("Programmer found at D010\n"), std::string::npos);
    ExpectSafe(LogFields(R.Text(), "end"));
}

// A named base with no board: "Error programmer not found", status 1, and
// the boards at the usual bases are never touched; the search at that base
// is the usual one (a counter reset of 16384 clocks, status reads only
// between the clock writes).
TEST(PortChoice, AnEmptyNamedBaseTouchesNoOtherBase) {
    for (const std::string* Program : {&Rigcheck, &Dozid}) {
        SCOPED_TRACE(*Program);
        SimRun R(*Program, {"--port", "0xE000"}, "boards=378,278,3EB", Typed());
        EXPECT_EQ(R.Result.Status, 1);
        EXPECT_NE((R.Result.Out + R.Result.Err).find("Error programmer not found\n"),
                  std::string::npos);
        const std::string Board = R.Text();
        EXPECT_EQ(Count(Board, "data base="), 0u) << Board;
        EXPECT_EQ(Count(Board, "control base="), 0u) << Board;
        const auto Ends = LogLines(Board, "end");
        ASSERT_EQ(Ends.size(), 3u) << Board;
        for (const auto& End : Ends) {
            EXPECT_EQ(End.at("counter"), "0") << End.at("base");
            EXPECT_EQ(End.at("shift"), "0") << End.at("base");
            EXPECT_EQ(End.at("data"), "00") << End.at("base");
            EXPECT_EQ(End.at("control"), "00") << End.at("base");
        }
    }
}

// Without --port, the three usual bases as ever: the last that answers wins.
TEST(PortChoice, WithoutPortTheThreeBasesAreSearched) {
    SimRun R(Rigcheck, {}, "boards=378,3EB,D010", Typed());
    EXPECT_EQ(R.Result.Status, 0);
    EXPECT_NE(R.Result.Out.find("Programmer found at 3EB\n"), std::string::npos);
}

// Every bad SPEC is a usage error before the port is touched: no board log.
TEST(PortChoice, BadSpecsAreUsageErrorsBeforeAnyPort) {
    struct Case {
        const char* Spec;
        const char* Said;
    };
    const Case Cases[] = {
        {"D010", "give a base address in hex"},
        {"xyz", "give a base address in hex"},
        {"", "give a base address in hex"},
        {"0x", "hex digits after 0x"},
        {"0xG000", "hex digits after 0x"},
        {"0x-10", "hex digits after 0x"},
        {"0xD010 ", "hex digits after 0x"},
        {"0xD011", "a multiple of 4"},
        {"0x37A", "a multiple of 4"},
        {"0x80", "0x100 or above"},
        {"0x0", "0x100 or above"},
        {"0x10000", "at most 0xFFFC"},
        {"0x123456789", "hex digits after 0x"},
        {"parport", "give a base address in hex"},
        {"parport1x", "give a base address in hex"},
        {"parport-1", "give a base address in hex"},
        {"/dev/parport", "give a base address in hex"},
        {"/dev/lp0", "give a base address in hex"},
        {"/dev/usb/lp0", "give a base address in hex"},
        {"parport2", "the kernel has no parallel port parport2"},
        {"/dev/parport7", "the kernel has no parallel port parport7"},
        {"parport99999999999", "give a base address in hex"},
        // Names the kernel never gives, though their numbers are its ports'.
        {"parport00", "the kernel names its ports without leading zeros (parport0)"},
        {"/dev/parport01", "the kernel names its ports without leading zeros (parport1)"},
        {"parport001", "without leading zeros (parport1)"},
    };
    for (const std::string* Program : {&Rigcheck, &Dozid}) {
        for (const Case& Each : Cases) {
            SCOPED_TRACE(*Program + " --port '" + Each.Spec + "'");
            SimRun R(*Program, {"--port", Each.Spec}, PciBoard, Typed());
            EXPECT_EQ(R.Result.Status, 64);
            EXPECT_EQ(R.Result.Out, "");
            EXPECT_NE(R.Result.Err.find(Each.Said), std::string::npos) << R.Result.Err;
            EXPECT_NE(R.Result.Err.find("sage: "), std::string::npos) << R.Result.Err;
            EXPECT_FALSE(fs::exists(R.Log)) << "the port was touched";
        }
    }
    // A kernel port whose base is no base: the simulated PC's parport0 at 0x80.
    SimRun R(Rigcheck, {"--port", "parport0"}, "parports=80", Typed());
    EXPECT_EQ(R.Result.Status, 64);
    EXPECT_NE(R.Result.Err.find("(at 0x80): a port's base address is 0x100 or above"),
              std::string::npos)
        << R.Result.Err;
    // The option's own misuse.
    for (const std::vector<std::string>& Args :
         std::vector<std::vector<std::string>>{{"--port"},
                                               {"--port", "0x378", "--port", "0x278"},
                                               {"--ports", "--port", "0x378"},
                                               {"--port", "0x378", "extra"}}) {
        SCOPED_TRACE(testing::PrintToString(Args));
        SimRun Misused(Rigcheck, Args, PciBoard, Typed());
        EXPECT_EQ(Misused.Result.Status, 64);
        EXPECT_FALSE(fs::exists(Misused.Log));
    }
}

// --ports lists and does nothing else: an operation or any other option
// with it is a usage error, with no list and no port touched.
TEST(PortChoice, PortsWithAnythingElseIsAUsageError) {
    struct Case {
        const std::string* Program;
        std::vector<std::string> Args;
    };
    const std::vector<Case> Cases = {
        {&Dozid, {"-w", "image.bin", "--ports"}},
        {&Dozid, {"--ports", "-r", "out.bin"}},
        {&Dozid, {"--ports", "-b"}},
        {&Dozid, {"--ports", "--strict"}},
        {&Dozid, {"-p", "27256", "--ports"}},
        {&Dozid, {"--ports", "--port", "0xD010"}},
        {&Dozid, {"--ports", "--ports"}},
        {&Rigcheck, {"--ports", "--probe"}},
        {&Rigcheck, {"--port", "0xD010", "--ports"}},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(*Each.Program + " " + testing::PrintToString(Each.Args));
        SimRun R(*Each.Program, Each.Args, PciBoard, Typed());
        EXPECT_EQ(R.Result.Status, 64);
        EXPECT_EQ(R.Result.Out, "") << "no list";
        EXPECT_NE(R.Result.Err.find("'--ports' lists every port; give it alone"), std::string::npos)
            << R.Result.Err;
        EXPECT_FALSE(fs::exists(R.Log)) << "the port was touched";
        EXPECT_FALSE(fs::exists("out.bin"));
    }
}

// --ports on the simulated PC: each kernel port with what to type, measured
// with status reads only; none at all is status 1.
TEST(PortChoice, PortsListsTheSimulatedPcsPorts) {
    for (const std::string* Program : {&Rigcheck, &Dozid}) {
        SCOPED_TRACE(*Program);
        SimRun R(*Program, {"--ports"}, PciBoard, Typed());
        EXPECT_EQ(R.Result.Status, 0) << R.Result.Err;
        const std::string Name = fs::path(*Program).filename();
        const std::string& Out = R.Result.Out;
        EXPECT_NE(Out.find("parport0 at 0x378"), std::string::npos) << Out;
        EXPECT_NE(Out.find("parport1 at 0xD010"), std::string::npos) << Out;
        EXPECT_NE(Out.find("use it:    " + Name + " --port parport1\n"), std::string::npos) << Out;
        EXPECT_NE(Out.find(" us a status read\n"), std::string::npos) << Out;
        const std::string Board = R.Text();
        const auto Accesses = LogFields(Board, "accesses");
        EXPECT_EQ(Accesses.at("writes"), "0") << Board;
        EXPECT_EQ(Accesses.at("reads"), "2000") << Board;

        // The time shown is the simulated port's access time, as dozid(1)
        // gives it (access=, 1000 ns by default), not the host's cost.
        EXPECT_EQ(Count(Out, "access:    1.00 us a status read\n"), 2u) << Out;
        SimRun Slow(*Program, {"--ports"}, PciBoard + " access=2500", Typed());
        EXPECT_EQ(Count(Slow.Result.Out, "access:    2.50 us a status read\n"), 2u)
            << Slow.Result.Out;

        SimRun None(*Program, {"--ports"}, "parports=none", Typed());
        EXPECT_EQ(None.Result.Status, 1);
        EXPECT_NE(None.Result.Out.find("No parallel port."), std::string::npos) << None.Result.Out;
    }
}

} // namespace

// The three bases searched by default are always good --port bases, 0x3EB
// (no multiple of 4) included: the board there is found, and no other base
// is touched.
TEST(PortChoice, EachDefaultBaseIsAGoodPort) {
    for (const std::string* Program : {&Rigcheck, &Dozid}) {
        for (const char* Base : {"378", "278", "3EB"}) {
            SCOPED_TRACE(*Program + " --port 0x" + Base);
            const std::vector<std::string> Args = {"--port", std::string("0x") + Base};
            std::vector<std::string> WithOperation = Args;
            if (Program == &Dozid) WithOperation.push_back("-b");
            SimRun R(*Program, WithOperation, std::string("boards=") + Base, Typed());
            EXPECT_EQ(R.Result.Status, 0) << R.Result.Out << R.Result.Err;
            EXPECT_NE(
                (R.Result.Out + R.Result.Err).find(std::string("Programmer found at ") + Base),
                std::string::npos)
                << R.Result.Out << R.Result.Err;
            EXPECT_EQ(LogLines(R.Text(), "end").size(), 1u);
        }
    }
}

// The board not found: each kernel port at a base the search did not
// probe is named after the message, with the option to try; a port the
// search probed, and a USB adapter's port (base 0), are not.
TEST(PortChoice, NotFoundNamesTheKernelPortsToTry) {
    struct Case {
        std::vector<std::string> Args;
        std::string Board;
        std::string After; // what follows "Error programmer not found\n"
    };
    const std::vector<Case> Cases = {
        {{}, PciBoard, "parport1 is at 0xD010: try --port parport1\n"},
        {{},
         "boards=none parports=378,0,D010,E000",
         "parport2 is at 0xD010: try --port parport2\nparport3 is at 0xE000: try --port "
         "parport3\n"},
        {{"--port", "0x278"},
         "boards=none parports=378",
         "parport0 is at 0x378: try --port parport0\n"},
        {{}, "boards=none parports=378,278", ""},
    };
    for (const std::string* Program : {&Rigcheck, &Dozid}) {
        for (const Case& Each : Cases) {
            SCOPED_TRACE(*Program + " " + testing::PrintToString(Each.Args) + " " + Each.Board);
            std::vector<std::string> Args = Each.Args;
            if (Program == &Dozid) Args.push_back("-b");
            SimRun R(*Program, Args, Each.Board, Typed());
            EXPECT_EQ(R.Result.Status, 1);
            const std::string Said = R.Result.Out + R.Result.Err;
            const std::string Message = "Error programmer not found\n";
            const std::size_t At = Said.find(Message);
            ASSERT_NE(At, std::string::npos) << Said;
            EXPECT_EQ(Said.substr(At + Message.size()), Each.After) << Said;
        }
    }
}

// A kernel port registered with base 0, as USB parallel adapters' drivers
// register theirs: --ports lists it as not usable and says why, with no
// --port line; --port names it only to be refused with the same reason.
TEST(PortChoice, ABaseZeroPortIsNotUsable) {
    SimRun Listed(Rigcheck, {"--ports"}, "parports=378,0", Typed());
    EXPECT_EQ(Listed.Result.Status, 0) << Listed.Result.Err;
    const std::string& Out = Listed.Result.Out;
    EXPECT_NE(Out.find("parport1 at 0x0,"), std::string::npos) << Out;
    EXPECT_NE(Out.find("the board: not usable: it has no I/O registers (base 0): a USB parallel "
                       "adapter's port"),
              std::string::npos)
        << Out;
    EXPECT_EQ(Out.find("--port parport1"), std::string::npos) << Out;
    EXPECT_NE(Out.find("--port parport0"), std::string::npos) << Out;

    SimRun Named(Rigcheck, {"--port", "parport1"}, "parports=378,0", Typed());
    EXPECT_EQ(Named.Result.Status, 64);
    EXPECT_NE(Named.Result.Err.find("bad port 'parport1' (at 0x0): it has no I/O registers"),
              std::string::npos)
        << Named.Result.Err;
    EXPECT_FALSE(fs::exists(Named.Log));
}
