// Starting and ending the process.
#pragma once

#include <cstdint>

enum class ConsoleInput : std::uint8_t {
    Lines, // whole lines only: the terminal is never changed
    Keys,  // single keys: the terminal in key mode from the start
};

// The first call of every program's main. Each of descriptors 0, 1 and 2
// that is closed is opened on /dev/null, so that no file or terminal opened
// later takes its place; the signal handlers are installed (breaks.h); a
// program that reads single keys puts the terminal in key mode.
void StartProgram(ConsoleInput Input);

// True when StartProgram found descriptor Fd (0, 1 or 2) closed and put
// /dev/null there: a program that writes data to standard output refuses
// rather than write it nowhere.
bool StartedClosed(int Fd);

// Flush standard output, restore the console and end with Status (0..255);
// when a break came meanwhile (a flush to a reader that went away, for
// example), with 128 + its signal instead.
[[noreturn]] void EndProcess(int Status);
