// Every way a run ends, on a pseudo-terminal as an operator meets it: signals
// that end a run, crashes, Ctrl-Z and fg, closed standard descriptors. Each
// checks the exit status, what the simulated board was left with (the
// simulator's log) and that the terminal is in the mode it was found in.
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/safe.h"
#include "tests/support/sim_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string Rigcheck = PROGRAM_RIGCHECK_SIM;
const std::string Dozid = PROGRAM_DOZID_SIM;
const std::string Pcbflip = PROGRAM_PCBFLIP;

const std::string VppPrompt = "Test VPP Is 12.5v And Press A Key";
const std::string MenuPrompt = "Enter Option (0-9,E) ->";

// The mode every fresh pseudo-terminal starts in: the mode the programs
// find, and must leave.
termios FreshMode() {
    int Master = -1;
    int Slave = -1;
    termios Mode{};
    if (openpty(&Master, &Slave, nullptr, nullptr, nullptr) == 0) {
        tcgetattr(Master, &Mode);
        close(Master);
        close(Slave);
    }
    return Mode;
}

bool SameMode(const termios& A, const termios& B) {
    return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag &&
           A.c_lflag == B.c_lflag && std::memcmp(A.c_cc, B.c_cc, sizeof A.c_cc) == 0;
}

bool KeyMode(const termios& Mode) {
    return (Mode.c_lflag & (ICANON | ECHO)) == 0;
}

// Waits (Tries times 10 ms at most) until the program's terminal is in key
// mode, or out of it; the callers look at the mode themselves afterwards.
void WaitForKeyMode(const PtyProgram& Program, bool Wanted, int Tries) {
    for (int Try = 0; Try < Tries && KeyMode(Program.Mode()) != Wanted; ++Try) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The simulated bench's log holds the data register's writes alone.
const std::string DataLog = " log=data";

// Crashes end by their default action: no core files from the tests.
void NoCoreFiles() {
    const rlimit None{0, 0};
    setrlimit(RLIMIT_CORE, &None);
}

void ExpectSafeEnd(const SimPtyRun& R, const std::string& What) {
    auto End = R.Board("end");
    ExpectSafe(End, What);
    EXPECT_EQ(End["vcc"], "0") << What;
    EXPECT_EQ(End["vpp"], "0") << What;
}

std::string Name(int Signal) {
    return std::string(strsignal(Signal)) + " (" + std::to_string(Signal) + ")";
}

} // namespace

// Every signal that would end the process ends the run like Ctrl-C: the board
// safe, the terminal as found, status 128 + the signal. At rigcheck's last
// prompt VCC is at 6 V and VPP at 12.5 V.
TEST(Endings, SignalsAtAPromptEndTheRunLikeABreak) {
    struct Case {
        int Signal;
        const char* Keys; // typed at the terminal instead of a signal sent
    };
    const std::vector<Case> Cases = {
        {SIGQUIT, "\x1c"}, {SIGINT, "\x03"}, {SIGTERM, ""}, {SIGHUP, ""},  {SIGQUIT, ""},
        {SIGPIPE, ""},     {SIGALRM, ""},    {SIGUSR1, ""}, {SIGUSR2, ""}, {SIGXCPU, ""},
        {SIGXFSZ, ""},     {SIGVTALRM, ""},  {SIGPROF, ""}, {SIGIO, ""},   {SIGPWR, ""},
        {SIGRTMIN, ""},    {SIGRTMAX, ""},
    };
    const termios Fresh = FreshMode();
    for (const Case& C : Cases) {
        const std::string What = Name(C.Signal) + (*C.Keys != '\0' ? " typed" : " sent");
        SimPtyRun R(Rigcheck, DataLog);
        for (int Key = 0; Key < 5; ++Key) R.Run.Send("k");
        ASSERT_TRUE(R.Run.WaitFor(VppPrompt)) << What;
        ASSERT_TRUE(R.WaitForData("44")) << What;
        if (*C.Keys != '\0') {
            R.Run.Send(C.Keys);
        } else {
            R.Run.Signal(C.Signal);
        }
        EXPECT_EQ(R.Run.Wait(), 128 + C.Signal) << What;
        ExpectSafeEnd(R, What);
        EXPECT_TRUE(SameMode(R.Run.Mode(), Fresh)) << What;
        EXPECT_EQ(R.Run.Output().find("ALL PASS OK"), std::string::npos) << What;
    }
}

