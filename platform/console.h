// The text console, as the programs see it.
//
// Line output and formatted output go to standard output. Line input reads a
// line from standard input; on a terminal it echoes and allows line editing.
// The key functions read standard input one character at a time, without
// echo; on a terminal it is put in non-canonical, no-echo mode when a program
// starts key mode (ConsoleKeys, or the first key function called) and
// restored on every way out. A program that only reads lines never changes
// the terminal. Single characters and the clear-screen sequence go straight
// to the terminal, after standard output is flushed.
//
// Every wait here (a key, a line, the terminal) acts on breaks and stops at
// once: see breaks.h.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A text, then one line end, to standard output.
void LineOut(std::string_view Text);

// printf-style text to standard output, no line end added.
void FormatOut(const char* Format, ...) __attribute__((format(printf, 1, 2)));

// The longest line LineIn returns: the longest path name the system takes.
inline constexpr std::size_t LineInLimit = PATH_MAX - 1;

// The characters typed up to the line end, without it (and without a CR
// before it). At the end of input the characters read so far (possibly none)
// are returned. Nothing when the line is longer than LineInLimit (it is read
// to its end, so nothing of it is taken for the next input) or a break came
// while it was typed: a name is never used cut short.
std::optional<std::string> LineIn();

// One character straight to the console screen (the terminal, or standard
// error when there is none), after flushing standard output.
void ConsoleChar(char Character);

// A text straight to the console screen, as ConsoleChar does for one
// character: status lines that are not part of the program's output.
void ConsoleText(std::string_view Text);

// A status line on the console screen, rewritten in place (the progress of a
// long operation): Text, without a line end, replaces the one shown; an
// empty Text takes it off the screen. Every way the process ends or stops
// takes it off (ConsoleStatusDrop) before anything else is written, so that
// no message and no shell prompt is glued onto it.
void ConsoleStatus(std::string_view Text);

// Takes the status line off the screen, if one is shown. Async-signal-safe:
// the endings call it, crash handlers included.
void ConsoleStatusDrop();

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

// Key mode from now on (the key functions start it too, at their first call).
void ConsoleKeys();

// Put the terminal back the way it was found. Safe to call more than once;
// the process end does it anyway.
void ConsoleRestore();
