// The text console on a Linux terminal (or on plain files and pipes).
#include "console.h"

#include "breaks.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int InputFd = STDIN_FILENO;

// Terminal mode of standard input: non-canonical and without echo for the
// whole run, so that single keys arrive at once and unseen; put back on every
// way out of the process.
struct TerminalMode {
    bool Changed = false;
    termios Saved{};

    TerminalMode() {
        if (isatty(InputFd) == 0 || tcgetattr(InputFd, &Saved) != 0) return;
        SetKeys();
    }
    ~TerminalMode() { Restore(); }
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    void SetKeys() {
        termios Keys = Saved;
        Keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        Keys.c_cc[VMIN] = 1;
        Keys.c_cc[VTIME] = 0;
        if (tcsetattr(InputFd, TCSANOW, &Keys) == 0) Changed = true;
    }
    // Canonical mode with echo while a whole line is typed.
    void SetLine() {
        if (Changed) tcsetattr(InputFd, TCSANOW, &Saved);
    }
    void Restore() {
        if (Changed) {
            tcsetattr(InputFd, TCSANOW, &Saved);
            Changed = false;
        }
    }
};

TerminalMode Terminal;

volatile std::sig_atomic_t BreaksDeferred = 0;

// Ctrl-C, SIGTERM and SIGHUP.
sigset_t BreakSignals() {
    sigset_t Set;
    sigemptyset(&Set);
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&Set, Signal);
    return Set;
}

// Only async-signal-safe calls here: tcsetattr and _exit.
void OnBreak(int Signal) {
    if (BreaksDeferred == 0) {
        if (Terminal.Changed) tcsetattr(InputFd, TCSANOW, &Terminal.Saved);
        _exit(128 + Signal);
    }
    BreakSignal = Signal;
}

// Installed before main runs; no SA_RESTART, so a blocked read or poll
// returns and the program sees the break.
const bool BreaksInstalled = [] {
    struct sigaction Action {};
    Action.sa_handler = OnBreak;
    Action.sa_mask = BreakSignals();
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(Signal, &Action, nullptr);
    return true;
}();

// Our own input buffer, shared by key and line input, so that characters
// typed ahead are never lost between the two.
struct InputBuffer {
    std::array<char, 4096> Data{};
    std::size_t Pos = 0;
    std::size_t Len = 0;
    bool Ended = false;

    bool Empty() const { return Pos >= Len; }
    // Blocking read of whatever is available; false at the end of input.
    bool Fill() {
        if (Ended) return false;
        for (;;) {
            const ssize_t Got = read(InputFd, Data.data(), Data.size());
            if (Got > 0) {
                Pos = 0;
                Len = static_cast<std::size_t>(Got);
                return true;
            }
            if (Got < 0 && errno == EINTR) {
                if (BreakSignal == 0) continue;
                return false; // a deferred break: stop waiting
            }
            Ended = true;
            return false;
        }
    }
};

InputBuffer Input;

// The console screen: the controlling terminal, else standard error.
int ScreenFd() {
    static const int Fd = [] {
        const int Tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        return Tty >= 0 ? Tty : STDERR_FILENO;
    }();
    return Fd;
}

// Set by ConsoleTerminalOnly: no screen without a terminal.
bool TerminalOnly = false;

void ScreenWrite(const char* Text, std::size_t Length) {
    std::fflush(stdout);
    if (TerminalOnly && ScreenFd() == STDERR_FILENO) return;
    while (Length > 0) {
        const ssize_t Done = write(ScreenFd(), Text, Length);
        if (Done < 0 && errno == EINTR) continue;
        if (Done <= 0) return;
        Text += Done;
        Length -= static_cast<std::size_t>(Done);
    }
}

} // namespace

void LineOut(std::string_view Text) {
    std::fwrite(Text.data(), 1, Text.size(), stdout);
    std::fputc('\n', stdout);
}

void FormatOut(const char* Format, ...) {
    // A text without conversions goes out as it is, character by character
    // into the stream's buffer: a load prints one such dot per stored byte,
    // millions of them for a large file. The programs run on one thread, so
    // the stream needs no lock.
    const char* Scan = Format;
    while (*Scan != '\0' && *Scan != '%') ++Scan;
    if (*Scan == '\0') {
        for (const char* Text = Format; Text != Scan; ++Text) putc_unlocked(*Text, stdout);
        return;
    }
    va_list Args;
    va_start(Args, Format);
    std::vfprintf(stdout, Format, Args);
    va_end(Args);
}

std::string LineIn() {
    std::fflush(stdout);
    std::string Line;
    Terminal.SetLine();
    for (;;) {
        if (Input.Empty() && !Input.Fill()) break;
        const char Character = Input.Data[Input.Pos++];
        if (Character == '\n') break;
        Line.push_back(Character);
    }
    if (Terminal.Changed) Terminal.SetKeys();
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    return Line;
}

void ConsoleChar(char Character) {
    ScreenWrite(&Character, 1);
}

void ConsoleText(std::string_view Text) {
    ScreenWrite(Text.data(), Text.size());
}

void ConsoleTerminalOnly() {
    TerminalOnly = true;
}

void ClearScreen() {
    static constexpr char Sequence[] = "\x1b[H\x1b[2J";
    ScreenWrite(Sequence, sizeof Sequence - 1);
}

bool KeyPressed() {
    if (!Input.Empty() || Input.Ended || BreakSignal != 0) return true;
    std::fflush(stdout);
    pollfd Waiting{InputFd, POLLIN, 0};
    return poll(&Waiting, 1, 0) > 0;
}

void KeyWait() {
    if (!Input.Empty() || Input.Ended || BreakSignal != 0) return;
    std::fflush(stdout);
    // Breaks are held off between the last look at the flag and the wait, so
    // that one arriving in between still ends the wait.
    const sigset_t Held = BreakSignals();
    sigset_t Open;
    sigprocmask(SIG_BLOCK, &Held, &Open);
    if (BreakSignal == 0) {
        pollfd Waiting{InputFd, POLLIN, 0};
        ppoll(&Waiting, 1, nullptr, &Open); // a break ends the wait early
    }
    sigprocmask(SIG_SETMASK, &Open, nullptr);
}

int KeyRead() {
    if (BreakSignal != 0) return -1;
    if (Input.Empty() && !Input.Fill()) return -1;
    return static_cast<unsigned char>(Input.Data[Input.Pos++]);
}

void ConsoleRestore() {
    Terminal.Restore();
}

volatile std::sig_atomic_t BreakSignal = 0;

void DeferBreaks() {
    BreaksDeferred = 1;
}
