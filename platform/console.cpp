// The text console on a Linux terminal (or on plain files and pipes).
#include "platform/console.h"

#include "platform/breaks.h"
#include "platform/terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int InputFd = STDIN_FILENO;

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
            // A break or stop that came before the read (one raised by the
            // flush of standard output into a pipe whose reader went away,
            // say) is acted on before waiting; one that comes while waiting
            // ends the wait.
            if (SignalPending()) {
                ActOnSignals();
                if (BreakSignal != 0) return false;
            }
            if (!WaitReadable(InputFd)) continue;
            const ssize_t Got = read(InputFd, Data.data(), Data.size());
            if (Got > 0) {
                Pos = 0;
                Len = static_cast<std::size_t>(Got);
                return true;
            }
            if (Got < 0 && errno == EINTR) {
                ActOnSignals(); // a stop: stopped and continued; a break: the end
                if (BreakSignal == 0) continue;
                return false; // a break whose ending is under way: stop waiting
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
        if (Done < 0 && errno == EINTR) {
            ActOnSignals();
            if (BreakSignal == 0) continue;
        }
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

std::optional<std::string> LineIn() {
    std::fflush(stdout);
    std::string Line;
    bool TooLong = false;
    TerminalLine();
    for (;;) {
        if (Input.Empty() && !Input.Fill()) break;
        const char Character = Input.Data[Input.Pos++];
        if (Character == '\n') break;
        // One character more than the limit may still be a CR before the
        // line end; past that the line is only consumed.
        if (Line.size() > LineInLimit) {
            TooLong = true;
        } else {
            Line.push_back(Character);
        }
    }
    TerminalLineDone();
    if (BreakSignal != 0) return std::nullopt; // never a name cut short by a break
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (TooLong || Line.size() > LineInLimit) return std::nullopt;
    return Line;
}

namespace {
// The width of the status line on the screen; 0: none shown.
volatile std::sig_atomic_t StatusWidth = 0;
} // namespace

void ConsoleStatus(std::string_view Text) {
    const auto Shown = static_cast<std::size_t>(StatusWidth);
    std::string Line = "\r";
    Line.append(Text);
    if (Text.size() < Shown) Line.append(Shown - Text.size(), ' ');
    if (Text.empty()) Line += '\r';
    // The width is known before the text reaches the screen: an ending that
    // comes at any moment of the write, or just after it, takes off all of
    // the line. Set again after the write, since a stop in between takes the
    // line off and the write may finish after the continue.
    const auto Width =
        Text.empty() ? 0 : static_cast<std::sig_atomic_t>(std::max(Shown, Text.size()));
    if (Width != 0) StatusWidth = Width;
    ScreenWrite(Line.data(), Line.size());
    StatusWidth = Width;
}

void ConsoleStatusDrop() {
    const std::sig_atomic_t Width = StatusWidth;
    if (Width <= 0) return;
    StatusWidth = 0;
    if (TerminalOnly && ScreenFd() == STDERR_FILENO) return;
    const int Saved = errno;
    static constexpr char Blanks[] = "                                ";
    (void)!write(ScreenFd(), "\r", 1);
    for (std::sig_atomic_t Left = Width; Left > 0;) {
        const auto Some = std::min<std::sig_atomic_t>(Left, sizeof Blanks - 1);
        (void)!write(ScreenFd(), Blanks, static_cast<std::size_t>(Some));
        Left -= Some;
    }
    (void)!write(ScreenFd(), "\r", 1);
    errno = Saved;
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
    TerminalKeys();
    if (SignalPending()) ActOnSignals();
    if (!Input.Empty() || Input.Ended || BreakSignal != 0) return true;
    std::fflush(stdout);
    pollfd Waiting{InputFd, POLLIN, 0};
    return poll(&Waiting, 1, 0) > 0;
}

void KeyWait() {
    TerminalKeys();
    if (!Input.Empty() || Input.Ended) return;
    std::fflush(stdout);
    WaitReadable(InputFd, Background::Wait); // a signal ends the wait early
    if (SignalPending()) ActOnSignals();
}

int KeyRead() {
    TerminalKeys();
    if (SignalPending()) ActOnSignals();
    if (BreakSignal != 0) return -1;
    if (Input.Empty() && !Input.Fill()) return -1;
    return static_cast<unsigned char>(Input.Data[Input.Pos++]);
}

void ConsoleKeys() {
    TerminalKeys();
}

void ConsoleRestore() {
    TerminalEnd();
}
