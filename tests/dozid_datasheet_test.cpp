// dozid-sim held to the 27C128's datasheet on a simulated part as strict as
// silicon: supplies that take time to settle, pulse edges of 2 us, and
// locations that read programmed long before they have the margin that
// keeps them (the count of weak locations in the board's log shows what no
// read can).
#include "tests/support/files.h"
#include "tests/support/images.h"
#include "tests/support/run.h"
#include "tests/support/safe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

const std::string Program = PROGRAM_DOZID_SIM;

// A part image with Count random bytes (never 0xFF) at random addresses, as
// a raw file.
std::string MakeImage(const TempDir& Dir, std::uint32_t Seed, std::size_t Count) {
    const std::string Image = SparseImage(Seed, 0x4000, Count);
    WriteFile(Dir / "image.bin", Image);
    return Image;
}

// dozid-sim with Args on the board Board, its log in Dir/board.log (made
// afresh) and what the part holds at the end in Dir/part.bin. The log
// leaves out the control register's writes (a million of them): the part's
// modes, the alarms and the end are what these tests look at.
ProgramRun Dozid(const TempDir& Dir, std::vector<std::string> Args, const std::string& Board) {
    std::remove((Dir / "board.log").c_str());
    ProgramSetup Setup;
    Setup.Args = std::move(Args);
    Setup.Env = {{"BOARDSIM", "log=data " + Board},
                 {"BOARDSIM_LOG", Dir / "board.log"},
                 {"BOARDSIM_SAVE", Dir / "part.bin"}};
    Setup.InputFromNull = true;
    return RunProgram(Program, Setup);
}

std::map<std::string, std::string> End(const TempDir& Dir) {
    return LogFields(ReadFile(Dir / "board.log"), "end");
}

// The port access and virtual time at which each programming pulse began,
// and the time it ended, from a run's log.
struct Pulse {
    std::uint64_t Access;
    std::uint64_t Start;
    std::uint64_t End;
};
std::vector<Pulse> Pulses(const std::string& Log) {
    std::vector<Pulse> Found;
    std::istringstream Lines(Log);
    for (std::string Line; std::getline(Lines, Line);) {
        if (Line.rfind("mode ", 0) != 0) continue;
        unsigned long long At = 0;
        unsigned long long Access = 0;
        char Mode[32] = "";
        if (std::sscanf(Line.c_str(), "mode t=%llu access=%llu base=%*x %31s", &At, &Access,
                        Mode) != 3) {
            continue;
        }
        if (!Found.empty() && Found.back().End == 0) Found.back().End = At;
        if (std::string(Mode) == "program") Found.push_back({Access, At, 0});
    }
    return Found;
}

} // namespace

// At the default settle time a whole image goes in with every location at
// its margin and not one alarm: no early read or pulse, no VCC change while
// VPP falls, no pulse edge under 2 us at 1 us per port access.
TEST(DozidDatasheet, AWholeImageAtTheDefaultSettleTime) {
    TempDir Dir;
    const std::string Image = MakeImage(Dir, 3, 20000);
    const ProgramRun Run = Dozid(Dir, {"-w", Dir / "image.bin", "-f", "raw"}, "");
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_NE(Run.Err.find("Verify OK"), std::string::npos) << Run.Err;
    EXPECT_EQ(ReadFile(Dir / "part.bin"), Image);
    ExpectSafe(End(Dir), "alarms and weak locations");
    EXPECT_EQ(End(Dir).at("weak"), "0");
}

