// rigcheck's bench mode (--probe) on a pseudo-terminal, as a builder at the
// board meets it: what each key does to the simulated board (its log), what
// it refuses and why, the 12.5 V question, the power order under a long
// random sequence of keys, every ending safe, and no run without a terminal.
#include "tests/support/power.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/safe.h"
#include "tests/support/sim_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace {

const std::string Rigcheck = PROGRAM_RIGCHECK_SIM;

// The last line of every screen the bench mode draws.
const std::string ScreenEnd = "; q quit";

using Fields = std::map<std::string, std::string>;

// The bench mode programs nothing: the power rules without a program pulse
// line (tests/support/power.h).
const std::string NoPulse;

// rigcheck-sim --probe on a pseudo-terminal, its board log in a scratch
// directory.
struct ProbeRun : SimPtyRun {
    explicit ProbeRun(const std::string& Board = "")
        : SimPtyRun(Rigcheck, Board + " log=data", {"--probe"}) {}

    // The board's data register writes before the first screen: the
    // start-up's, which are the self-test's.
    std::size_t StartWrites = 0;

    // Waits for the first screen.
    bool Started() {
        const bool Shown = Run.WaitFor(ScreenEnd, 20000);
        StartWrites = Data().size();
        return Shown;
    }

    // Types one key (every key draws one screen) and returns that screen.
    std::string Press(const std::string& Key) {
        const std::size_t From = Run.Output().size();
        Run.Send(Key);
        if (!Run.WaitFor(ScreenEnd, 20000, From)) return "(no screen)";
        return Run.Output().substr(From);
    }
    // Types each key in turn; the last screen.
    std::string Type(const std::string& Keys) {
        std::string Screen;
        for (const char Key : Keys) Screen = Press(std::string(1, Key));
        return Screen;
    }

    std::vector<Fields> Data() const { return Lines("data"); }
    // The writes of the bench mode, after the start-up's last (the safe
    // state) which comes first.
    std::vector<Fields> Probed() const {
        auto All = Data();
        All.erase(All.begin(), All.begin() + static_cast<std::ptrdiff_t>(StartWrites - 1));
        return All;
    }
    Fields Last() const { return Board("data"); }
    Fields End() const { return Board("end"); }
};

bool Has(const std::string& Screen, const std::string& Text) {
    return Screen.find(Text) != std::string::npos;
}

std::size_t Count(const std::string& Text, const std::string& Word) {
    std::size_t Found = 0;
    for (std::size_t At = Text.find(Word); At != std::string::npos; At = Text.find(Word, At + 1)) {
        ++Found;
    }
    return Found;
}

std::uint64_t Number(const Fields& Line, const char* Key) {
    return std::stoull(Line.at(Key));
}

void ExpectSafeEnd(const ProbeRun& R, const std::string& What) {
    auto End = R.End();
    ExpectSafe(End, What);
    EXPECT_EQ(End["vcc"], "0") << What;
    EXPECT_EQ(End["vpp"], "0") << What;
}

} // namespace

