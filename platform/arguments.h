// The arguments of a program that takes none but help and version
// (pcbflip; rigcheck reads its own in rigcheck/options.cpp).
#pragma once

#include <string_view>

// Looked at first in main, before anything is opened, changed or touched.
// With no argument it returns. -h or --help prints Help, -V or --version the
// program's name and Version, each to standard output, and ends with status
// 0. Anything else (another argument, a second one) is refused with one line
// on standard error, the problem and the usage, and status 64.
void OnlyHelpAndVersion(int ArgCount, char** Args, std::string_view Help, std::string_view Version);