// A break during a location's unit pulses, between them, or during its final
// pulse takes effect once the final pulse has ended: the run ends with the
// board safe and no location short of its margin, and the next run programs
// the rest.
// One signal's cases; each signal is a test of its own, so that none runs
// long under the sanitizers.
void BreakWhileALocationIsProgrammed(int Signal) {
    TempDir Dir;
    const std::string Image = MakeImage(Dir, 5, 40);
    // Every location needs 2 ms at 6 V: two unit pulses and a final one.
    const std::string Needs = "need=2000";
    ASSERT_EQ(Dozid(Dir, {"-w", Dir / "image.bin", "-f", "raw"}, Needs).Status, 0);
    const std::vector<Pulse> Whole = Pulses(ReadFile(Dir / "board.log"));
    ASSERT_GE(Whole.size(), 6U);
    const std::size_t Locations = Whole.size() / 3;
    struct Case {
        const char* What;
        std::uint64_t At; // the port access before which the signal comes
    };
    const Case Cases[] = {
        {"during the first unit pulse", Whole[3].Access + 1},
        {"between the unit pulses", Whole[3].Access + 4},
        {"during the final pulse", Whole[5].Access + 1},
    };
    {
        for (const Case& C : Cases) {
            SCOPED_TRACE(std::string(C.What) + ", signal " + std::to_string(Signal));
            const std::string Break =
                " break=" + std::to_string(Signal) + "@" + std::to_string(C.At);
            const ProgramRun First =
                Dozid(Dir, {"-w", Dir / "image.bin", "-f", "raw"}, Needs + Break);
            EXPECT_EQ(First.Status, 128 + Signal) << First.Err;
            ExpectSafe(End(Dir), "the run that was broken off");
            // The second location had all three of its pulses, and nothing more began.
            const std::vector<Pulse> Given = Pulses(ReadFile(Dir / "board.log"));
            ASSERT_EQ(Given.size(), 6U);
            EXPECT_GE(Given[5].End - Given[5].Start, 4U * 2 * 1000);

            const ProgramRun Again = Dozid(Dir, {"-w", Dir / "image.bin", "-f", "raw"},
                                           Needs + " contents=" + (Dir / "part.bin"));
            EXPECT_EQ(Again.Status, 0) << Again.Err;
            EXPECT_NE(Again.Err.find(std::to_string(Locations - 2) + " bytes programmed"),
                      std::string::npos)
                << Again.Err;
            EXPECT_NE(Again.Err.find("Verify OK"), std::string::npos);
            ExpectSafe(End(Dir), "the run again");
            EXPECT_EQ(ReadFile(Dir / "part.bin"), Image);
        }
    }
}

TEST(DozidDatasheet, ABreakWhileALocationIsProgrammedWaitsForItsFinalPulse) {
    BreakWhileALocationIsProgrammed(SIGINT);
}

TEST(DozidDatasheet, ATerminationWhileALocationIsProgrammedWaitsForItsFinalPulse) {
    BreakWhileALocationIsProgrammed(SIGTERM);
}

// A unit pulse that the system stretched (the wake-up 8 ms late) verifies at
// once; the final pulse is four times what it really lasted, so the location
// has its margin, and the report names its address.
TEST(DozidDatasheet, AStretchedUnitPulseGetsAFinalPulseOfFourTimesItsMeasuredTime) {
    TempDir Dir;
    std::string Image(0x4000, '\xFF');
    Image[0x0123] = '\x5A';
    WriteFile(Dir / "image.bin", Image);
    const ProgramRun Run =
        Dozid(Dir, {"-w", Dir / "image.bin", "-f", "raw"}, "need=8000 stretch=1:8");
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_NE(Run.Err.find("1 byte programmed, 1 unit pulse, 1 pulse more than 5% long\n"),
              std::string::npos)
        << Run.Err;
    EXPECT_NE(Run.Err.find("The longest pulse took 9002 us for 1000 us, at 0123; long pulses at "
                           "0123\n"),
              std::string::npos)
        << Run.Err;
    const std::vector<Pulse> Given = Pulses(ReadFile(Dir / "board.log"));
    ASSERT_EQ(Given.size(), 2U);
    EXPECT_EQ(Given[0].End - Given[0].Start, 9001U);
    EXPECT_EQ(Given[1].End - Given[1].Start, 4U * 9002 + 1);
    ExpectSafe(End(Dir), "no weak location");
    EXPECT_EQ(End(Dir).at("weak"), "0");
}

