// The terminal mode of standard input.
#include "platform/terminal.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int InputFd = STDIN_FILENO;

// Both modes are worked out when key mode starts, so that a signal handler
// only has to hand one of them to tcsetattr.
termios Found{};
termios Keys{};
volatile std::sig_atomic_t Changed = 0; // key mode was started and not yet ended
volatile std::sig_atomic_t InLine = 0;  // a line is being typed: the found mode is wanted

// The terminal's mode is its foreground job's: a job continued in the
// background (bg) or ending there leaves the mode of the shell, or of
// whatever runs in front, alone. Where the foreground cannot be told (no
// controlling terminal), the mode is set as before.
bool InBackground() {
    const pid_t Foreground = tcgetpgrp(InputFd);
    return Foreground > 0 && Foreground != getpgrp();
}

void Apply(const termios& Mode) {
    if (InBackground()) return;
    tcsetattr(InputFd, TCSANOW, &Mode);
}

} // namespace

void TerminalKeys() {
    // Asked again at every key function: a job started in the background
    // gets its key mode once it is brought to the foreground.
    static bool NoTerminal = false;
    if (Changed != 0 || NoTerminal) return;
    if (isatty(InputFd) == 0) {
        NoTerminal = true;
        return;
    }
    if (tcgetattr(InputFd, &Found) != 0) return;
    Keys = Found;
    Keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    Keys.c_cc[VMIN] = 1;
    Keys.c_cc[VTIME] = 0;
    if (tcsetattr(InputFd, TCSANOW, &Keys) == 0) Changed = 1;
}

void TerminalLine() {
    InLine = 1;
    if (Changed != 0) Apply(Found);
}

void TerminalLineDone() {
    InLine = 0;
    if (Changed != 0) Apply(Keys);
}

void TerminalFound() {
    if (Changed != 0) Apply(Found);
}

void TerminalWanted() {
    if (Changed != 0) Apply(InLine != 0 ? Found : Keys);
}

void TerminalEnd() {
    if (Changed == 0) return;
    Apply(Found);
    Changed = 0;
}
