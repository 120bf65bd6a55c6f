// Breaks: Ctrl-C (SIGINT), SIGTERM and SIGHUP.
//
// Until a program defers them, a break restores the terminal and ends the
// process at once with status 128 + the signal number. Once deferred (a
// program that drives a board does so as soon as it has found it), a break
// only records its signal here; the program acts on it at its next port
// access, and the console's key and line input return early meanwhile.
#pragma once

#include <csignal>

extern volatile std::sig_atomic_t BreakSignal; // 0: none pending

void DeferBreaks();
