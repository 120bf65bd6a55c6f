// Whole programs on a pseudo-terminal, as an operator would run them: the
// pty is their controlling terminal and standard input (and standard output
// unless it is redirected to a file).
#pragma once

#include "tests/support/files.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

class PtyProgram {
  public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Starts Path with Args on a fresh pseudo-terminal; standard output goes
    // to StdoutFile instead when one is named.
    PtyProgram(const std::string& Path, const Environment& Env, const std::string& StdoutFile = "",
               const std::vector<std::string>& Args = {});
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    // Reads until the output, from From on, holds Text; false on time-out or end.
    bool WaitFor(std::string_view Text, int TimeoutMs = 10000, std::size_t From = 0);
    void Send(std::string_view Keys);
    // Types a line once the program reads lines, with the terminal in line
    // mode and echoing: the prompt is on the screen a moment before the
    // mode changes, and keys typed in that moment are not echoed.
    bool SendLine(std::string_view Line, int TimeoutMs = 10000);
    void Signal(int Number);
    // Waits until the program has stopped (Ctrl-Z, SIGSTOP); false on time-out
    // or when it ended instead.
    bool WaitStopped(int TimeoutMs = 10000);
    // Reads to the end and reaps the program: exit status, or 128 + signal.
    int Wait(int TimeoutMs = 20000);
    // Closes the pseudo-terminal's master side, as a terminal window that is
    // closed does: the program's terminal hangs up. Output is read no more.
    void CloseTerminal();
    const std::string& Output() const { return Text; }
    // The terminal's mode as the program left it.
    termios Mode() const;
    // Sets the terminal's mode, as a shell does while a job is stopped.
    void SetMode(const termios& Mode);

  private:
    pid_t Pid = -1;
    int Master = -1;
    std::string Text;
    bool Ended = false;
    bool ReadSome(int TimeoutMs);
};

// The screen an 80x25 terminal shows after Raw, line by line, trailing blanks
// dropped; the cursor position is appended as "@row,col" in Cursor.
std::vector<std::string> RenderScreen(std::string_view Raw, std::string* Cursor = nullptr);
