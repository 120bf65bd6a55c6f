#include "tests/support/child.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

ChildResult RunInChild(const std::function<void()>& Body) {
    int Pipe[2];
    if (pipe(Pipe) != 0) return {};
    std::fflush(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        close(Pipe[0]);
        dup2(Pipe[1], STDOUT_FILENO);
        close(Pipe[1]);
        Body();
        std::exit(0);
    }
    close(Pipe[1]);
    ChildResult Result;
    char Buffer[4096];
    ssize_t Got = 0;
    while ((Got = read(Pipe[0], Buffer, sizeof Buffer)) > 0) {
        Result.Output.append(Buffer, static_cast<std::size_t>(Got));
    }
    close(Pipe[0]);
    int Raw = 0;
    waitpid(Child, &Raw, 0);
    Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 128 + WTERMSIG(Raw);
    return Result;
}