// The same signals in the middle of the automatic tests, at an exact port
// access, and a crash, whose handler writes the safe bytes straight to the
// port and then ends by the default action.
TEST(Endings, SignalsAndCrashesDuringTheTests) {
    struct Case {
        int Signal;
        long At; // port access
        bool Crash;
    };
    const Case Cases[] = {
        {SIGQUIT, 300000, false}, {SIGUSR1, 900000, false}, {SIGALRM, 500000, false},
        {SIGPIPE, 700000, false}, {SIGSEGV, 300000, true},  {SIGBUS, 900000, true},
        {SIGFPE, 500000, true},   {SIGILL, 700000, true},   {SIGABRT, 400000, true},
    };
    NoCoreFiles();
    const termios Fresh = FreshMode();
    for (const Case& C : Cases) {
        const std::string What = Name(C.Signal) + " at access " + std::to_string(C.At);
        SimPtyRun R(Rigcheck,
                    "break=" + std::to_string(C.Signal) + "@" + std::to_string(C.At) + DataLog);
        EXPECT_EQ(R.Run.Wait(), 128 + C.Signal) << What;
        if (C.Crash) {
            // No end of the process of its own: the last thing the board saw
            // is the crash handler's write of the safe data byte.
            auto Last = R.Board();
            EXPECT_EQ(Last["data"], "23") << What;
            EXPECT_EQ(Last["vcc"], "0") << What;
            EXPECT_EQ(Last["vpp"], "0") << What;
            EXPECT_EQ(Last["latch"], "off") << What;
            EXPECT_EQ(Last["alarms"], "0") << What;
        } else {
            ExpectSafeEnd(R, What);
        }
        EXPECT_TRUE(SameMode(R.Run.Mode(), Fresh)) << What;
    }
}

// dozid at its menu and at a name prompt; pcbflip, which never changes the
// terminal, at its name prompt.
TEST(Endings, SignalsInDozidAndPcbflip) {
    const termios Fresh = FreshMode();
    for (const int Signal : {SIGQUIT, SIGPIPE, SIGUSR2, SIGTERM}) {
        const std::string What = "dozid menu, " + Name(Signal);
        SimPtyRun R(Dozid, DataLog);
        ASSERT_TRUE(R.Run.WaitFor(MenuPrompt)) << What;
        R.Run.Signal(Signal);
        EXPECT_EQ(R.Run.Wait(), 128 + Signal) << What;
        ExpectSafeEnd(R, What);
        EXPECT_TRUE(SameMode(R.Run.Mode(), Fresh)) << What;
    }
    // A break while a name is half typed ends the run; no file is opened
    // by the part typed, and the load says nothing of a missing file.
    for (const char* Keys : {"\x03", "\x1c"}) {
        const int Signal = Keys[0] == '\x03' ? SIGINT : SIGQUIT;
        const std::string What = "dozid name prompt, " + Name(Signal);
        SimPtyRun R(Dozid, DataLog);
        ASSERT_TRUE(R.Run.WaitFor(MenuPrompt)) << What;
        R.Run.Send("9");
        ASSERT_TRUE(R.Run.WaitFor("Please Enter File Name ->")) << What;
        // Type once the terminal is in line mode, and without Enter.
        WaitForKeyMode(R.Run, false, 1000);
        ASSERT_FALSE(KeyMode(R.Run.Mode())) << What;
        R.Run.Send("half");
        ASSERT_TRUE(R.Run.WaitFor("half")) << What;
        R.Run.Send(Keys);
        EXPECT_EQ(R.Run.Wait(), 128 + Signal) << What;
        ExpectSafeEnd(R, What);
        EXPECT_TRUE(SameMode(R.Run.Mode(), Fresh)) << What;
        EXPECT_EQ(R.Run.Output().find("Not Valid"), std::string::npos) << What;
        EXPECT_EQ(R.Run.Output().find("Written"), std::string::npos) << What;
    }
    for (const int Signal : {SIGQUIT, SIGPIPE, SIGINT}) {
        const std::string What = "pcbflip, " + Name(Signal);
        TempDir Dir;
        PtyProgram Flip(Pcbflip, {});
        ASSERT_TRUE(Flip.WaitFor("Enter Input File Name ->")) << What;
        EXPECT_TRUE(SameMode(Flip.Mode(), Fresh)) << What << ": pcbflip changed the terminal";
        Flip.Signal(Signal);
        EXPECT_EQ(Flip.Wait(), 128 + Signal) << What;
        EXPECT_TRUE(SameMode(Flip.Mode(), Fresh)) << What;
    }
}