// The processor taken away for 9 ms just after the write that starts a unit
// pulse (a loaded machine): the pulse really lasts 10 ms and the location
// verifies at once. The final pulse is four times that, not four times the
// 1 ms the program asked for, so the location has its margin; the long pulse
// is reported.
TEST(DozidDatasheet, APauseJustAfterAPulseBeginsCountsInItsMeasuredTime) {
    TempDir Dir;
    std::string Image(0x4000, '\xFF');
    Image[0x0123] = '\x5A';
    WriteFile(Dir / "image.bin", Image);
    const std::vector<std::string> Args = {"-w", Dir / "image.bin", "-f", "raw"};
    ASSERT_EQ(Dozid(Dir, Args, "need=8000").Status, 0);
    const std::vector<Pulse> Plain = Pulses(ReadFile(Dir / "board.log"));
    ASSERT_EQ(Plain.size(), 9U); // eight unit pulses and the final one

    const ProgramRun Run =
        Dozid(Dir, Args, "need=8000 pause=" + std::to_string(Plain[0].Access) + ":9");
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    const std::vector<Pulse> Given = Pulses(ReadFile(Dir / "board.log"));
    ASSERT_EQ(Given.size(), 2U);
    EXPECT_GE(Given[0].End - Given[0].Start, 10000U);
    EXPECT_GE(Given[1].End - Given[1].Start, 4 * (Given[0].End - Given[0].Start));
    EXPECT_NE(Run.Err.find("1 byte programmed, 1 unit pulse, 1 pulse more than 5% long\n"),
              std::string::npos)
        << Run.Err;
    EXPECT_NE(Run.Err.find(", at 0123; long pulses at 0123\n"), std::string::npos) << Run.Err;
    ExpectSafe(End(Dir), "no weak location");
    EXPECT_EQ(End(Dir).at("weak"), "0");
}

// A board whose supplies take 40 ms: dozid's default of 10 ms reads and
// pulses the part too early; 50 ms is enough.
TEST(DozidDatasheet, TheSettleTimeMustCoverTheBoardsSupplies) {
    TempDir Dir;
    MakeImage(Dir, 7, 30);
    const ProgramRun Short =
        Dozid(Dir, {"-w", Dir / "image.bin", "-f", "raw", "--settle", "10"}, "supplies=40000");
    const std::string Log = ReadFile(Dir / "board.log");
    EXPECT_NE(End(Dir).at("alarms"), "0") << Short.Err;
    EXPECT_NE(Log.find(" vcc-not-settled "), std::string::npos);

    const ProgramRun Long =
        Dozid(Dir, {"-w", Dir / "image.bin", "-f", "raw", "--settle", "50"}, "supplies=40000");
    EXPECT_EQ(Long.Status, 0) << Long.Err;
    ExpectSafe(End(Dir), "--settle 50");
}

// On a port that the printer driver shares, programming is refused before any
// voltage unless --shared is given; reading goes on with a warning.
TEST(DozidDatasheet, ASharedPortRefusesProgrammingWithoutShared) {
    TempDir Dir;
    MakeImage(Dir, 9, 30);
    const ProgramRun Refused = Dozid(Dir, {"-w", Dir / "image.bin", "-f", "raw"}, "shared=1");
    EXPECT_EQ(Refused.Status, 10) << Refused.Err;
    for (const char* Said : {"Programming refused: another driver shares the parallel port\n",
                             "'rmmod lp'", "'blacklist lp'", "--shared"}) {
        EXPECT_NE(Refused.Err.find(Said), std::string::npos) << Said << "\n" << Refused.Err;
    }
    EXPECT_EQ(Refused.Err.find("Verify"), std::string::npos);
    // The part was never put in a mode of programming: VPP never rose to
    // 12.5 V, VCC never to 6 V, and the part was never read.
    const std::string Log = ReadFile(Dir / "board.log");
    EXPECT_EQ(Log.find("vpp=12.5"), std::string::npos);
    EXPECT_EQ(Log.find("vcc=6"), std::string::npos);
    EXPECT_EQ(Log.find("vcc-not-settled"), std::string::npos);
    ExpectSafe(End(Dir));

    const std::string Warning = "take the part out of the socket before anything prints";
    const ProgramRun Allowed =
        Dozid(Dir, {"-w", Dir / "image.bin", "-f", "raw", "--shared"}, "shared=1");
    EXPECT_EQ(Allowed.Status, 0) << Allowed.Err;
    EXPECT_NE(Allowed.Err.find(Warning), std::string::npos) << Allowed.Err;
    const ProgramRun Blank = Dozid(Dir, {"-b"}, "shared=1");
    EXPECT_EQ(Blank.Status, 0) << Blank.Err;
    EXPECT_NE(Blank.Err.find(Warning), std::string::npos) << Blank.Err;
}

