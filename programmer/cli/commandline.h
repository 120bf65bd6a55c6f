// dozid's command line: one device operation per run, named by an option,
// with a file and an exit status, for scripts; or the menu with the board's
// address wiring set.
#pragma once

// What the command line asks for.
enum class CommandLineRun : bool {
    Menu, // no operation: the menu (the address wiring may have been set)
    Done, // the status holds the run's result
};

// Parses the arguments; runs the operation they name, or sets what the menu
// needs. Status is the process exit status when the result is Done.
CommandLineRun RunCommandLine(int ArgCount, char** Args, int& Status);