// Standard output into a pipe whose reader goes away: the next write ends
// the run like a break (SIGPIPE, 141), the board safe, the terminal as found.
TEST(Endings, AReaderThatGoesAwayEndsTheRunLikeABreak) {
    struct Case {
        std::string Program;
        std::string Reader;                // reads some of the output, then goes away
        std::vector<std::string> Answered; // prompts answered before it goes
        std::string Shown;                 // on the terminal once the reader has gone
    };
    const Case Cases[] = {
        {Rigcheck,
         "head -n 21",
         {"VCC Is 0v", "VCC Is 5v", "VCC Is 6v", "VPP Is 0v"},
         "Test VPP Is 5v And Press A Key"},
        {Dozid, "head -c1", {}, ""},
    };
    const termios Fresh = FreshMode();
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Program + " | " + C.Reader);
        TempDir Dir;
        // The reader's group closes its end of the pipe before it says so.
        const std::string Line = C.Program + " | { " + C.Reader +
                                 "; exec 0<&-; echo reader gone; }; exit ${PIPESTATUS[0]}";
        PtyProgram Run("/bin/bash", {{"BOARDSIM", "log=data"}, {"BOARDSIM_LOG", Dir / "board.log"}},
                       "", {"-c", Line});
        for (const std::string& Prompt : C.Answered) {
            ASSERT_TRUE(Run.WaitFor(Prompt));
            Run.Send("k");
        }
        ASSERT_TRUE(Run.WaitFor("reader gone"));
        EXPECT_NE(Run.Output().find(C.Shown), std::string::npos);
        Run.Send("8"); // any key: the program writes its next lines
        EXPECT_EQ(Run.Wait(), 128 + SIGPIPE);
        const std::string Log = ReadFile(Dir / "board.log");
        auto End = LogFields(Log, "end");
        EXPECT_EQ(End["data"], "23") << Log;
        EXPECT_EQ(End["control"], "04");
        EXPECT_EQ(End["alarms"], "0");
        EXPECT_TRUE(SameMode(Run.Mode(), Fresh));
    }
}

// Ctrl-Z while rigcheck waits with VCC at 6 V and VPP at 12.5 V: the data
// register goes to its safe byte and the terminal back to its own mode for as
// long as the job is stopped; on fg both come back and the run goes on.
TEST(Endings, CtrlZAndFgAtTheVppPrompt) {
    const termios Fresh = FreshMode();
    for (const int Signal : {0, SIGTSTP, SIGTTIN, SIGTTOU}) {
        const std::string What = Signal == 0 ? "Ctrl-Z typed" : Name(Signal) + " sent";
        SimPtyRun R(Rigcheck, DataLog);
        for (int Key = 0; Key < 5; ++Key) R.Run.Send("k");
        ASSERT_TRUE(R.Run.WaitFor(VppPrompt)) << What;
        ASSERT_TRUE(R.WaitForData("44")) << What;
        EXPECT_TRUE(KeyMode(R.Run.Mode())) << What;
        if (Signal == 0) {
            R.Run.Send("\x1a");
        } else {
            R.Run.Signal(Signal);
        }
        ASSERT_TRUE(R.Run.WaitStopped()) << What;
        auto Stopped = R.Board();
        EXPECT_EQ(Stopped["data"], "23") << What;
        EXPECT_EQ(Stopped["vcc"], "0") << What;
        EXPECT_EQ(Stopped["vpp"], "0") << What;
        EXPECT_TRUE(SameMode(R.Run.Mode(), Fresh)) << What << ": terminal while stopped";

        R.Run.Signal(SIGCONT);
        ASSERT_TRUE(R.WaitForData("44")) << What;
        auto Resumed = R.Board();
        EXPECT_EQ(Resumed["vcc"], "6") << What;
        EXPECT_EQ(Resumed["vpp"], "12.5") << What;
        WaitForKeyMode(R.Run, true, 500);
        EXPECT_TRUE(KeyMode(R.Run.Mode())) << What << ": key mode after fg";
        R.Run.Send("k");
        EXPECT_EQ(R.Run.Wait(), 0) << What;
        EXPECT_NE(R.Run.Output().find("ALL PASS OK"), std::string::npos) << What;
        ExpectSafeEnd(R, What);
        EXPECT_TRUE(SameMode(R.Run.Mode(), Fresh)) << What;
    }
}