// A host pause that stretches a unit pulse far enough makes four times its
// measured time longer than the algorithm's longest final pulse (48 ms):
// the final pulse stays capped, and nobody knows whether the location has
// its margin. The run still verifies, then names each such location and ends
// with status 13, never 0. Where the cap does not bind, the run ends as
// usual. The simulated part's weak count shows the first case's risk; in the
// second capped case the part happens to be slow enough to have its margin,
// which no read can tell.
TEST(DozidDatasheet, AFinalPulseTheCapCutShortIsNamedAndEndsWithStatus13) {
    struct Case {
        const char* Board;
        int Status;
        const char* Named; // the line that names the location, or "" for none
        const char* Weak;
    };
    const Case Cases[] = {
        {"need=0:30000 stretch=1:40", 13, "\n0000 41.0 ms 48.0 ms 164.0 ms\n", "1"},
        {"need=0:12000 stretch=1:12", 13, "\n0000 13.0 ms 48.0 ms 52.0 ms\n", "0"},
        {"need=0:8000 stretch=1:8", 0, "", "0"},
        {"need=0:1000", 0, "", "0"},
    };
    TempDir Dir;
    // Two locations: the stretched first one, and one programmed as usual.
    WriteFile(Dir / "image.bin", std::string("\x00\x5A", 2));
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Board);
        const ProgramRun Run = Dozid(Dir, {"-w", Dir / "image.bin", "-f", "raw"},
                                     std::string(C.Board) + " need=1:2000");
        EXPECT_EQ(Run.Status, C.Status) << Run.Err;
        EXPECT_NE(Run.Err.find("Verify OK\n"), std::string::npos) << Run.Err;
        const std::string Margin = "Margin not given at 1 location";
        if (C.Status == 13) {
            EXPECT_NE(Run.Err.find("Each final pulse lasted 4 times the measured time of its unit "
                                   "pulses, but at 1 location only 48.0 ms"),
                      std::string::npos)
                << Run.Err;
            // After the verify, the location alone.
            EXPECT_GT(Run.Err.find(Margin), Run.Err.find("Verify OK")) << Run.Err;
            EXPECT_NE(Run.Err.find(C.Named), std::string::npos) << Run.Err;
            EXPECT_EQ(Run.Err.find("\n0001 "), std::string::npos) << Run.Err;
        } else {
            EXPECT_EQ(Run.Err.find(Margin), std::string::npos) << Run.Err;
            EXPECT_EQ(Run.Err.find("but at"), std::string::npos) << Run.Err;
        }
        EXPECT_EQ(End(Dir).at("weak"), C.Weak);
        // No pulse beyond the algorithm's longest final pulse (48 ms and the
        // edges), however long the unit pulse ran.
        const std::vector<Pulse> Given = Pulses(ReadFile(Dir / "board.log"));
        for (std::size_t Index = 1; Index < Given.size(); ++Index) {
            EXPECT_LE(Given[Index].End - Given[Index].Start, 48U * 1000 + 20);
        }
    }
}

// A pulse the machine held past the part's longest (a host pause inside
// it) is a datasheet violation, whatever the location then reads: on the
// 100 us parts any pulse over 105 us, on the 1 ms parts a final pulse over
// 78.75 ms. The run still verifies, then names each such location with
// what it asked and what it got, and ends with status 13, never 0.
TEST(DozidDatasheet, APulseOverThePartsLongestIsNamedAndEndsWithStatus13) {
    struct Case {
        const char* Part;
        const char* Board;
        int Status;
        const char* Named; // the start of the line that names the location
    };
    const Case Cases[] = {
        {"27C256", "stretch=1:1", 13, "\n0000 100 us 1"},
        {"27C256", "", 0, ""},
        // One unit pulse, then a final pulse of 4 ms that a pause makes 84 ms.
        {"27C128", "need=0:1000 stretch=2:80", 13, "\n0000 400"},
        {"27C128", "need=0:1000 stretch=2:70", 0, ""},
    };
    TempDir Dir;
    WriteFile(Dir / "image.bin", std::string("\x00\x5A", 2));
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Part) + " " + C.Board);
        const ProgramRun Run =
            Dozid(Dir, {"-p", C.Part, "-w", Dir / "image.bin", "-f", "raw"}, C.Board);
        EXPECT_EQ(Run.Status, C.Status) << Run.Err;
        const std::size_t Verified = Run.Err.find("Verify OK\n");
        EXPECT_NE(Verified, std::string::npos) << Run.Err;
        const std::size_t Named =
            Run.Err.find("Pulse over the " + std::string(C.Part) + "'s longest of ");
        if (C.Status == 0) {
            EXPECT_EQ(Named, std::string::npos) << Run.Err;
            continue;
        }
        // After the verify, the location alone; announced with the result.
        EXPECT_NE(Run.Err.find("1 pulse ran over the " + std::string(C.Part) + "'s longest"),
                  std::string::npos)
            << Run.Err;
        EXPECT_GT(Named, Verified) << Run.Err;
        EXPECT_NE(Run.Err.find(C.Named, Named), std::string::npos) << Run.Err;
        EXPECT_EQ(Run.Err.find("\n0001 ", Named), std::string::npos) << Run.Err;
        EXPECT_EQ(ReadFile(Dir / "part.bin").substr(0, 2), std::string("\x00\x5A", 2));
    }
}

