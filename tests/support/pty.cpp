#include "tests/support/pty.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

PtyProgram::PtyProgram(const std::string& Path, const Environment& Env,
                       const std::string& StdoutFile, const std::vector<std::string>& Args) {
    std::vector<std::string> Words = {Path};
    Words.insert(Words.end(), Args.begin(), Args.end());
    std::vector<char*> Argv;
    for (std::string& Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    Pid = forkpty(&Master, nullptr, nullptr, nullptr);
    if (Pid == 0) {
        for (const auto& [Name, Value] : Env) setenv(Name.c_str(), Value.c_str(), 1);
        if (!StdoutFile.empty()) {
            const int Fd = open(StdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (Fd < 0) _exit(126);
            dup2(Fd, STDOUT_FILENO);
            close(Fd);
        }
        execv(Path.c_str(), Argv.data());
        _exit(127);
    }
}

PtyProgram::~PtyProgram() {
    if (Pid > 0) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
    if (Master >= 0) close(Master);
}

bool PtyProgram::ReadSome(int TimeoutMs) {
    if (Ended) return false;
    pollfd Ready{Master, POLLIN, 0};
    const int Got = poll(&Ready, 1, TimeoutMs);
    if (Got <= 0) return Got == 0 || errno == EINTR;
    char Buffer[4096];
    const ssize_t Read = read(Master, Buffer, sizeof Buffer);
    if (Read <= 0) {
        Ended = true; // EIO once the program has closed the terminal
        return false;
    }
    Text.append(Buffer, static_cast<std::size_t>(Read));
    return true;
}

bool PtyProgram::WaitFor(std::string_view Wanted, int TimeoutMs, std::size_t From) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (Text.find(Wanted, From) == std::string::npos) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              Deadline - std::chrono::steady_clock::now())
                              .count();
        if (Left <= 0 || !ReadSome(static_cast<int>(Left))) {
            return Text.find(Wanted, From) != std::string::npos;
        }
    }
    return true;
}

void PtyProgram::Send(std::string_view Keys) {
    (void)!write(Master, Keys.data(), Keys.size());
}

bool PtyProgram::SendLine(std::string_view Line, int TimeoutMs) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        const termios Now = Mode();
        if ((Now.c_lflag & ICANON) != 0 && (Now.c_lflag & ECHO) != 0) break;
        if (std::chrono::steady_clock::now() > Deadline) return false;
        if (!ReadSome(1) && Ended) return false;
    }
    Send(std::string(Line) + "\n");
    return true;
}

void PtyProgram::Signal(int Number) {
    kill(Pid, Number);
}

bool PtyProgram::WaitStopped(int TimeoutMs) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < Deadline) {
        int Raw = 0;
        const pid_t Done = waitpid(Pid, &Raw, WNOHANG | WUNTRACED);
        if (Done == Pid) return WIFSTOPPED(Raw);
        if (Done < 0) return false;
        ReadSome(10);
    }
    return false;
}

int PtyProgram::Wait(int TimeoutMs) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    int Raw = 0;
    for (;;) {
        ReadSome(20);
        const pid_t Done = waitpid(Pid, &Raw, WNOHANG);
        if (Done == Pid) break;
        if (std::chrono::steady_clock::now() > Deadline) {
            kill(Pid, SIGKILL);
            waitpid(Pid, &Raw, 0);
            Pid = -1;
            return -1;
        }
    }
    Pid = -1;
    while (ReadSome(50)) {
    }
    return WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 128 + WTERMSIG(Raw);
}

void PtyProgram::CloseTerminal() {
    if (Master >= 0) close(Master);
    Master = -1;
    Ended = true;
}

termios PtyProgram::Mode() const {
    termios Mode{};
    tcgetattr(Master, &Mode);
    return Mode;
}

void PtyProgram::SetMode(const termios& Mode) {
    tcsetattr(Master, TCSANOW, &Mode);
}

std::vector<std::string> RenderScreen(std::string_view Raw, std::string* Cursor) {
    constexpr std::size_t Rows = 25;
    constexpr std::size_t Columns = 80;
    std::vector<std::string> Screen(Rows, std::string(Columns, ' '));
    std::size_t Row = 0;
    std::size_t Column = 0;
    auto NewLine = [&] {
        if (++Row == Rows) {
            Screen.erase(Screen.begin());
            Screen.emplace_back(Columns, ' ');
            Row = Rows - 1;
        }
    };
    for (std::size_t I = 0; I < Raw.size(); ++I) {
        const char C = Raw[I];
        if (C == '\x1b' && I + 1 < Raw.size() && Raw[I + 1] == '[') {
            std::size_t End = I + 2;
            while (End < Raw.size() &&
                   (std::isdigit(static_cast<unsigned char>(Raw[End])) != 0 || Raw[End] == ';')) {
                ++End;
            }
            if (End >= Raw.size()) break;
            const std::string_view Args = Raw.substr(I + 2, End - I - 2);
            if (Raw[End] == 'H') {
                Row = 0;
                Column = 0;
            } else if (Raw[End] == 'J' && Args == "2") {
                for (std::string& Line : Screen) Line.assign(Columns, ' ');
            }
            I = End;
        } else if (C == '\r') {
            Column = 0;
        } else if (C == '\n') {
            NewLine();
        } else if (C == '\b') {
            if (Column > 0) --Column;
        } else if (static_cast<unsigned char>(C) >= 0x20) {
            if (Column == Columns) {
                Column = 0;
                NewLine();
            }
            Screen[Row][Column++] = C;
        }
    }
    for (std::string& Line : Screen) Line.erase(Line.find_last_not_of(' ') + 1);
    if (Cursor != nullptr)
        *Cursor = std::string("@")
                      .append(std::to_string(Row + 1))
                      .append(",")
                      .append(std::to_string(Column + 1));
    return Screen;
}