// SIGSTOP cannot be caught; the shell puts the terminal in its own mode
// while the job is stopped. On SIGCONT the program's key mode comes back.
TEST(Endings, ContinuedAfterAStopFromOutside) {
    SimPtyRun R(Rigcheck, DataLog);
    ASSERT_TRUE(R.Run.WaitFor("Test VCC Is 0v"));
    ASSERT_TRUE(KeyMode(R.Run.Mode()));
    R.Run.Signal(SIGSTOP);
    ASSERT_TRUE(R.Run.WaitStopped());
    R.Run.SetMode(FreshMode()); // as the shell does
    R.Run.Signal(SIGCONT);
    WaitForKeyMode(R.Run, true, 500);
    EXPECT_TRUE(KeyMode(R.Run.Mode()));
    R.Run.Send("kkkkkk");
    EXPECT_EQ(R.Run.Wait(), 0);
    EXPECT_EQ(R.Run.Output().find("kkk"), std::string::npos) << "keys were echoed";
    ExpectSafeEnd(R, "SIGSTOP and SIGCONT");
}

// Ctrl-Z while dozid waits for a file name: the terminal drops the part
// typed (as it does for any Ctrl-Z), line mode comes back on fg, and the name
// typed then is used.
TEST(Endings, CtrlZAndFgAtANamePrompt) {
    const termios Fresh = FreshMode();
    SimPtyRun R(Dozid, DataLog);
    ASSERT_TRUE(R.Run.WaitFor(MenuPrompt));
    R.Run.Send("9");
    ASSERT_TRUE(R.Run.WaitFor("Please Enter File Name ->"));
    WaitForKeyMode(R.Run, false, 1000);
    const std::string Saved = R.Dir / "saved.bin";
    R.Run.Send(Saved.substr(0, 5));
    R.Run.Send("\x1a");
    ASSERT_TRUE(R.Run.WaitStopped());
    EXPECT_EQ(R.Board()["data"], "23");
    EXPECT_TRUE(SameMode(R.Run.Mode(), Fresh));
    R.Run.Signal(SIGCONT);
    // The safe socket of the menu holds the same byte: nothing to give back.
    EXPECT_TRUE(SameMode(R.Run.Mode(), Fresh)) << "line mode while the name is typed";
    R.Run.Send(Saved + "\n");
    ASSERT_TRUE(R.Run.WaitFor("File Written")) << R.Run.Output() << ReadFile(R.Log);
    R.Run.Send("kE");
    EXPECT_EQ(R.Run.Wait(), 0);
    EXPECT_EQ(ReadFile(Saved).size(), 0x4000U);
    ExpectSafeEnd(R, "Ctrl-Z at a name prompt");
    EXPECT_TRUE(SameMode(R.Run.Mode(), Fresh));
}

