// The mode of the terminal on standard input, inside the platform layer.
//
// Nothing is changed until a program that reads single keys starts key mode;
// from then on the terminal is in one of two modes the program wants (keys,
// or its own line mode while a line is typed) and goes back to the mode it
// was found in on every way out and for as long as the process is stopped.
// Only the terminal's foreground job sets its mode: continued in the
// background (bg) or ending there, the program leaves it to the shell.
#pragma once

// Key mode (non-canonical, no echo) from now on, when standard input is a
// terminal. The first call saves the mode the terminal was found in.
void TerminalKeys();

// The mode as found (canonical, echo) while a line is typed; key mode again
// afterwards. Nothing when key mode was never started.
void TerminalLine();
void TerminalLineDone();

// Async-signal-safe: the mode as found (the mode the program wants stays
// remembered), and back to the mode the program wants.
void TerminalFound();
void TerminalWanted();

// The mode as found, for good: the console forgets key mode.
void TerminalEnd();