// Each key sets one thing on the board and the screen says what each pin
// should measure: the log's last data register write shows it.
TEST(Probe, EachKeySetsOneThingAndTheScreenSaysWhatToMeasure) {
    struct Case {
        std::string Keys;
        Fields Board;
        std::vector<std::string> Shown;
    };
    const std::vector<Case> Cases = {
        {"5",
         {{"data", "03"}, {"vcc", "5"}},
         {"VCC at 5 V on pin 28", "28 VCC        5 V: 4.75 to 5.25 V", "5 V: 5 V +- 5%"}},
        {"6",
         {{"data", "43"}, {"vcc", "6"}},
         {"28 VCC        6 V: 5.75 to 6.25 V",
          "6 V: above 6.25 V is beyond the M27128A's and M27256's absolute maximum"}},
        {"50", {{"data", "23"}, {"vcc", "0"}}, {"28 VCC        0 V"}},
        {"5r", {{"data", "02"}, {"vpp", "5"}}, {"VPP at 5 V on pin 1", " 1 VPP        5 V"}},
        {"6rPY",
         {{"data", "46"}, {"vcc", "6"}, {"vpp", "12.5"}},
         {" 1 VPP        12.5 V: 12.2 to 12.8 V", "12.5 V: 12.5 V +- 0.3 V"}},
        {"6rPYz", {{"data", "43"}, {"vpp", "0"}}, {"VPP at 0 V", "waited 10 ms"}},
        {"5C", {{"cepgm", "1"}, {"data", "83"}}, {"20 /CE        high (2.4 V or more)"}},
        {"5CcO", {{"cepgm", "0"}, {"oea15", "1"}}, {"22 /OE        high", "/OE (pin 22) high."}},
        {"5A", {{"a14pgm", "1"}}, {"27 /PGM, A14  high"}},
        {"5Aa", {{"a14pgm", "0"}}, {"27 /PGM, A14  low (0.4 V or less)"}},
        {"5Cl5a",
         {{"latch", "drives"}, {"data", "81"}},
         {"loaded 5A, read 5A, OK", "high: 12 15 16 18; low: 11 13 17 19"}},
        {"5Cl3\n", {{"latch", "drives"}}, {"loaded 03, read 03"}},
        {"5Cw",
         {{"latch", "drives"}},
         {"01 read 01  low 0000  high 0001  OK", "80 read 80  low 0000  high 0010  OK"}},
        {"5CW", {{"latch", "drives"}}, {"FE read FE", "7F read 7F"}},
        {"5Cwx", {{"latch", "off"}}, {"not driven by the latch"}},
        {"5k",
         {{"vcc", "5"}},
         {"1 clock: the count is 1.", "count 1, address 0001 as built: high 10, the rest low"}},
        {"5kK", {{"vcc", "5"}}, {"16 clocks: the count is 17."}},
        {"5kf", {{"vcc", "5"}}, {"16383 clocks, to count 16384", "changed on the last one"}},
        {"5kn", {{"vcc", "5"}}, {"overflow line changed after 16383 clocks; the count is 0"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE("keys " + C.Keys);
        ProbeRun R;
        ASSERT_TRUE(R.Started());
        const std::string Screens = R.Type(C.Keys);
        for (const auto& [Key, Value] : C.Board) EXPECT_EQ(R.Last()[Key], Value) << Key;
        for (const std::string& Text : C.Shown) EXPECT_TRUE(Has(Screens, Text)) << Text << Screens;
        R.Run.Send("q");
        EXPECT_EQ(R.Run.Wait(), 0);
        ExpectSafeEnd(R, C.Keys);
    }
}

// The counter's clocks reach the board one by one: the simulated counter
// has the clocks the keys gave (seen at the next data register write).
TEST(Probe, CounterKeysClockTheBoardsCounter) {
    ProbeRun R;
    ASSERT_TRUE(R.Started());
    R.Press("5");
    const std::uint64_t Before = Number(R.Last(), "counter");
    R.Press("k");
    R.Press("K");
    R.Press("C");
    EXPECT_EQ(Number(R.Last(), "counter"), Before + 17);
    R.Press("f");
    R.Press("c");
    EXPECT_EQ(Number(R.Last(), "counter"), Before + 16384);
    R.Run.Send("q");
    EXPECT_EQ(R.Run.Wait(), 0);
}

// A faulty board, followed with the keys the manual names for the
// self-test's failing step: the screen names what is wrong.
TEST(Probe, AFaultyBoardShowsWhereItFails) {
    struct Case {
        std::string Board;
        std::string Keys;
        std::string Shown;
    };
    const std::vector<Case> Cases = {
        {"overflow=16383", "5f", "did NOT change on the last one"},
        {"stuck0=3", "5Cw", "08 read 00  low 0000  high 0000  D3=0 (pin 15, port 12 low)"},
        {"stuck0=3", "5Cl08",
         "D3 reads 0, loaded 1: socket pin 15; back on port pin 12 with the select low"},
        {"stuck0=0", "5CW", "FE read FE"},
        {"stuck0=0", "5Cw", "D0=0 (pin 11, port 11 high)"},
        {"mux=1", "5Cw", "=0 (pin "},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Board + " keys " + C.Keys);
        ProbeRun R(C.Board);
        ASSERT_TRUE(R.Started());
        const std::string Screens = R.Type(C.Keys);
        EXPECT_TRUE(Has(Screens, C.Shown)) << Screens;
        R.Run.Send("q");
        R.Run.Wait();
    }
}

// A key that would break a rule is refused with the reason, and the board
// is not touched.
TEST(Probe, KeysThatWouldBreakARuleAreRefused) {
    struct Case {
        std::string Before; // keys that set the board up
        std::string Key;
        std::string Reason;
    };
    const std::vector<Case> Cases = {
        {"", "r", "VPP never rises without VCC"},
        {"", "P", "VPP never rises without VCC"},
        {"5", "P", "only from its read level, 5 V"},
        {"", "C", "no socket line high while VCC is 0 V"},
        {"", "O", "no socket line high while VCC is 0 V"},
        {"", "A", "no socket line high while VCC is 0 V"},
        {"", "k", "would feed an unpowered socket"},
        {"", "f", "would feed an unpowered socket"},
        {"", "n", "would feed an unpowered socket"},
        {"", "w", "only with VCC on"},
        {"", "l", "only with VCC on"},
        {"5", "w", "a part would drive against"},
        {"5", "W", "a part would drive against"},
        {"5Cw", "c", "never both low while the latch drives"},
        {"5Ow", "o", "never both low while the latch drives"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE("after '" + C.Before + "', key " + C.Key);
        ProbeRun R;
        ASSERT_TRUE(R.Started());
        R.Type(C.Before);
        const auto Writes = R.Data().size();
        const std::string Screen = R.Press(C.Key);
        EXPECT_TRUE(Has(Screen, "Refused: ")) << Screen;
        EXPECT_TRUE(Has(Screen, C.Reason)) << Screen;
        EXPECT_EQ(R.Data().size(), Writes) << "the board was touched";
        R.Run.Send("q");
        EXPECT_EQ(R.Run.Wait(), 0);
        ExpectSafeEnd(R, C.Before + C.Key);
    }
}

// 12.5 V asks first and says that the socket must be empty: Y goes on, any
// other key leaves VPP at 5 V.
TEST(Probe, VppAsksBeforeTwelveAndAHalfVolts) {
    for (const std::string Answer : {"Y", "y", "n", "N", " ", "\n", "q"}) {
        SCOPED_TRACE("answer '" + Answer + "'");
        ProbeRun R;
        ASSERT_TRUE(R.Started());
        R.Press("6");
        R.Press("r");
        const std::string Question = R.Press("P");
        EXPECT_TRUE(Has(Question, "The socket must be EMPTY")) << Question;
        EXPECT_EQ(R.Last()["vpp"], "5") << "VPP rose before the answer";
        const std::string After = R.Press(Answer);
        const bool Yes = Answer == "Y" || Answer == "y";
        EXPECT_EQ(R.Last()["vpp"], Yes ? "12.5" : "5");
        EXPECT_TRUE(Has(After, Yes ? "VPP at 12.5 V on pin 1" : "VPP stays at 5 V")) << After;
        R.Run.Send("q");
        EXPECT_EQ(R.Run.Wait(), 0);
        ExpectSafeEnd(R, Answer);
    }
}

// VCC under 12.5 V: the key takes VPP to 5 V first, waits for it to settle
// and says so; to 0 V everything comes down first, VCC last.
TEST(Probe, VccKeysTakeVppDownFirst) {
    for (const std::string Key : {"5", "0"}) {
        SCOPED_TRACE("key " + Key);
        ProbeRun R;
        ASSERT_TRUE(R.Started());
        R.Type("6rPYCOl5a");
        const auto Writes = R.Data().size();
        const std::string Screen = R.Press(Key);
        EXPECT_TRUE(Has(Screen, "VPP down to 5 V first, and waited 10 ms")) << Screen;
        EXPECT_TRUE(Has(Screen, "waited 10 ms for it to settle")) << Screen;
        const auto Lines = R.Data();
        ASSERT_GT(Lines.size(), Writes + 1);
        ExpectPowerOrder(R.Probed(), "key " + Key, NoPulse);
        EXPECT_EQ(Lines[Writes].at("vpp"), "5");
        EXPECT_EQ(Lines[Writes].at("vcc"), "6");
        EXPECT_EQ(Lines.back().at("vcc"), Key);
        if (Key == "0") {
            EXPECT_EQ(Lines.back().at("data"), "23");
            EXPECT_TRUE(Has(Screen, "the latch off the data lines")) << Screen;
        }
        R.Run.Send("q");
        EXPECT_EQ(R.Run.Wait(), 0);
        ExpectSafeEnd(R, Key);
    }
}

// A few hundred keys at random, seeded: the power order and the line rules
// hold on every write, with an empty socket (12.5 V answered yes now and
// then) and with a 27C128 in the socket (12.5 V never confirmed), whose
// simulator raises no alarm.
TEST(Probe, ThePowerOrderHoldsUnderRandomKeys) {
    const std::string Keys = "0566zzrrrPPcCoOaAnkKflwWx?YY1a";
    for (const bool WithPart : {false, true}) {
        SCOPED_TRACE(WithPart ? "a 27C128 in the socket" : "an empty socket");
        std::mt19937 Random(WithPart ? 2424 : 24);
        std::uniform_int_distribution<std::size_t> Pick(0, Keys.size() - 1);
        std::string Typed;
        for (int Count = 0; Count < 300; ++Count) {
            char Key = Keys[Pick(Random)];
            if (WithPart && (Key == 'Y')) Key = 'N';
            Typed.push_back(Key);
        }
        ProbeRun R(WithPart ? "part=27C128" : "");
        ASSERT_TRUE(R.Started());
        // Typed in pieces; two more keys answer any question left open.
        for (std::size_t At = 0; At < Typed.size(); At += 20) R.Run.Send(Typed.substr(At, 20));
        // Then "?q", whose explanation no random key gives.
        R.Run.Send("~~?q");
        ASSERT_TRUE(R.Run.WaitFor("q: Quit:", 60000));
        R.Run.Signal(SIGTERM);
        EXPECT_EQ(R.Run.Wait(), 128 + SIGTERM);
        const auto Lines = R.Probed();
        EXPECT_GT(Lines.size(), 50u);
        ExpectPowerOrder(Lines, Typed, NoPulse);
        // With a part in the socket, the start-up's alarm (the latch loaded
        // with VCC at its 5 V code) and none after it.
        auto End = R.End();
        EXPECT_EQ(End["alarms"], Lines.front().at("alarms"));
        EXPECT_EQ(End["data"], "23");
        EXPECT_EQ(End["control"], "04");
        if (!WithPart) ExpectSafeEnd(R, Typed);
        // The keys reached the supplies and the lines.
        bool Twelve = false;
        bool Six = false;
        for (const Fields& Line : Lines) {
            Twelve = Twelve || Line.at("vpp") == "12.5";
            Six = Six || Line.at("vcc") == "6";
        }
        EXPECT_TRUE(Six);
        EXPECT_EQ(Twelve, !WithPart);
    }
}

// Every ending, from VCC at 6 V, VPP at 12.5 V, a socket line high and the
// latch driving: the board safe, the terminal as found.
TEST(Probe, EveryEndingLeavesTheBoardSafe) {
    // Crashes end by their default action: no core files from the tests.
    const rlimit NoCore{0, 0};
    setrlimit(RLIMIT_CORE, &NoCore);
    struct Case {
        const char* What;
        std::string Keys; // typed, or empty
        int Signal;       // sent, or 0
        int Status;
    };
    const std::vector<Case> Cases = {
        {"q", "q", 0, 0},
        {"Ctrl-C", "\x03", 0, 128 + SIGINT},
        {"Ctrl-\\", "\x1c", 0, 128 + SIGQUIT},
        {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
        {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
        {"a crash", "", SIGSEGV, 128 + SIGSEGV},
        {"the terminal closed", "", -1, 128 + SIGHUP},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        ProbeRun R;
        ASSERT_TRUE(R.Started());
        R.Type("6rPYCl5a");
        ASSERT_EQ(R.Last()["vpp"], "12.5");
        ASSERT_EQ(R.Last()["latch"], "drives");
        const std::size_t Writes = R.Data().size();
        if (!C.Keys.empty()) R.Run.Send(C.Keys);
        if (C.Signal > 0) R.Run.Signal(C.Signal);
        if (C.Signal < 0) R.Run.CloseTerminal();
        EXPECT_EQ(R.Run.Wait(), C.Status);
        const auto Lines = R.Data();
        if (C.Signal == SIGSEGV) {
            // The crash handler's last write is the safe byte; no end of its own.
            EXPECT_EQ(Lines.back().at("data"), "23");
            EXPECT_EQ(Lines.back().at("alarms"), "0");
        } else {
            ExpectSafeEnd(R, C.What);
        }
        // The way down keeps the power order: VPP first and settled, and
        // nothing after the safe state.
        EXPECT_GT(Lines.size(), Writes);
        ExpectPowerOrder(R.Probed(), C.What, NoPulse);
        if (C.Signal >= 0) {
            EXPECT_EQ(R.Run.Mode().c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
                << "the terminal left in key mode";
        }
    }
}

// With a part in the socket, every ending after each key that raises a
// supply: the board log never has VPP on without VCC (the simulated part
// raises no alarm after the start-up's), and a break says, once the board
// is safe, that it was interrupted. The end of input is the terminal closed
// with its hangup ignored (as under nohup): the keys end, as with q.
TEST(Probe, EveryEndingWithAPartNeverLeavesVppWithoutVcc) {
    const rlimit NoCore{0, 0};
    setrlimit(RLIMIT_CORE, &NoCore);
    struct Ending {
        const char* What;
        std::string Keys; // typed, or empty
        int Signal;       // sent; -1: the terminal closed
        bool IgnoreHangup;
        int Status;
    };
    const std::vector<Ending> Endings = {
        {"q", "q", 0, false, 0},
        {"the end of input", "", -1, true, 0},
        {"Ctrl-C", "\x03", 0, false, 128 + SIGINT},
        {"SIGTERM", "", SIGTERM, false, 128 + SIGTERM},
        {"the terminal closed", "", -1, false, 128 + SIGHUP},
        {"a crash", "", SIGSEGV, false, 128 + SIGSEGV},
        {"Ctrl-Z, then SIGTERM", "\x1a", SIGTERM, false, 128 + SIGTERM},
    };
    for (const std::string Raise : {"5", "6", "5r", "6r", "6rPY"}) {
        for (const Ending& E : Endings) {
            SCOPED_TRACE(std::string(E.What) + " after keys " + Raise);
            TempDir Dir;
            const std::string Log = Dir / "board.log";
            const PtyProgram::Environment Env = {{"BOARDSIM", "part=27C128 log=data"},
                                                 {"BOARDSIM_LOG", Log}};
            PtyProgram Run = E.IgnoreHangup
                                 ? PtyProgram("/bin/sh", Env, "",
                                              {"-c", "trap '' HUP; exec \"$0\" --probe", Rigcheck})
                                 : PtyProgram(Rigcheck, Env, "", {"--probe"});
            ASSERT_TRUE(Run.WaitFor(ScreenEnd, 20000));
            const std::string Started = ReadFile(Log);
            const std::size_t StartWrites = LogLines(Started, "data").size();
            for (const char Key : Raise) {
                const std::size_t From = Run.Output().size();
                Run.Send(std::string(1, Key));
                ASSERT_TRUE(Run.WaitFor(ScreenEnd, 20000, From));
            }
            const std::size_t From = Run.Output().size();
            if (!E.Keys.empty()) Run.Send(E.Keys);
            if (E.Keys == "\x1a") {
                ASSERT_TRUE(Run.WaitStopped());
            }
            if (E.Signal > 0) Run.Signal(E.Signal);
            if (E.Signal > 0 && E.Keys == "\x1a") Run.Signal(SIGCONT);
            if (E.Signal < 0) Run.CloseTerminal();
            EXPECT_EQ(Run.Wait(), E.Status);
            const std::string Text = ReadFile(Log);
            auto Lines = LogLines(Text, "data");
            ASSERT_GE(Lines.size(), StartWrites);
            Lines.erase(Lines.begin(),
                        Lines.begin() + static_cast<std::ptrdiff_t>(StartWrites - 1));
            ExpectPowerOrder(Lines, E.What, NoPulse);
            EXPECT_EQ(Count(Text, "vpp-without-vcc"), Count(Started, "vpp-without-vcc"));
            EXPECT_EQ(Lines.back().at("data"), "23");
            if (E.Signal != SIGSEGV) {
                auto End = LogFields(Text, "end");
                EXPECT_EQ(End["data"], "23");
                EXPECT_EQ(End["control"], "04");
                EXPECT_EQ(End["alarms"], Lines.front().at("alarms"));
            }
            if (E.Signal >= 0 && E.Status > 128 && E.Signal != SIGSEGV) {
                // Below the screen the last key left.
                EXPECT_TRUE(Run.WaitFor("Interrupted: the board is safe", 1000, From))
                    << Run.Output().substr(From);
            }
        }
    }
}

// Ctrl-Z: the board safe while stopped; fg brings back what the keys set,
// VCC first and VPP last, and the keys go on.
TEST(Probe, CtrlZAndFg) {
    ProbeRun R;
    ASSERT_TRUE(R.Started());
    R.Type("6rPYCl5a");
    ASSERT_EQ(R.Last()["data"], "C4");
    R.Run.Send("\x1a");
    ASSERT_TRUE(R.Run.WaitStopped());
    auto Stopped = R.Last();
    EXPECT_EQ(Stopped["data"], "23");
    EXPECT_EQ(Stopped["alarms"], "0");
    R.Run.Signal(SIGCONT);
    ASSERT_TRUE(R.WaitForData("C4"));
    const std::string Screen = R.Press("K");
    EXPECT_TRUE(Has(Screen, "16 clocks: the count is 16.")) << Screen;
    ExpectPowerOrder(R.Probed(), "Ctrl-Z and fg", NoPulse);
    R.Run.Send("q");
    EXPECT_EQ(R.Run.Wait(), 0);
    ExpectSafeEnd(R, "Ctrl-Z and fg");
}

// Never from a script: without a terminal on standard input the bench mode
// is a usage error, before the port is touched.
TEST(Probe, WithoutATerminalItIsAUsageError) {
    for (const std::string Input : {"q", ""}) {
        TempDir Dir;
        ProgramSetup Setup;
        Setup.Args = {"--probe"};
        Setup.Input = Input;
        Setup.Env = {{"BOARDSIM_LOG", Dir / "board.log"}};
        const ProgramRun Result = RunProgram(Rigcheck, Setup);
        EXPECT_EQ(Result.Status, 64);
        EXPECT_EQ(Result.Out, "");
        EXPECT_TRUE(Has(Result.Err, "--probe needs a terminal on standard input")) << Result.Err;
        EXPECT_FALSE(std::filesystem::exists(Dir / "board.log")) << "the port was touched";
    }
}

// Every screen fits a terminal of 25 lines of 80 columns, a walk with a
// faulty bit, a question and an explanation included.
TEST(Probe, EveryScreenFitsEightyByTwentyFive) {
    const std::string AllStuck =
        "stuck0=0 stuck0=1 stuck0=2 stuck0=3 stuck0=4 stuck0=5 stuck0=6 stuck0=7";
    for (const std::string& Board : {std::string(), std::string("stuck0=3"), std::string("mux=1"),
                                     std::string("overflow=100"), AllStuck}) {
        SCOPED_TRACE(Board);
        ProbeRun R(Board);
        ASSERT_TRUE(R.Started());
        R.Type("5CwW6rP?PYl5a?l0kKfn?c?o?a?qlff");
        R.Run.Send("q");
        EXPECT_EQ(R.Run.Wait(), 0);
        const std::string Clear = "\x1b[H\x1b[2J";
        const std::string& Out = R.Run.Output();
        int Screens = 0;
        for (std::size_t At = Out.find(Clear); At != std::string::npos; ++Screens) {
            const std::size_t Next = Out.find(Clear, At + 1);
            std::string Screen = Out.substr(At + Clear.size(), Next - At - Clear.size());
            std::erase(Screen, '\r');
            std::size_t Lines = 0;
            std::istringstream Each(Screen);
            for (std::string Line; std::getline(Each, Line); ++Lines) {
                EXPECT_LE(Line.size(), 80u) << Line;
            }
            EXPECT_LE(Lines, 25u) << Screen;
            // The socket's pins by their datasheet names, never the board's
            // line names.
            for (const char* Line : {"CEPGM", "OEEpromA15", "A14PGM"}) {
                EXPECT_FALSE(Has(Screen, Line)) << Screen;
            }
            At = Next;
        }
        EXPECT_GE(Screens, 20);
    }
}