// A stop in the middle of the counter and latch tests is taken between two
// pulses: the counter loses no clock and the latch no bit, so the run still
// passes; while stopped, the supplies are off.
TEST(Endings, StopsDuringTheTestsLoseNoClock) {
    for (const long At : {300001L, 300002L, 900001L, 900003L}) {
        const std::string What = "SIGTSTP at access " + std::to_string(At);
        SimPtyRun R(Rigcheck,
                    "break=" + std::to_string(SIGTSTP) + "@" + std::to_string(At) + DataLog);
        ASSERT_TRUE(R.Run.WaitStopped()) << What;
        EXPECT_EQ(R.Board()["data"], "23") << What;
        R.Run.Signal(SIGCONT);
        for (int Key = 0; Key < 6; ++Key) R.Run.Send("k");
        EXPECT_EQ(R.Run.Wait(), 0) << What;
        EXPECT_NE(R.Run.Output().find("ALL PASS OK"), std::string::npos) << What;
        ExpectSafeEnd(R, What);
    }
}

// A break that comes while the job is stopped ends it, the board staying
// safe: the supplies are never switched on again on the way out.
TEST(Endings, TerminatedWhileStopped) {
    SimPtyRun R(Rigcheck, DataLog);
    for (int Key = 0; Key < 5; ++Key) R.Run.Send("k");
    ASSERT_TRUE(R.Run.WaitFor(VppPrompt));
    ASSERT_TRUE(R.WaitForData("44"));
    R.Run.Send("\x1a");
    ASSERT_TRUE(R.Run.WaitStopped());
    R.Run.Signal(SIGTERM);
    R.Run.Signal(SIGCONT);
    EXPECT_EQ(R.Run.Wait(), 128 + SIGTERM);
    ExpectSafeEnd(R, "SIGTERM while stopped");
    // From the stop on, no data register change switches a supply on.
    const std::string Log = ReadFile(R.Log);
    const auto Stop = Log.find("data=23", Log.rfind("data=44"));
    ASSERT_NE(Stop, std::string::npos) << Log;
    const std::string After = Log.substr(Stop);
    EXPECT_EQ(After.find("vcc=6"), std::string::npos) << After;
    EXPECT_EQ(After.find("vcc=5"), std::string::npos) << After;
    EXPECT_EQ(After.find("vpp=12.5"), std::string::npos) << After;
}

// Closed standard descriptors are opened on /dev/null at the start, so no
// file or terminal takes their place.
TEST(Endings, ClosedStandardDescriptors) {
    TempDir Dir;
    // pcbflip with standard output closed: the output file takes no message.
    const std::string Flip = "cd " + Dir.Path() + " && printf 'missing.pcb\\nout.pcb\\n' | " +
                             Pcbflip + " >&-; echo $? > status";
    ASSERT_EQ(std::system(Flip.c_str()), 0);
    EXPECT_EQ(ReadFile(Dir / "status"), "1\n");
    EXPECT_EQ(ReadFile(Dir / "out.pcb"), "") << "a message went into the output file";

    // rigcheck with standard input closed: the input has ended, so every
    // prompt goes on at once; the terminal is never read as standard input.
    PtyProgram Rig("/bin/sh", {{"BOARDSIM", ""}}, "", {"-c", "exec " + Rigcheck + " 0<&-"});
    EXPECT_EQ(Rig.Wait(), 0);
    EXPECT_NE(Rig.Output().find("ALL PASS OK"), std::string::npos);
    EXPECT_TRUE(SameMode(Rig.Mode(), FreshMode()));
}

// A job stopped with Ctrl-Z and continued while the shell keeps the terminal
// (bg, or kill -CONT from the shell): the terminal belongs to the shell, so
// the program leaves its mode alone, on SIGCONT and on its way out.
TEST(Endings, ContinuedInTheBackgroundLeavesTheShellsTerminalAlone) {
    const termios Fresh = FreshMode();
    TempDir Dir;
    const std::string Script = "\"$0\"; echo job-stopped; bg %1; kill -TERM %1; "
                               "kill -CONT %1; wait %1; echo status=$?; sleep 0.2";
    PtyProgram Shell("/bin/sh", {{"BOARDSIM", "log=data"}, {"BOARDSIM_LOG", Dir / "board.log"}}, "",
                     {"-m", "-c", Script, Dozid});
    ASSERT_TRUE(Shell.WaitFor(MenuPrompt));
    WaitForKeyMode(Shell, true, 1000);
    ASSERT_TRUE(KeyMode(Shell.Mode()));
    Shell.Send("\x1a");
    ASSERT_TRUE(Shell.WaitFor("status=")) << Shell.Output();
    EXPECT_NE(Shell.Output().find("status=" + std::to_string(128 + SIGTERM)), std::string::npos)
        << Shell.Output();
    EXPECT_TRUE(SameMode(Shell.Mode(), Fresh)) << "the shell's terminal was changed";
    EXPECT_EQ(Shell.Wait(), 0);
    ExpectSafe(LogFields(ReadFile(Dir / "board.log"), "end"), "continued in the background");
}

