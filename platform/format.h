#pragma once
// printf-style text into a std::string of whatever length it needs: for the
// messages and names built before they are written. Not for a signal
// handler (it allocates): those keep their fixed buffers.
#include <string>

std::string Formatted(const char* Format, ...) __attribute__((format(printf, 1, 2)));
