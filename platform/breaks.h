// Signals: breaks, stops and crashes, so that every way a run ends leaves the
// board safe and the terminal as it was found.
//
// Breaks are the signals whose default action ends the process: Ctrl-C
// (SIGINT), SIGTERM, SIGHUP, Ctrl-\ (SIGQUIT), SIGPIPE (a reader that went
// away), SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
// SIGIO, SIGPWR, SIGSTKFLT and the real-time signals. Until a board is
// guarded, a break restores the terminal and ends the process at once with
// status 128 + the signal number. Once guarded, the first break is recorded
// in BreakSignal and acted on at the next port access or wherever the program
// waits (keys, lines, file reads and writes): the guard's EndOnBreak makes
// every line safe and ends the run with 128 + that first signal.
//
// Stops are Ctrl-Z (SIGTSTP), SIGTTIN and SIGTTOU. Without a guarded board
// the process stops at once, with the terminal as found while it is stopped.
// With one, the stop is recorded in StopSignal and acted on like a break but
// never inside a pulse: the data register goes to its safe byte (the latch
// keeps its contents; the guard brings the address lines low before VCC
// falls), the terminal as found, the process stops; when continued, the
// terminal mode and the registers come back as the program had them and the
// run goes on. A SIGSTOP from outside cannot be caught; on SIGCONT the
// terminal mode the program wants is set again all the same, as the shell
// may have changed it meanwhile.
//
// Crashes are SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS and SIGTRAP:
// the handler has the guard take the board down the way a stop does (each
// step its own write), restores the terminal and lets the default action end
// the process (so a core dump is still written).
//
// A signal that was ignored when the program started stays ignored (nohup,
// a script's background job). SIGXFSZ that the kernel sends for the
// process's own write past the file size limit is no break: that write
// fails with EFBIG and the program reports it as it would a full disk.
#pragma once

#include <csignal>

extern volatile std::sig_atomic_t BreakSignal; // the first break; 0: none pending
extern volatile std::sig_atomic_t StopSignal;  // a stop to act on; 0: none
// The crash being handled; 0: none. Code the crash handler reaches (the port
// backend) then takes only async-signal-safe paths.
extern volatile std::sig_atomic_t CrashSignal;

// Installs the handlers of every signal above; called at a program's start.
void InstallSignalHandlers();

// What the core hands over once it has found the board.
struct BoardGuard {
    // A break: every line safe, then the end with 128 + BreakSignal. Returns
    // only while such an ending is already under way.
    void (*EndOnBreak)();
    // Before a stop: the data register to its safe byte.
    void (*HoldSafe)();
    // After the stop: the data register as the program had it.
    void (*Resume)();
    // From a crash handler: both registers to their safe bytes, VPP first.
    void (*CrashSafe)();
};

// A last word for the ways out that skip the process's own clean-up: a break
// before a board is guarded (which ends at once) and a crash (which ends by
// the default action). It must be async-signal-safe in spirit: the simulated
// port's log writes its end line here from a fixed buffer. One at most.
void OnAbruptEnd(void (*Last)());

// From now on breaks and stops wait for the program, and the board is made
// safe on every way out.
void GuardBoard(const BoardGuard& Guard);

// Acts on a pending break (the guard's ending) or stop (stopped and
// continued, as above). Returns when no break is pending any more, or when a
// break is pending but its ending is already under way or no board is
// guarded: callers that wait stop waiting while BreakSignal is set.
void ActOnSignals();

inline bool SignalPending() {
    return (BreakSignal | StopSignal) != 0;
}

// Waits, costing no CPU, until a read of Fd will not block (or would fail at
// once); false when a break or stop came first. Signals are held off between
// the last look at them and the wait, so that one arriving in between still
// ends the wait instead of leaving a FIFO or terminal read blocked.
//
// A job in the background: for a caller that reads next (Background::Read),
// it does not wait, since the read of a terminal, not a wait, is what stops
// it (SIGTTIN) until it is brought to the foreground. The key wait reads
// nothing after it (it only looks whether a key came), so returning at once
// would make it spin: it waits (Background::Wait) until input comes or a
// signal ends the wait, such as SIGCONT when the job is brought back.
enum class Background : bool { Read, Wait };
bool WaitReadable(int Fd, Background InBackground = Background::Read);