// The reader goes away while dozid waits at its menu; the operator then asks
// to save. The flush before the name prompt meets the closed pipe: the run
// ends there (SIGPIPE, 141) instead of waiting for a name first.
TEST(Endings, AReaderGoneBeforeANamePromptEndsTheRunAtOnce) {
    TempDir Dir;
    const std::string Line =
        Dozid +
        " | { grep -q -m1 'Enter Option'; exec 0<&-; echo reader gone; }; exit ${PIPESTATUS[0]}";
    PtyProgram Run("/bin/bash", {{"BOARDSIM", "log=data"}, {"BOARDSIM_LOG", Dir / "board.log"}}, "",
                   {"-c", Line});
    ASSERT_TRUE(Run.WaitFor("reader gone"));
    Run.Send("9"); // Write Raw Data to Disk: the name prompt comes next
    EXPECT_EQ(Run.Wait(10000), 128 + SIGPIPE) << "the run waited for a name";
    ExpectSafe(LogFields(ReadFile(Dir / "board.log"), "end"), "reader gone before a name");
    EXPECT_TRUE(SameMode(Run.Mode(), FreshMode()));
}

// Ctrl-Z at a name prompt, then bg: a job that wants a line from the
// terminal in the background stops again at once, as any job does (the
// shell's wait ends with the stop), rather than wait there unseen; a break
// then ends it with the board safe and the terminal as found.
TEST(Endings, ANamePromptInTheBackgroundStopsTheJob) {
    const termios Fresh = FreshMode();
    TempDir Dir;
    const std::string Script = "\"$0\"; echo job-stopped; bg %1; wait %1; echo waited=$?; "
                               "kill -TERM %1; bg %1; wait %1; echo status=$?";
    PtyProgram Shell("/bin/sh", {{"BOARDSIM", "log=data"}, {"BOARDSIM_LOG", Dir / "board.log"}}, "",
                     {"-m", "-c", Script, Dozid});
    ASSERT_TRUE(Shell.WaitFor(MenuPrompt));
    Shell.Send("9");
    ASSERT_TRUE(Shell.WaitFor("Please Enter File Name ->"));
    WaitForKeyMode(Shell, false, 1000);
    Shell.Send("\x1a");
    ASSERT_TRUE(Shell.WaitFor("waited=")) << Shell.Output();
    ASSERT_TRUE(Shell.WaitFor("status=")) << Shell.Output();
    EXPECT_NE(Shell.Output().find("status=" + std::to_string(128 + SIGTERM)), std::string::npos)
        << Shell.Output();
    EXPECT_EQ(Shell.Wait(), 0);
    EXPECT_TRUE(SameMode(Shell.Mode(), Fresh));
    ExpectSafe(LogFields(ReadFile(Dir / "board.log"), "end"), "name prompt in the background");
}

