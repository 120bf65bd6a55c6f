#include "platform/process.h"

#include "platform/breaks.h"
#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool ClosedAtStart[3] = {false, false, false};
} // namespace

bool StartedClosed(int Fd) {
    return Fd >= 0 && Fd < 3 && ClosedAtStart[Fd];
}

void StartProgram(ConsoleInput Input) {
    for (const int Fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(Fd, F_GETFD) >= 0 || errno != EBADF) continue;
        ClosedAtStart[Fd] = true;
        // The lower ones are open: the lowest free descriptor is this one.
        const int Null = open("/dev/null", Fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (Null >= 0 && Null != Fd) {
            dup2(Null, Fd);
            close(Null);
        }
    }
    InstallSignalHandlers();
    if (Input == ConsoleInput::Keys) ConsoleKeys();
}

void EndProcess(int Status) {
    ConsoleStatusDrop();
    std::fflush(stdout);
    if (BreakSignal != 0) Status = 128 + BreakSignal;
    ConsoleRestore();
    std::exit(Status & 0xFF);
}