// A part that reads one byte other than FF at every location is never
// taken as holding an image, even one of that byte throughout: an erased
// part read through a data line stuck at 0 at the socket reads so, and so
// does an empty socket whose data lines rest low, and a verify through
// either would pass. -w and -m stop before any VPP with status 3 and say
// what an empty socket or a stuck line reads. An image the part cannot
// take is "Not Erased", with the stuck line named as the other cause. An
// erased part stays blank and is programmed; a part that already holds
// the image gets no VPP at all, and is still verified by reads.
TEST(DozidDatasheet, APartThatReadsOneByteEverywhereHoldsNoImage) {
    TempDir Dir;
    // An image with D3 at 0 everywhere, and one small image.
    std::string NoD3 = NoiseImage(29, 0x4000);
    for (char& Byte : NoD3) Byte = static_cast<char>(Byte & 0xF7);
    WriteFile(Dir / "nod3.bin", NoD3);
    WriteFile(Dir / "small.bin", NoD3.substr(0, 129));
    WriteFile(Dir / "zeros.bin", std::string(0x4000, '\0'));
    WriteFile(Dir / "fe.bin", std::string(0x4000, '\xFE'));
    WriteFile(Dir / "f7.bin", std::string(0x4000, '\xF7'));
    struct Case {
        const char* Board;
        const char* Op;
        const char* Image;
        int Status;
        const char* Said; // "" for the usual ending
    };
    const char* Compared = "Nothing was compared";
    const char* Seated = "or an empty socket whose data lines rest at ";
    const Case Cases[] = {
        {"dline0=3", "-w", "nod3.bin", 3,
         "Error in hardware: data line D3 reads 0 at every location\n"},
        {"dline0=3", "-w", "small.bin", 6,
         "if the part is erased, data line D3 reads 0 at every location"},
        // An erased part through D0 stuck at 0, with an image of FE.
        {"dline0=0", "-w", "fe.bin", 3,
         "Error in hardware: data line D0 reads 0 at every location\n"},
        {"dline0=0", "-m", "fe.bin", 3, Compared},
        // An empty socket that reads 00, with an image of 00.
        {"part=none socket=00", "-w", "zeros.bin", 3,
         "Error in hardware: data lines D0 D1 D2 D3 D4 D5 D6 D7 read 0 at every location\n"},
        {"part=none socket=00", "-m", "zeros.bin", 3, Seated},
        {"contents=f7.bin", "-w", "nod3.bin", 3, "Every location reads F7 before programming"},
        // A part that really holds 00 everywhere is no different to a read.
        {"contents=zeros.bin", "-w", "zeros.bin", 3, Seated},
        {"contents=zeros.bin", "-m", "zeros.bin", 3, Compared},
        {"contents=zeros.bin", "-w", "small.bin", 6,
         "Every location reads 00: if the part is erased, data "
         "lines D0 D1 D2 D3 D4 D5 D6 D7 read 0"},
        {"", "-w", "nod3.bin", 0, ""},
        // A part that already holds the image: no pulse, no VPP.
        {"contents=nod3.bin", "-w", "nod3.bin", 0,
         "The part already holds the image: nothing programmed, no VPP\n"},
    };
    for (const Case& C : Cases) {
        std::string Board = C.Board;
        if (Board.rfind("contents=", 0) == 0) Board = "contents=" + (Dir / Board.substr(9));
        SCOPED_TRACE(std::string(C.Board) + ", " + C.Op + " " + C.Image);
        const ProgramRun Run = Dozid(Dir, {C.Op, Dir / C.Image, "-f", "raw"}, Board);
        EXPECT_EQ(Run.Status, C.Status) << Run.Err;
        EXPECT_NE(Run.Err.find(C.Said), std::string::npos) << Run.Err;
        const std::string Log = ReadFile(Dir / "board.log");
        ExpectSafe(End(Dir));
        if (C.Status == 0) {
            EXPECT_NE(Run.Err.find("Verify OK\n"), std::string::npos) << Run.Err;
            EXPECT_EQ(ReadFile(Dir / "part.bin"), ReadFile(Dir / C.Image));
            if (std::string(C.Said).empty()) continue;
            EXPECT_EQ(Run.Err.find("EPROM Programmed"), std::string::npos) << Run.Err;
            EXPECT_EQ(Log.find("vpp=12.5"), std::string::npos);
            EXPECT_TRUE(Pulses(Log).empty());
            continue;
        }
        EXPECT_EQ(Run.Err.find("Verify"), std::string::npos) << Run.Err;
        EXPECT_EQ(Run.Err.find("EPROM Programmed"), std::string::npos) << Run.Err;
        // Refused at 5 V: VPP never rose, and the part holds what it held.
        EXPECT_EQ(Log.find("vpp=12.5"), std::string::npos);
    }
}