// A stop with VCC at 6 V and VPP at 12.5 V takes the supplies off in the
// order the safe state does, VPP first, and fg brings them back the other
// way round, VCC first: never VPP without VCC, not even within one write.
TEST(Endings, AStopTakesVppOffFirstAndFgBringsVccFirst) {
    SimPtyRun R(Rigcheck, DataLog);
    for (int Key = 0; Key < 5; ++Key) R.Run.Send("k");
    ASSERT_TRUE(R.Run.WaitFor(VppPrompt));
    ASSERT_TRUE(R.WaitForData("44"));
    R.Run.Send("\x1a");
    ASSERT_TRUE(R.Run.WaitStopped());
    R.Run.Signal(SIGCONT);
    ASSERT_TRUE(R.WaitForData("44"));
    R.Run.Send("k");
    EXPECT_EQ(R.Run.Wait(), 0);
    // The supplies of every data register change, as "vcc/vpp", repeats
    // dropped, from the first time both were on (the VPP prompt) on.
    std::vector<std::string> Seen;
    std::istringstream Log(ReadFile(R.Log));
    for (std::string Line; std::getline(Log, Line);) {
        if (Line.rfind("data ", 0) != 0) continue;
        auto Field = [&](const std::string& Name) {
            const auto At = Line.find(" " + Name + "=");
            if (At == std::string::npos) return std::string("?");
            const auto From = At + Name.size() + 2;
            return Line.substr(From, Line.find(' ', From) - From);
        };
        const std::string Each = Field("vcc") + "/" + Field("vpp");
        if (Seen.empty() && Each != "6/12.5") continue;
        if (Seen.empty() || Seen.back() != Each) Seen.push_back(Each);
    }
    // Stopped: VPP off, then VCC; continued: VCC on, then VPP, to 12.5 V by
    // way of its read level.
    const std::vector<std::string> Expected = {"6/12.5", "6/0", "0/0", "6/0", "6/5", "6/12.5"};
    Seen.resize(std::min(Seen.size(), Expected.size()));
    EXPECT_EQ(Seen, Expected);
}

// A signal ignored when the program started stays ignored, as a shell leaves
// it: nohup's SIGHUP, the SIGINT and SIGQUIT of a job a script starts in the
// background. Raised in the middle of programming, it changes nothing.
TEST(Endings, SignalsIgnoredAtTheStartStayIgnored) {
    TempDir Dir;
    WriteFile(Dir / "one.bin", std::string(1, '\0'));
    for (const int Signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGTSTP, SIGXFSZ}) {
        const std::string What = Name(Signal);
        ProgramSetup Setup;
        Setup.Args = {"-c", "trap '' " + std::to_string(Signal) + "; exec \"$0\" -w \"$1\"", Dozid,
                      Dir / "one.bin"};
        Setup.Env = {{"BOARDSIM", "need=3000 break=" + std::to_string(Signal) + "@393270"},
                     {"BOARDSIM_LOG", Dir / "board.log"}};
        std::remove((Dir / "board.log").c_str());
        const ProgramRun Run = RunProgram("/bin/sh", Setup);
        EXPECT_EQ(Run.Status, 0) << What << Run.Err;
        EXPECT_NE(Run.Err.find("Verify OK"), std::string::npos) << What << Run.Err;
        ExpectSafe(LogFields(ReadFile(Dir / "board.log"), "end"), What);
    }
}

