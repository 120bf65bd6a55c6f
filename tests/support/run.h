// Whole programs run as a script would run them: arguments, environment,
// standard input from a text, standard output and standard error captured
// through pipes. The one way tests start a program without a terminal; on a
// terminal, see pty.h. Programs built here are found by the PROGRAM_<TARGET>
// macros that dozid_test(... PROGRAMS ...) defines.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
    int Status = -1; // exit status, 128 + signal, or -1 when it ran too long
    std::string Out;
    std::string Err;
};

struct ProgramSetup {
    std::vector<std::string> Args;                        // after the program's name
    std::vector<std::pair<std::string, std::string>> Env; // set (or replaced)
    std::string Input;                                    // standard input, then its end
    bool InputFromNull = false;                           // /dev/null instead of Input
    std::string Dir;                                      // working directory; "" keeps it
    int TimeoutMs = 60000;                                // then the program is killed
};

ProgramRun RunProgram(const std::string& Path, const ProgramSetup& Setup = {});

// A shell command line (sh -c), for pipelines of standard tools; its status.
int Shell(const std::string& Command);
