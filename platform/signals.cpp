// Signal handlers of the programs: breaks, stops and crashes.
#include "platform/breaks.h"

#include "platform/console.h"
#include "platform/terminal.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

volatile std::sig_atomic_t BreakSignal = 0;
volatile std::sig_atomic_t StopSignal = 0;
volatile std::sig_atomic_t CrashSignal = 0;

namespace {

BoardGuard Guard{};
volatile std::sig_atomic_t Guarded = 0;
void (*volatile LastWord)() = nullptr;

void SayLastWord() {
    if (void (*Last)() = LastWord) Last();
}

constexpr std::array FixedBreaks = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                    SIGALRM,   SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                                    SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr std::array Stops = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr std::array Crashes = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

template <typename Each> void ForEachBreak(Each Do) {
    for (const int Signal : FixedBreaks) Do(Signal);
    for (int Signal = SIGRTMIN; Signal <= SIGRTMAX; ++Signal) Do(Signal);
}

// Every signal handled here: none of the handlers interrupts another.
sigset_t Handled() {
    sigset_t Set;
    sigemptyset(&Set);
    ForEachBreak([&](int Signal) { sigaddset(&Set, Signal); });
    for (const int Signal : Stops) sigaddset(&Set, Signal);
    for (const int Signal : Crashes) sigaddset(&Set, Signal);
    return Set;
}

// The process stops here and goes on when continued, the terminal as found
// in between. Async-signal-safe.
void StopHere() {
    ConsoleStatusDrop();
    TerminalFound();
    raise(SIGSTOP);
}

// Only async-signal-safe calls in the handlers.
void OnBreak(int Signal, siginfo_t* Info, void*) {
    // A write past the file size limit: the kernel sends SIGXFSZ to the
    // writer itself (as if it had sent it), and the write fails with EFBIG,
    // which the program reports like a full disk. SIGXFSZ from anyone else
    // is a break.
    if (Signal == SIGXFSZ && Info != nullptr && Info->si_code == SI_USER &&
        Info->si_pid == getpid()) {
        return;
    }
    if (Guarded == 0) {
        ConsoleStatusDrop();
        TerminalFound();
        SayLastWord();
        _exit(128 + Signal);
    }
    if (BreakSignal == 0) BreakSignal = Signal;
}

void OnStop(int Signal) {
    if (Guarded != 0) {
        StopSignal = Signal;
        return;
    }
    const int Saved = errno;
    StopHere();
    TerminalWanted();
    errno = Saved;
}

// Continued after a stop that was not ours (SIGSTOP from outside): the shell
// may have put the terminal in its own mode meanwhile.
void OnContinue(int) {
    const int Saved = errno;
    TerminalWanted();
    errno = Saved;
}

void OnCrash(int Signal) {
    CrashSignal = Signal;
    if (Guarded != 0) Guard.CrashSafe();
    ConsoleStatusDrop();
    TerminalFound();
    SayLastWord();
    // The default action, once this handler returns: the signal is held
    // until then, and a fault that comes again ends the process too.
    struct sigaction Default {};
    Default.sa_handler = SIG_DFL;
    sigaction(Signal, &Default, nullptr);
    raise(Signal);
}

// A signal that was ignored when the program started stays ignored, as a
// shell leaves it: nohup's SIGHUP, the SIGINT and SIGQUIT of a background
// job started by a script.
bool IgnoredAtStart(int Signal) {
    struct sigaction Found {};
    return sigaction(Signal, nullptr, &Found) == 0 && (Found.sa_flags & SA_SIGINFO) == 0 &&
           Found.sa_handler == SIG_IGN;
}

void Install(int Signal, void (*Handler)(int), const sigset_t& Mask, int Flags = 0) {
    if (IgnoredAtStart(Signal)) return;
    struct sigaction Action {};
    Action.sa_handler = Handler;
    Action.sa_mask = Mask;
    // No SA_RESTART for the others: a blocked read, write, open or wait
    // returns with EINTR and the program sees the signal at once.
    Action.sa_flags = Flags;
    sigaction(Signal, &Action, nullptr);
}

void InstallWithInfo(int Signal, void (*Handler)(int, siginfo_t*, void*), const sigset_t& Mask) {
    if (IgnoredAtStart(Signal)) return;
    struct sigaction Action {};
    Action.sa_sigaction = Handler;
    Action.sa_mask = Mask;
    Action.sa_flags = SA_SIGINFO;
    sigaction(Signal, &Action, nullptr);
}

} // namespace

void InstallSignalHandlers() {
    const sigset_t Mask = Handled();
    ForEachBreak([&](int Signal) { InstallWithInfo(Signal, OnBreak, Mask); });
    for (const int Signal : Stops) Install(Signal, OnStop, Mask);
    for (const int Signal : Crashes) Install(Signal, OnCrash, Mask);
    Install(SIGCONT, OnContinue, Mask, SA_RESTART);
    // A mask inherited from the parent must not hold any of them back.
    sigprocmask(SIG_UNBLOCK, &Mask, nullptr);
}

void OnAbruptEnd(void (*Last)()) {
    LastWord = Last;
}

void GuardBoard(const BoardGuard& Board) {
    Guard = Board;
    // A handler that sees Guarded set must find the guard complete: the
    // compiler may not move the plain stores above past the flag.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    Guarded = 1;
}

void ActOnSignals() {
    if (Guarded == 0) return;
    while (BreakSignal == 0 && StopSignal != 0) {
        StopSignal = 0;
        Guard.HoldSafe();
        StopHere();
        if (BreakSignal != 0) break; // ended while stopped: the board stays safe
        TerminalWanted();
        Guard.Resume();
    }
    if (BreakSignal != 0) Guard.EndOnBreak();
}

bool WaitReadable(int Fd, Background InBackground) {
    if (InBackground == Background::Read) {
        const pid_t Foreground = tcgetpgrp(Fd);
        if (Foreground > 0 && Foreground != getpgrp()) return true;
    }
    sigset_t Held;
    sigfillset(&Held);
    sigset_t Open;
    sigprocmask(SIG_BLOCK, &Held, &Open);
    bool Ready = false;
    if (!SignalPending()) {
        pollfd Waiting{Fd, POLLIN, 0};
        Ready = ppoll(&Waiting, 1, nullptr, &Open) >= 0 || errno != EINTR;
    }
    sigprocmask(SIG_SETMASK, &Open, nullptr);
    return Ready;
}