// Ctrl-Z and fg while dozid waits to open a FIFO that has no writer yet: the
// open goes on after fg, and the run with it.
TEST(Endings, CtrlZAndFgWhileAFifoOpenWaits) {
    TempDir Dir;
    const std::string Fifo = Dir / "image.fifo";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    const pid_t Child = fork();
    if (Child == 0) {
        const int Null = open("/dev/null", O_RDWR);
        dup2(Null, STDIN_FILENO);
        const int Err = open((Dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(Err, STDOUT_FILENO);
        dup2(Err, STDERR_FILENO);
        execl(Dozid.c_str(), Dozid.c_str(), "-m", Fifo.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Waits until the child sleeps (in the open: it has nothing else to wait for).
    const std::string Stat = "/proc/" + std::to_string(Child) + "/stat";
    for (int Try = 0; Try < 500; ++Try) {
        std::ifstream File(Stat);
        std::string Line;
        std::getline(File, Line);
        const auto Close = Line.rfind(')');
        if (Close != std::string::npos && Line.compare(Close + 2, 1, "S") == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(Child, SIGTSTP);
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, WUNTRACED), Child);
    ASSERT_TRUE(WIFSTOPPED(Status));
    kill(Child, SIGCONT);
    // The writer's end opens once dozid has the reader's end open again; a
    // run that ended instead leaves no reader.
    int Writer = -1;
    for (int Try = 0; Try < 500 && Writer < 0; ++Try) {
        Writer = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (Writer >= 0 || waitpid(Child, &Status, WNOHANG) == Child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Writer >= 0) {
        fcntl(Writer, F_SETFL, 0);
        const std::string Image(0x4000, '\xFF');
        EXPECT_EQ(write(Writer, Image.data(), Image.size()), static_cast<ssize_t>(Image.size()));
        close(Writer);
        ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    }
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0) << ReadFile(Dir / "err.txt");
    EXPECT_NE(ReadFile(Dir / "err.txt").find("Verify OK"), std::string::npos)
        << ReadFile(Dir / "err.txt");
}

// Every ending takes the progress line off the terminal before anything else
// is written: no shell prompt is glued onto it. Ctrl-C, SIGTERM and a crash
// in the middle of programming (the waits at real pace, so that the line
// shows; the image would take half a minute, so that a test held up on a
// loaded machine still finds the run going when it sends the signal).
TEST(Endings, TheProgressLineIsTakenOffOnEveryEnding) {
    NoCoreFiles();
    TempDir Dir;
    WriteFile(Dir / "image.bin", std::string(2000, '\0'));
    for (const int Signal : {0, SIGTERM, SIGSEGV}) {
        const std::string What = Signal == 0 ? "Ctrl-C typed" : Name(Signal) + " sent";
        PtyProgram Run(Dozid, {{"BOARDSIM", "pace=100 need=3000"}}, "", {"-w", Dir / "image.bin"});
        ASSERT_TRUE(Run.WaitFor("\rProgramming ")) << What;
        ASSERT_TRUE(Run.WaitFor(" left")) << What;
        if (Signal == 0) {
            Run.Send("\x03");
        } else {
            Run.Signal(Signal);
        }
        EXPECT_EQ(Run.Wait(), 128 + (Signal == 0 ? SIGINT : Signal)) << What;
        std::string Cursor;
        const std::vector<std::string> Screen = RenderScreen(Run.Output(), &Cursor);
        for (const std::string& Line : Screen) {
            EXPECT_EQ(Line.find("Programming"), std::string::npos) << What << ": " << Line;
        }
    }
}

// The board's log: every write of either register (the first data write of
// rigcheck's start-up is 0x00, which the register held at power-up), and an
// end line on every ending the process can still act on: its own end, a
// break before the board is found, a crash.
TEST(Endings, TheBoardLogHasEveryWriteAndAnEndOnEveryEnding) {
    NoCoreFiles();
    struct Case {
        std::string Board;
        int Status;
    };
    const Case Cases[] = {
        {"boards=378,278,3EB", 0},
        {"break=" + std::to_string(SIGINT) + "@1000", 128 + SIGINT},
        {"break=" + std::to_string(SIGSEGV) + "@300000", 128 + SIGSEGV},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Board);
        TempDir Dir;
        ProgramSetup Setup;
        Setup.Env = {{"BOARDSIM", C.Board}, {"BOARDSIM_LOG", Dir / "board.log"}};
        Setup.InputFromNull = true;
        const ProgramRun Run = RunProgram(Rigcheck, Setup);
        EXPECT_EQ(Run.Status, C.Status);
        const std::string Log = ReadFile(Dir / "board.log");
        std::istringstream Lines(Log);
        std::uint64_t Written = 0;
        std::string First;
        for (std::string Line; std::getline(Lines, Line);) {
            if (Line.rfind("data ", 0) == 0 && First.empty()) First = Line;
            if (Line.rfind("data ", 0) == 0 || Line.rfind("control ", 0) == 0) ++Written;
        }
        auto Count = LogFields(Log, "accesses");
        ASSERT_FALSE(Count.empty()) << "no end of the log";
        if (C.Status == 0) {
            // A board at every candidate port: every write reached one.
            EXPECT_EQ(std::to_string(Written), Count["writes"]);
            EXPECT_NE(First.find(" data=00 "), std::string::npos) << First;
        }
        if (C.Status != 128 + SIGINT) ExpectSafe(LogFields(Log, "end"));
    }
}
