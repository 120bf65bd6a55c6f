// What every program's arguments share: the usage error's status, the
// quoting of what was typed, the one-line refusal of rigcheck and pcbflip,
// and the end after help or a refusal. And the arguments of a program that
// takes none but help and version (pcbflip).
#pragma once

#include <string>
#include <string_view>

// The exit status of a usage error: arguments refused before anything is
// touched.
inline constexpr int StatusUsage = 64;

// Text as messages quote what was typed: 'Text'.
std::string Quoted(std::string_view Text);

// Ends the process with Status once standard output is written.
[[noreturn]] void Done(int Status);

// A usage error in one line on standard error, after what standard output
// already holds: "NAME: PROBLEM; usage: NAME SYNOPSIS"; then the end, with
// status 64.
[[noreturn]] void RefuseUsage(const std::string& Problem, std::string_view Synopsis);

// Looked at first in main, before anything is opened, changed or touched.
// With no argument it returns. -h or --help prints Help, -V or --version the
// program's name and Version, each to standard output, and ends with status
// 0. Anything else (another argument, a second one) is refused with one line
// on standard error, the problem and the usage, and status 64.
void OnlyHelpAndVersion(int ArgCount, char** Args, std::string_view Help, std::string_view Version);
