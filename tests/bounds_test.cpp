// Bounded memory on any input, and breaks during file reads: whole programs
// on the simulated bench, their typing on a pipe the test holds, their peak
// memory and the time from a signal to their end measured from outside (for
// dozid-sim, to the end line of its board log).
#include "tests/support/files.h"
#include "tests/support/safe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define DOZID_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOZID_ASAN 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;

const std::string Dozid = PROGRAM_DOZID_SIM;
const std::string Pcbflip = PROGRAM_PCBFLIP;

#ifdef DOZID_ASAN
// The sanitizers' own shadow memory: no address space limit, and a peak that
// only has to be far below what a whole line of the input would take.
constexpr long PeakLimitKb = 200 * 1024;
constexpr long AddressSpaceLimit = 0;
#else
constexpr long PeakLimitKb = 10 * 1024;
constexpr long AddressSpaceLimit = 64L << 20; // ulimit -v 65536
#endif

// A program with its typing on a pipe the test holds (or a file), its
// standard output in a file, in a scratch directory of its own.
class Child {
  public:
    Child(const std::string& Program, const TempDir& Dir, const std::string& InputFile = "")
        : Out(Dir / "out.txt") {
        int Pipe[2] = {-1, -1};
        if (InputFile.empty() && pipe2(Pipe, O_CLOEXEC) != 0) return;
        Pid = fork();
        if (Pid == 0) {
            // The data register's writes are enough for the end's check; the
            // control register's would slow the timed ending down.
            setenv("BOARDSIM", "log=data", 1);
            setenv("BOARDSIM_LOG", (Dir / "board.log").c_str(), 1);
            if (AddressSpaceLimit != 0) {
                const rlimit Limit{AddressSpaceLimit, AddressSpaceLimit};
                setrlimit(RLIMIT_AS, &Limit);
            }
            const int Input = InputFile.empty() ? Pipe[0] : open(InputFile.c_str(), O_RDONLY);
            const int Output = open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int Null = open("/dev/null", O_WRONLY);
            if (Input < 0 || Output < 0 || Null < 0 || chdir(Dir.Path().c_str()) != 0) _exit(126);
            dup2(Input, STDIN_FILENO);
            dup2(Output, STDOUT_FILENO);
            dup2(Null, STDERR_FILENO);
            signal(SIGPIPE, SIG_DFL);
            execl(Program.c_str(), Program.c_str(), nullptr);
            _exit(127);
        }
        if (!InputFile.empty()) return;
        close(Pipe[0]);
        Typing = Pipe[1];
    }
    ~Child() {
        CloseInput();
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Type(const std::string& Keys) {
        signal(SIGPIPE, SIG_IGN);
        (void)!write(Typing, Keys.data(), Keys.size());
    }
    void CloseInput() {
        if (Typing >= 0) close(Typing);
        Typing = -1;
    }
    std::string Output() const { return ReadFile(Out); }
    bool WaitForOutput(const std::string& Text, int TimeoutMs = 20000) const {
        const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
        while (Output().find(Text) == std::string::npos) {
            if (Clock::now() > Deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Peak resident memory so far, from /proc.
    long PeakKb() const {
        std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
        std::string Line;
        while (std::getline(Status, Line)) {
            if (Line.rfind("VmHWM:", 0) == 0) return std::stol(Line.substr(6));
        }
        return -1;
    }
    // The process state letter from /proc (S: sleeping in a system call).
    char State() const {
        std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
        std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
        const auto Close = Text.rfind(')');
        return Close == std::string::npos || Close + 2 >= Text.size() ? '?' : Text[Close + 2];
    }
    // Waits until the program sits blocked in a system call.
    bool WaitBlocked() const {
        for (int Try = 0; Try < 2000; ++Try) {
            if (State() == 'S') return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void Signal(int Number) const { kill(Pid, Number); }
    // Exit status or 128 + signal; the peak memory of the whole run in KiB.
    int Wait(long* PeakKbOut = nullptr, int TimeoutMs = 120000) {
        const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
        int Raw = 0;
        rusage Usage{};
        for (;;) {
            const pid_t Done = wait4(Pid, &Raw, WNOHANG, &Usage);
            if (Done == Pid) break;
            if (Done < 0 || Clock::now() > Deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Pid = -1;
        if (PeakKbOut != nullptr) *PeakKbOut = Usage.ru_maxrss;
        return WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 128 + WTERMSIG(Raw);
    }
    // Sends Signal, waits for the end; the time it took, in milliseconds.
    double Break(int Number, int* Status) {
        const auto Sent = Clock::now();
        Signal(Number);
        *Status = Wait();
        return std::chrono::duration<double, std::milli>(Clock::now() - Sent).count();
    }
    // The milliseconds from Sent until the board log in Dir has its end
    // line: the board safe and the run over, but for the process's own
    // teardown (under the sanitizers the leak check at exit costs more than
    // the ending itself, and on a loaded machine much more). A run that never
    // ends its log gives the timeout.
    static double UntilEndLine(const TempDir& Dir, Clock::time_point Sent, int TimeoutMs = 20000) {
        const auto Deadline = Sent + std::chrono::milliseconds(TimeoutMs);
        while (ReadFile(Dir / "board.log").find("\nend ") == std::string::npos &&
               Clock::now() < Deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - Sent).count();
    }

  private:
    pid_t Pid = -1;
    int Typing = -1;
    std::string Out;
};

std::string EndLine(const TempDir& Dir) {
    std::istringstream Lines(ReadFile(Dir / "board.log"));
    std::string Line;
    std::string Last;
    while (std::getline(Lines, Line)) {
        if (Line.rfind("end ", 0) == 0) Last = Line;
    }
    return Last;
}

bool SafeEnd(const TempDir& Dir) {
    auto End = LogFields(ReadFile(Dir / "board.log"), "end");
    return End["data"] == "23" && End["control"] == "04" && End["alarms"] == "0";
}

// A file of Size bytes that holds no data: all zeros, no line end.
std::string SparseFile(const TempDir& Dir, off_t Size) {
    const std::string Path = Dir / "sparse.bin";
    const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (Fd < 0 || ftruncate(Fd, Size) != 0) ADD_FAILURE() << "cannot make " << Path;
    if (Fd >= 0) close(Fd);
    return Path;
}

} // namespace

// A gigabyte without a line end loads in a few megabytes: the line is
// consumed, counted and reported; the raw loader takes what fits.
TEST(Bounds, GigabyteWithoutLineEndsLoadsInConstantMemory) {
    TempDir Dir;
    const std::string Sparse = SparseFile(Dir, off_t{1} << 30);
    WriteFile(Dir / "typed", "6" + Sparse + "\nk5" + Sparse + "\nk7" + Sparse + "\nkE");
    Child Run(Dozid, Dir, Dir / "typed");
    long PeakKb = 0;
    EXPECT_EQ(Run.Wait(&PeakKb), 0);
    const std::string Out = Run.Output();
    const std::string Skipped = "\n   0 Bytes read,    0 Bytes out of range\n"
                                "   1 Lines too long, skipped\n";
    const auto First = Out.find(Skipped);
    ASSERT_NE(First, std::string::npos) << Out.substr(0, 2000);
    EXPECT_NE(Out.find(Skipped, First + 1), std::string::npos) << "S-record load";
    EXPECT_NE(Out.find("\n16384 Bytes read\n"), std::string::npos) << "raw load";
    EXPECT_LT(PeakKb, PeakLimitKb);
    EXPECT_TRUE(SafeEnd(Dir)) << EndLine(Dir);
    std::printf("peak memory of three loads of a 1 GiB sparse file: %ld KiB\n", PeakKb);
}

// /dev/zero never ends: the load runs in constant memory until a break,
// which it acts on at once.
TEST(Bounds, EndlessInputRunsInConstantMemoryUntilABreak) {
    TempDir Dir;
    Child Run(Dozid, Dir);
    Run.Type("6/dev/zero\n");
    ASSERT_TRUE(Run.WaitForOutput("Please Enter File Name ->"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const long Peak = Run.PeakKb();
    EXPECT_GT(Peak, 0);
    EXPECT_LT(Peak, PeakLimitKb);
    const auto Sent = Clock::now();
    Run.Signal(SIGTERM);
    const double Ms = Child::UntilEndLine(Dir, Sent);
    EXPECT_EQ(Run.Wait(), 128 + SIGTERM);
    EXPECT_LT(Ms, 1000.0) << "a tenth of a second is the aim; this allows a loaded machine";
    EXPECT_TRUE(SafeEnd(Dir)) << EndLine(Dir);
    EXPECT_EQ(Run.Output().find("Bytes read"), std::string::npos);
    std::printf("/dev/zero load: peak %ld KiB after 1 s; SIGTERM to the board log's end %.1f ms\n",
                Peak, Ms);

    // A name read from /dev/zero: no line end ever comes.
    TempDir FlipDir;
    Child Flip(Pcbflip, FlipDir, "/dev/zero");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const long FlipPeak = Flip.PeakKb();
    EXPECT_GT(FlipPeak, 0);
    EXPECT_LT(FlipPeak, PeakLimitKb);
    // pcbflip has no board: it ends at once, in its signal handler, so the
    // whole end of the process is timed.
    int Status = -1;
    const double FlipMs = Flip.Break(SIGTERM, &Status);
    EXPECT_LT(FlipMs, 1000.0);
    EXPECT_EQ(Status, 128 + SIGTERM);
    std::printf("pcbflip name from /dev/zero: peak %ld KiB after 1 s; SIGTERM to end %.1f ms\n",
                FlipPeak, FlipMs);
}

// A name longer than a path can be is read to its end and refused with the
// operation's own message; the next input is read as it should be.
TEST(Bounds, OverlongNamesAreConsumedAndRefused) {
    const std::string Long(100000, 'x');
    TempDir Dir;
    // A relative name of PATH_MAX - 1 characters, the longest the system
    // takes: twenty folders of 200 characters and a file name of 75.
    std::string Limit;
    for (int Folder = 0; Folder < 20; ++Folder) {
        Limit += std::string(200, static_cast<char>('a' + Folder)) + "/";
        ASSERT_EQ(mkdir((Dir / Limit).c_str(), 0755), 0);
    }
    Limit += std::string(75, 'f');
    ASSERT_EQ(Limit.size(), 4095U);
    Child Run(Dozid, Dir);
    Run.Type("9" + Long + "\nk7" + Long + "\nk9" + Limit + "\nkE");
    Run.CloseInput();
    EXPECT_EQ(Run.Wait(), 0);
    const std::string Out = Run.Output();
    const auto Refused = Out.find("File Name Not Valid");
    EXPECT_NE(Refused, std::string::npos);
    EXPECT_EQ(Out.find("File Name Not Valid", Refused + 1), std::string::npos);
    EXPECT_NE(Out.find("Cant Find File"), std::string::npos);
    EXPECT_NE(Out.find("File Written"), std::string::npos) << "the longest name is a name";
    const int Folder = open(Dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    struct stat Saved {};
    EXPECT_EQ(fstatat(Folder, Limit.c_str(), &Saved, 0), 0);
    EXPECT_EQ(Saved.st_size, 16384);
    close(Folder);
    EXPECT_TRUE(SafeEnd(Dir)) << EndLine(Dir);

    TempDir FlipDir;
    WriteFile(FlipDir / "in.pcb", "PCB FILE 4\r\n");
    Child Flip(Pcbflip, FlipDir);
    Flip.Type("in.pcb\n" + Long + "\n");
    Flip.CloseInput();
    EXPECT_EQ(Flip.Wait(), 1);
    EXPECT_EQ(Flip.Output(), "Enter Input File Name ->Enter Output File Name ->Invalid File\n");
}

// A load from a FIFO whose writer never comes, or never writes more: a break
// ends it at once, with the first signal's status, the board safe. (Two
// signals pending together arrive lowest number first, so the first sent
// has the lower number.)
TEST(Bounds, BlockedFifoLoadsEndAtABreak) {
    struct Case {
        const char* What;
        bool Writer; // a writer that opened the FIFO and wrote records, then nothing
        int First, Second;
    };
    const Case Cases[] = {
        {"no writer, SIGINT then SIGTERM", false, SIGINT, SIGTERM},
        {"silent writer, SIGHUP then SIGINT", true, SIGHUP, SIGINT},
        {"silent writer, SIGQUIT then SIGTERM", true, SIGQUIT, SIGTERM},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        TempDir Dir;
        const std::string Fifo = Dir / "fifo";
        ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
        Child Run(Dozid, Dir);
        Run.Type("6" + Fifo + "\n");
        int Writer = -1;
        if (C.Writer) {
            Writer = open(Fifo.c_str(), O_WRONLY); // waits for the program's open
            ASSERT_GE(Writer, 0);
            const std::string Records = ":0400000001020304F2\n:02001000AABB8F\n";
            ASSERT_EQ(write(Writer, Records.data(), Records.size()),
                      static_cast<ssize_t>(Records.size()));
        } else {
            ASSERT_TRUE(Run.WaitForOutput("Please Enter File Name ->"));
        }
        ASSERT_TRUE(Run.WaitBlocked());
        const auto Sent = Clock::now();
        Run.Signal(C.First);
        Run.Signal(C.Second);
        const double Ms = Child::UntilEndLine(Dir, Sent);
        const int Status = Run.Wait();
        if (Writer >= 0) close(Writer);
        EXPECT_EQ(Status, 128 + C.First);
        EXPECT_LT(Ms, 1000.0) << "a tenth of a second is the aim; this allows a loaded machine";
        EXPECT_TRUE(SafeEnd(Dir)) << EndLine(Dir);
        EXPECT_EQ(Run.Output().find("Bytes read"), std::string::npos);
        EXPECT_EQ(Run.Output().find("Cant Find File"), std::string::npos);
        if (C.Writer) {
            EXPECT_NE(Run.Output().find("......"), std::string::npos);
        }
        std::printf("%s: signal to the board log's end %.1f ms\n", C.What, Ms);
    }
}

// A name half received on a pipe when a break comes: no file is written by
// the part received, and nothing is said about it.
TEST(Bounds, BreakWhileANameIsHalfReceived) {
    TempDir Dir;
    Child Run(Dozid, Dir);
    Run.Type("9partialname");
    ASSERT_TRUE(Run.WaitForOutput("Please Enter File Name ->"));
    ASSERT_TRUE(Run.WaitBlocked());
    int Status = -1;
    Run.Break(SIGTERM, &Status);
    EXPECT_EQ(Status, 128 + SIGTERM);
    struct stat Info {};
    EXPECT_NE(stat((Dir / "partialname").c_str(), &Info), 0) << "a file by the partial name";
    EXPECT_EQ(Run.Output().find("File Written"), std::string::npos);
    EXPECT_EQ(Run.Output().find("Not Valid"), std::string::npos);
    EXPECT_TRUE(SafeEnd(Dir)) << EndLine(Dir);
}
