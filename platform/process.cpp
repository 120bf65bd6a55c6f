#include "process.h"

#include "console.h"

#include <cstdio>
#include <cstdlib>

void EndProcess(int Status) {
    std::fflush(stdout);
    ConsoleRestore();
    std::exit(Status & 0xFF);
}