// A crash inside a location can leave it without its final pulse; the
// simulated part is kept on a crash as on any other ending, so that
// "crash, then run again" can be tried: the next run starts from the partly
// programmed part, and the location cut short is in the .weak file beside
// it.
TEST(DozidDatasheet, ACrashMidProgramKeepsThePartForTheNextRun) {
    TempDir Dir;
    const std::string Image = MakeImage(Dir, 5, 40);
    const std::string Needs = "need=2000";
    ASSERT_EQ(Dozid(Dir, {"-w", Dir / "image.bin", "-f", "raw"}, Needs).Status, 0);
    const std::vector<Pulse> Whole = Pulses(ReadFile(Dir / "board.log"));
    ASSERT_GE(Whole.size(), 6U);
    auto Run = [&](std::vector<std::string> Args, const std::string& Board) {
        ProgramSetup Setup;
        Setup.Args = std::move(Args);
        Setup.Env = {{"BOARDSIM", Board}, {"BOARDSIM_PART", Dir / "kept.bin"}};
        Setup.InputFromNull = true;
        return RunProgram(Program, Setup);
    };
    // During the second location's second unit pulse.
    const std::string Crash =
        " break=" + std::to_string(SIGSEGV) + "@" + std::to_string(Whole[4].Access + 1);
    rlimit NoCore{0, 0};
    setrlimit(RLIMIT_CORE, &NoCore);
    const ProgramRun Crashed = Run({"-w", Dir / "image.bin", "-f", "raw"}, Needs + Crash);
    EXPECT_EQ(Crashed.Status, 128 + SIGSEGV) << Crashed.Err;
    const std::string Kept = ReadFile(Dir / "kept.bin");
    ASSERT_EQ(Kept.size(), 0x4000U);
    EXPECT_NE(Kept, std::string(0x4000, '\xFF')) << "the first location is programmed";
    EXPECT_NE(Kept, Image) << "the rest is not";
    EXPECT_NE(ReadFile(Dir / "kept.bin.weak").find(" weak"), std::string::npos)
        << "the location cut short";
    // The next run reads the partly programmed part, then programs the rest.
    const ProgramRun Read = Run({"-r", Dir / "read.bin"}, Needs);
    EXPECT_EQ(Read.Status, 0) << Read.Err;
    EXPECT_EQ(ReadFile(Dir / "read.bin"), Kept);
    const ProgramRun Again = Run({"-w", Dir / "image.bin", "-f", "raw"}, Needs);
    EXPECT_EQ(Again.Status, 0) << Again.Err;
    EXPECT_EQ(ReadFile(Dir / "kept.bin"), Image);
}

