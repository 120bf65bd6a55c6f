// A program run on the simulated board with a board log of its own, in a
// scratch directory of its own: to its end through pipes (SimRun, see
// run.h), or on a pseudo-terminal while the test types (SimPtyRun, see
// pty.h). The log's lines are read with safe.h's reader.
#pragma once

#include "tests/support/files.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class SimLog {
  public:
    using Fields = std::map<std::string, std::string>;

    TempDir Dir;
    std::string Log = Dir / "board.log";

    // The variables that put a program on the simulated board Board
    // (BOARDSIM) with this log (BOARDSIM_LOG).
    std::vector<std::pair<std::string, std::string>> Env(const std::string& Board) const;
    // The whole log; "" when the program never opened the port.
    std::string Text() const;
    // The lines of one tag ("data", "end", ...), and the last of them.
    std::vector<Fields> Lines(const std::string& Tag) const;
    Fields Board(const std::string& Tag = "data") const;
    // Waits (10 s at most) until the last data register write shows Data.
    bool WaitForData(const std::string& Data) const;
};

struct SimRun : SimLog {
    ProgramRun Result;
    // Program with Args on the board Board, to its end; Setup gives the
    // rest (standard input, more variables; its Args come first).
    SimRun(const std::string& Program, const std::vector<std::string>& Args,
           const std::string& Board, ProgramSetup Setup = {});
};

struct SimPtyRun : SimLog {
    PtyProgram Run;
    // Program with Args on the board Board, started on a pseudo-terminal;
    // standard output to StdoutFile when one is named.
    SimPtyRun(const std::string& Program, const std::string& Board,
              const std::vector<std::string>& Args = {}, const std::string& StdoutFile = "");
};
