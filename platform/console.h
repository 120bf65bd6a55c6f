// The text console, as the programs see it.
//
// Line output and formatted output go to standard output. Line input reads a
// line from standard input; on a terminal it echoes and allows line editing.
// The key functions read standard input one character at a time, without
// echo; on a terminal it is kept in non-canonical, no-echo mode for the whole
// run and restored on every way out. Single characters and the clear-screen
// sequence go straight to the terminal, after standard output is flushed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A text, then one line end, to standard output.
void LineOut(std::string_view Text);

// printf-style text to standard output, no line end added.
void FormatOut(const char* Format, ...) __attribute__((format(printf, 1, 2)));

// The characters typed up to the line end, without it. At the end of input
// the characters read so far (possibly none) are returned.
std::string LineIn();

// One character straight to the console screen (the terminal, or standard
// error when there is none), after flushing standard output.
void ConsoleChar(char Character);

// A text straight to the console screen, as ConsoleChar does for one
// character: status lines that are not part of the program's output.
void ConsoleText(std::string_view Text);

// From now on the console screen is the terminal alone: without one, what
// would go there (single characters, texts, the clear-screen sequence) is
// dropped instead of going to standard error. For runs whose standard error
// is a record that scripts read.
void ConsoleTerminalOnly();

// Clear the console screen and put the cursor at the top left.
void ClearScreen();

// True when a key is waiting, or when standard input has ended (so that a
// key wait never hangs on a closed input). Never blocks.
bool KeyPressed();

// Blocks, costing no CPU, until KeyPressed() would return true.
void KeyWait();

// Takes one waiting character without echo; -1 when standard input ended.
int KeyRead();

// Put the terminal back the way it was found. Safe to call more than once;
// the process end does it anyway.
void ConsoleRestore();