// Reads hold the part's tACC whatever the port's speed: on ports whose
// accesses take no time, 100 ns, 250 ns or the usual microsecond, a part
// read back holds what was written to it, and the simulated part (which
// reads garbage before its tACC and tOE) raised no alarm.
TEST(DozidDatasheet, ReadsHoldTheAccessTimeOnAPortOfAnySpeed) {
    TempDir Dir;
    const std::string Image = RandomImage(11, 0x4000);
    WriteFile(Dir / "known.bin", Image);
    for (const char* Access : {"access=0", "access=100", "access=250", "access=1000"}) {
        SCOPED_TRACE(Access);
        const ProgramRun Run = Dozid(Dir, {"-r", Dir / "read.bin"},
                                     std::string(Access) + " contents=" + Dir / "known.bin");
        EXPECT_EQ(Run.Status, 0) << Run.Err;
        EXPECT_EQ(ReadFile(Dir / "read.bin"), Image);
        EXPECT_EQ(Run.Err.find("Simulated part"), std::string::npos) << Run.Err;
        ExpectSafe(End(Dir), Access);
    }
}

// VCC rises and settles before any socket line goes high; then the lines,
// then VPP's read level, which settles before the first read.
TEST(DozidDatasheet, PowerUpRaisesVccAloneAndLetsItSettle) {
    TempDir Dir;
    WriteFile(Dir / "image.bin", std::string(16, '\0'));
    ASSERT_EQ(Dozid(Dir, {"-w", Dir / "image.bin", "-f", "raw", "--settle", "12"}, "").Status, 0);
    std::istringstream Log(ReadFile(Dir / "board.log"));
    int PowerUps = 0;
    std::uint64_t Powered = 0;
    bool Rising = false;
    for (std::string Line; std::getline(Log, Line);) {
        if (Line.rfind("data ", 0) != 0) continue;
        const auto F = LogFields(Line, "data");
        const bool LineHigh = F.at("oea15") == "1" || F.at("a14pgm") == "1" ||
                              F.at("cepgm") == "1" || F.at("latch") == "drives";
        if (F.at("vcc") == "0") {
            Rising = true;
            continue;
        }
        const std::uint64_t T = std::stoull(F.at("t"));
        if (Rising) {
            // The write that powers the part raises nothing else.
            ++PowerUps;
            EXPECT_FALSE(LineHigh) << Line;
            EXPECT_EQ(F.at("vpp"), "0") << Line;
            Powered = T;
            Rising = false;
        } else if (LineHigh && T < Powered + 12000) {
            ADD_FAILURE() << "a line high " << T - Powered << " us after VCC rose: " << Line;
        }
    }
    EXPECT_EQ(PowerUps, 2); // the read before programming, the verify
    EXPECT_EQ(End(Dir).at("alarms"), "0");
}

// Each fault setting of the simulated board raises its alarm, the run does
// not end "Verify OK" with status 0, and the alarms are named on standard
// error with their counts.
TEST(DozidDatasheet, EachDatasheetLimitTheBoardMissesRaisesItsAlarm) {
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        std::string Board;
        const char* Alarm;
    };
    const Case Cases[] = {
        {"VPP 12.0 V under the 27C256's 12.5 V", {"-p", "27C256"}, "vpp=12.0", "program-voltage"},
        {"VCC 5.9 V under the 27C256's 6.0 V", {"-p", "27C256"}, "vcc6=5.9", "program-voltage"},
        {"VPP 12.1 V under the 27C128's 12.2 V", {}, "vpp=12.1", "program-voltage"},
        {"a 100 us pulse stretched to 1.1 ms", {"-p", "27C256"}, "stretch=1:1", "pulse-too-long"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        TempDir Dir;
        MakeImage(Dir, 5, 20);
        std::vector<std::string> Args = C.Args;
        Args.insert(Args.end(), {"-w", Dir / "image.bin", "-f", "raw"});
        const ProgramRun Run = Dozid(Dir, Args, C.Board);
        EXPECT_NE(ReadFile(Dir / "board.log").find(std::string(" ") + C.Alarm + " "),
                  std::string::npos);
        EXPECT_NE(End(Dir).at("alarms"), "0");
        EXPECT_NE(Run.Err.find("Simulated part: "), std::string::npos) << Run.Err;
        EXPECT_NE(Run.Err.find(std::string(C.Alarm) + " x"), std::string::npos) << Run.Err;
        if (std::string(C.Alarm) == "program-voltage") {
            // Outside its tolerance the part takes nothing.
            EXPECT_NE(Run.Status, 0) << Run.Err;
            EXPECT_EQ(Run.Err.find("Verify OK"), std::string::npos) << Run.Err;
        }
    }
}
