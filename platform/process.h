// Ending the process.
#pragma once

#include <cstdint>

// Flush standard output, restore the console and end with Status (0..255).
[[noreturn]] void EndProcess(int Status);
