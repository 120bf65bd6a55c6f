// Breaks at every port access of one location's programming: dozid-sim -w
// of a two-byte image whose second byte alone is programmed (so that an
// address line is high meanwhile), with Ctrl-C (SIGINT), Ctrl-Z (SIGTSTP, then
// continued) or a crash (SIGSEGV) raised by the simulated board just before
// access N, for every N from the write that puts VCC at 6 V to past the
// location's last pulse. Every board log is held to the power order, the
// bus handover and the pulse widths, write by write.
#include "tests/support/files.h"
#include "tests/support/power.h"
#include "tests/support/safe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

const std::string Program = PROGRAM_DOZID_SIM;

// The location takes its byte after three unit pulses of 1 ms: three unit
// pulses and one of 12 ms. The log holds the data register's writes alone:
// the rules are about its lines, and the sweep makes hundreds of runs.
const std::string Part = "need=3000 log=data";

int Rank(const std::string& Volts) {
    if (Volts == "0") return 0;
    if (Volts == "5") return 1;
    if (Volts == "6") return 2;
    if (Volts == "12.5") return 3;
    return 9;
}

struct Outcome {
    int Status = -1; // exit status, or 128 + signal
    int Stops = 0;   // times the run stopped and was continued
};

// dozid-sim -w File without a terminal; every time it stops, it is continued,
// after the signal WhileStopped when there is one (as `kill %1` sends SIGTERM
// and then SIGCONT to a stopped job, and a closed terminal SIGHUP and SIGCONT).
Outcome RunContinuing(const std::string& File, const std::string& Board, const std::string& Log,
                      int WhileStopped = 0, const std::string& PartName = "27C128",
                      const std::string& Err = "/dev/null") {
    const pid_t Child = fork();
    if (Child == 0) {
        setenv("BOARDSIM", Board.c_str(), 1);
        setenv("BOARDSIM_LOG", Log.c_str(), 1);
        const int Null = open("/dev/null", O_RDWR);
        dup2(Null, STDIN_FILENO);
        dup2(Null, STDOUT_FILENO);
        const int Said = open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(Said, STDERR_FILENO);
        const rlimit NoCore{0, 0};
        setrlimit(RLIMIT_CORE, &NoCore);
        execl(Program.c_str(), Program.c_str(), "-w", File.c_str(), "-p", PartName.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome Out;
    for (;;) {
        int Status = 0;
        if (waitpid(Child, &Status, WUNTRACED) != Child) return Out;
        if (WIFSTOPPED(Status)) {
            ++Out.Stops;
            if (WhileStopped != 0) kill(Child, WhileStopped);
            kill(Child, SIGCONT);
            continue;
        }
        Out.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        return Out;
    }
}

// The power rules over every write of a log, and no alarm. (The end line is
// each test's own: a crash may leave a location short of its margin.)
void ExpectWriteRules(const std::string& Log, const std::string& Context,
                      const std::string& Pulse = "a14pgm") {
    ExpectPowerOrder(LogLines(Log, "data"), Context, Pulse);
    EXPECT_TRUE(LogLines(Log, "alarm").empty()) << Context << ": the board raised an alarm";
}

// Every programming pulse (the part in program mode) is a unit pulse of
// 1 ms and one port access, or a location's final pulse of four times the
// time its unit pulses took (as measured, a few microseconds more), with
// the latch driving one byte throughout; only a crash may cut one short.
void ExpectPulses(const std::vector<LogLine>& Log, bool MayCut) {
    bool InPulse = false;
    std::uint64_t Start = 0;
    std::uint64_t Units = 0; // the unit pulses' time since the last final pulse
    std::string Shift;
    int Cut = 0;
    for (const LogLine& Line : Log) {
        SCOPED_TRACE(Line.Text);
        if (Line.Tag == "mode") {
            const bool Pulse = Line.Has("program");
            const std::uint64_t At = std::stoull(Line["t"]);
            if (InPulse && !Pulse) {
                const std::uint64_t Width = At - Start;
                if (Width == 1001) {
                    Units += Width;
                } else if (Units != 0 && Width >= 4 * Units && Width <= 4 * Units + 20) {
                    Units = 0;
                } else {
                    ++Cut;
                    EXPECT_TRUE(MayCut) << "a pulse of " << Width << " us";
                }
            }
            if (!InPulse && Pulse) Start = At;
            InPulse = Pulse;
            Shift.clear();
        } else if (Line.Tag == "data" && InPulse) {
            EXPECT_EQ(Line["latch"], "drives") << "a pulse without the byte on the data lines";
            if (Shift.empty()) Shift = Line["shift"];
            EXPECT_EQ(Line["shift"], Shift) << "the latch changed during a pulse";
        }
    }
    EXPECT_LE(Cut, 1) << "more than one pulse ended early";
    EXPECT_FALSE(InPulse) << "the run ended in a pulse";
}

// From the first data register line that differs from the unbroken run's
// (the break's first effect) on, no supply rises: the shutdown starts from
// what the board had, never from a change it had not been given.
void ExpectNoRiseAfterBreak(const std::vector<LogLine>& Whole, const std::vector<LogLine>& Log) {
    const std::vector<LogLine> Before = Tagged(Whole, "data");
    const std::vector<LogLine> Data = Tagged(Log, "data");
    std::size_t From = 0;
    while (From < Data.size() && From < Before.size() && Data[From].Text == Before[From].Text) {
        ++From;
    }
    for (std::size_t I = std::max<std::size_t>(From, 1); I < Data.size(); ++I) {
        SCOPED_TRACE(Data[I].Text);
        EXPECT_LE(Rank(Data[I]["vcc"]), Rank(Data[I - 1]["vcc"])) << "VCC rose in the shutdown";
        EXPECT_LE(Rank(Data[I]["vpp"]), Rank(Data[I - 1]["vpp"])) << "VPP rose in the shutdown";
    }
}

class BreakSweep : public ::testing::Test {
  protected:
    TempDir Dir;
    std::string Image = Dir / "image.bin";
    std::vector<LogLine> Whole;
    std::uint64_t First = 0; // first access of the sweep
    std::uint64_t Last = 0;  // last access of the sweep

    void SetUp() override {
        WriteFile(Image, std::string("\xFF\x00", 2));
        const Outcome Run = RunContinuing(Image, Part, Dir / "whole.log");
        ASSERT_EQ(Run.Status, 0);
        const std::string Text = ReadFile(Dir / "whole.log");
        Whole = ReadLog(Text);
        ExpectPowerLog(Text, "the unbroken run");
        ExpectPulses(Whole, false);
        // From the write that puts VCC at 6 V (the part leaves read mode a
        // few accesses later) to twenty accesses past the last pulse.
        for (const LogLine& Line : Tagged(Whole, "mode")) {
            const std::uint64_t At = std::stoull(Line["access"]);
            if (First == 0 && Line["vcc"] == "6") First = At - 3;
            if (Line.Has("program")) Last = At + 20;
        }
        ASSERT_NE(First, 0U);
        ASSERT_GT(Last, First);
    }

    // The accesses of the sweep whose place from the first is Shard modulo
    // Shards: every access in Shards tests that run side by side.
    void Sweep(int Signal, std::uint64_t Shard, std::uint64_t Shards) {
        for (std::uint64_t At = First + Shard; At <= Last; At += Shards) {
            const std::string Break = "break=" + std::to_string(Signal) + "@" + std::to_string(At);
            SCOPED_TRACE(Break);
            const std::string Log = Dir / "board.log";
            std::remove(Log.c_str());
            const Outcome Run =
                RunContinuing(Image, Part + " " + Break, Log, 0, "27C128", Dir / "err.txt");
            const std::string Text = ReadFile(Log);
            const std::vector<LogLine> Lines = ReadLog(Text);
            ExpectWriteRules(Text, Break);
            if (Signal == SIGTSTP) {
                // Stopped once and continued: the run programs the byte.
                EXPECT_EQ(Run.Stops, 1);
                EXPECT_EQ(Run.Status, 0);
                ExpectPulses(Lines, false);
            } else {
                EXPECT_EQ(Run.Status, 128 + Signal);
                // A break waits for the location's final pulse; a crash
                // ends the pulse it comes into.
                ExpectPulses(Lines, Signal == SIGSEGV);
                ExpectNoRiseAfterBreak(Whole, Lines);
            }
            // A break's last line says what the part holds: the location
            // had its pulses (the break waited for them) or none.
            if (Signal == SIGINT) {
                bool Pulsed = false;
                for (const LogLine& Line : Tagged(Lines, "mode")) {
                    Pulsed = Pulsed || Line.Has("program");
                }
                const std::string Err = ReadFile(Dir / "err.txt");
                const std::string Said = Err.substr(Err.rfind('\n', Err.size() - 2) + 1);
                EXPECT_EQ(Said, Pulsed ? "Interrupted at 0001: the part is wholly programmed (1 of "
                                         "1 locations), not verified; the board is safe\n"
                                       : "Interrupted: nothing was changed; the board is safe\n")
                    << Err;
            }
            const std::vector<LogLine> Data = Tagged(Lines, "data");
            ASSERT_FALSE(Data.empty());
            EXPECT_EQ(Data.back()["data"], "23") << "the board is left safe";
            // The log ends on every ending, a crash's too.
            const std::vector<LogLine> End = Tagged(Lines, "end");
            ASSERT_EQ(End.size(), 1U);
            EXPECT_EQ(End[0]["data"] + "/" + End[0]["control"], "23/04");
            // Only a crash may cut a location's pulses short of its margin.
            if (Signal != SIGSEGV) {
                EXPECT_EQ(End[0]["weak"], "0") << End[0].Text;
            }
            if (::testing::Test::HasFailure()) return; // one broken place is enough
        }
    }
};

} // namespace

// Each sweep in four shards (the accesses whose place is 0, 1, 2 or 3
// modulo 4), so that no one test runs long under the sanitizers and CTest
// runs them side by side.
constexpr std::uint64_t Shards = 4;

struct SweepCase {
    const char* Name;
    int Signal;
};

class EveryAccess : public BreakSweep,
                    public ::testing::WithParamInterface<std::tuple<SweepCase, std::uint64_t>> {};

TEST_P(EveryAccess, OfALocationEndsSafely) {
    const auto& [Case, Shard] = GetParam();
    Sweep(Case.Signal, Shard, Shards);
}

INSTANTIATE_TEST_SUITE_P(BreakSweep, EveryAccess,
                         ::testing::Combine(::testing::Values(SweepCase{"CtrlC", SIGINT},
                                                              SweepCase{"CtrlZAndFg", SIGTSTP},
                                                              SweepCase{"ACrash", SIGSEGV}),
                                            ::testing::Range<std::uint64_t>(0, Shards)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "Shard" +
                                    std::to_string(std::get<1>(Info.param));
                         });

// A break that arrives while the run is stopped (Ctrl-Z, then `kill %1` or
// the terminal closed) at every port access of one location's programming,
// on a 27C128 and a 27256: on the continue the location gets only what it is
// owed, its final pulse when it took its byte after three unit pulses and had
// none yet, and nothing else; where nothing is owed, neither supply comes
// back. Each case's runs are compared with its unbroken run.
struct PendingCase {
    const char* Part;
    const char* Pulse; // the log's name of the part's program pulse line
    int Signal;
};

// Each case in two shards (the accesses whose place is even or odd); each
// shard still meets both kinds of place.
constexpr std::uint64_t PendingShards = 2;

class PendingSweep : public ::testing::TestWithParam<std::tuple<PendingCase, std::uint64_t>> {};

TEST_P(PendingSweep, AContinueGivesOnlyWhatTheLocationIsOwed) {
    const auto& [C, Shard] = GetParam();
    TempDir Dir;
    const std::string Image = Dir / "image.bin";
    WriteFile(Image, std::string("\xFF\x00", 2));
    const std::string Board = Part + " part=" + C.Part;
    ASSERT_EQ(RunContinuing(Image, Board, Dir / "whole.log", 0, C.Part).Status, 0);
    const std::vector<LogLine> Whole = ReadLog(ReadFile(Dir / "whole.log"));
    ExpectPulses(Whole, false);
    // From the write that puts VCC at 6 V to past the last pulse.
    std::uint64_t First = 0;
    std::uint64_t Last = 0;
    for (const LogLine& Line : Tagged(Whole, "mode")) {
        const std::uint64_t At = std::stoull(Line["access"]);
        if (First == 0 && Line["vcc"] == "6") First = At - 3;
        if (Line.Has("program")) Last = At + 20;
    }
    ASSERT_NE(First, 0U);
    int Owed = 0;
    int NotOwed = 0;
    for (std::uint64_t At = First + Shard; At <= Last; At += PendingShards) {
        const std::string Break = "break=" + std::to_string(SIGTSTP) + "@" + std::to_string(At);
        SCOPED_TRACE(std::string(C.Part) + ", " + strsignal(C.Signal) + " while stopped, " + Break);
        const std::string Log = Dir / "board.log";
        std::remove(Log.c_str());
        const Outcome Run = RunContinuing(Image, Board + " " + Break, Log, C.Signal, C.Part);
        EXPECT_EQ(Run.Stops, 1);
        EXPECT_EQ(Run.Status, 128 + C.Signal);
        const std::string Text = ReadFile(Log);
        const std::vector<LogLine> Lines = ReadLog(Text);
        ExpectWriteRules(Text, Break, C.Pulse);
        ExpectPulses(Lines, false);
        // The stop: VCC off for the first time once the part was powered.
        // Before it, the location's unit and final pulses; after it, every
        // rise of VCC or VPP and every pulse.
        bool Powered = false;
        bool Stopped = false;
        int UnitsBefore = 0;
        int FinalsBefore = 0;
        int PulsesAfter = 0;
        int VccRises = 0;
        int VppRises = 0;
        std::string Vcc = "0";
        std::string Vpp = "0";
        std::uint64_t Start = 0;
        bool InPulse = false;
        for (const LogLine& Line : Lines) {
            if (Line.Tag == "data") {
                if (Stopped && Rank(Line["vcc"]) > Rank(Vcc)) ++VccRises;
                if (Stopped && Line["vpp"] == "12.5" && Vpp != "12.5") ++VppRises;
                if (Line["vcc"] != "0") Powered = true;
                if (Powered && !Stopped && Line["vcc"] == "0") Stopped = true;
                Vcc = Line["vcc"];
                Vpp = Line["vpp"];
            } else if (Line.Tag == "mode") {
                const bool Pulse = Line.Has("program");
                if (InPulse && !Pulse) {
                    if (Stopped) {
                        ++PulsesAfter;
                    } else if (std::stoull(Line["t"]) - Start == 1001) {
                        ++UnitsBefore;
                    } else {
                        ++FinalsBefore;
                    }
                }
                if (!InPulse && Pulse) Start = std::stoull(Line["t"]);
                InPulse = Pulse;
            }
        }
        ASSERT_TRUE(Stopped);
        const std::vector<LogLine> End = Tagged(Lines, "end");
        ASSERT_EQ(End.size(), 1U);
        EXPECT_EQ(End[0]["data"], "23") << "the board is left safe";
        if (UnitsBefore == 3 && FinalsBefore == 0) {
            // Taken, its final pulse to come: VCC, then VPP, for that pulse.
            ++Owed;
            EXPECT_EQ(VccRises, 1);
            EXPECT_EQ(VppRises, 1);
            EXPECT_EQ(PulsesAfter, 1) << "the final pulse";
            EXPECT_EQ(End[0]["weak"], "0") << End[0].Text;
        } else {
            ++NotOwed;
            EXPECT_EQ(VccRises + VppRises, 0) << "a supply rose after the stop";
            EXPECT_EQ(PulsesAfter, 0);
            if (FinalsBefore != 0) {
                EXPECT_EQ(End[0]["weak"], "0") << End[0].Text;
            }
        }
        if (::testing::Test::HasFailure()) return; // one broken place is enough
    }
    // Both kinds of place were met.
    EXPECT_GT(Owed, 0);
    EXPECT_GT(NotOwed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, PendingSweep,
    ::testing::Combine(::testing::Values(PendingCase{"27C128", "a14pgm", SIGTERM},
                                         PendingCase{"27C128", "a14pgm", SIGHUP},
                                         PendingCase{"27256", "cepgm", SIGTERM},
                                         PendingCase{"27256", "cepgm", SIGHUP}),
                       ::testing::Range<std::uint64_t>(0, PendingShards)),
    [](const auto& Info) {
        const PendingCase& C = std::get<0>(Info.param);
        return std::string("Part") + C.Part + (C.Signal == SIGTERM ? "Sigterm" : "Sighup") +
               "Shard" + std::to_string(std::get<1>(Info.param));
    });

// dozid's start-up: Init starts from shadows of 0, the 5 V code of both
// supplies; the socket sees no supply until the first safe state is made,
// nor after it, until an operation powers the part.
TEST(StartUp, TheSocketStaysUnpoweredUntilTheFirstSafeState) {
    TempDir Dir;
    WriteFile(Dir / "one.bin", std::string(1, '\0'));
    ASSERT_EQ(RunContinuing(Dir / "one.bin", Part, Dir / "board.log").Status, 0);
    const std::vector<LogLine> Data = Tagged(ReadLog(ReadFile(Dir / "board.log")), "data");
    ASSERT_FALSE(Data.empty());
    for (const LogLine& Line : Data) {
        SCOPED_TRACE(Line.Text);
        EXPECT_EQ(Line["vcc"] + "/" + Line["vpp"], "0/0");
        if (Line["data"] == "23") break;
    }
}
