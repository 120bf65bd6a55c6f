#include "tests/support/run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

ProgramRun RunProgram(const std::string& Path, const ProgramSetup& Setup) {
    // A program that ends before it has read all its input must not end the
    // test with SIGPIPE.
    static const bool PipeIgnored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)PipeIgnored;
    int In[2];
    int Out[2];
    int Err[2];
    if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Out, O_CLOEXEC) != 0 || pipe2(Err, O_CLOEXEC) != 0) {
        return {};
    }
    std::vector<std::string> Words = {Path};
    Words.insert(Words.end(), Setup.Args.begin(), Setup.Args.end());
    std::vector<char*> Argv;
    for (std::string& Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);

    const pid_t Child = fork();
    if (Child == 0) {
        for (const auto& [Name, Value] : Setup.Env) setenv(Name.c_str(), Value.c_str(), 1);
        if (!Setup.Dir.empty() && chdir(Setup.Dir.c_str()) != 0) _exit(126);
        const int Input = Setup.InputFromNull ? open("/dev/null", O_RDONLY) : In[0];
        dup2(Input, STDIN_FILENO);
        dup2(Out[1], STDOUT_FILENO);
        dup2(Err[1], STDERR_FILENO);
        signal(SIGPIPE, SIG_DFL);
        execv(Path.c_str(), Argv.data());
        _exit(127);
    }
    close(In[0]);
    close(Out[1]);
    close(Err[1]);
    ProgramRun Run;
    // Feed the input and read both outputs together, so that no pipe fills.
    std::size_t Fed = 0;
    int Writer = In[1];
    if (Setup.InputFromNull || Setup.Input.empty()) {
        close(Writer);
        Writer = -1;
    }
    const auto Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Setup.TimeoutMs);
    bool OutOpen = true;
    bool ErrOpen = true;
    bool Late = false;
    while (OutOpen || ErrOpen) {
        pollfd Watch[3] = {{Out[0], OutOpen ? short(POLLIN) : short(0), 0},
                           {Err[0], ErrOpen ? short(POLLIN) : short(0), 0},
                           {Writer, POLLOUT, 0}};
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              Deadline - std::chrono::steady_clock::now())
                              .count();
        if (Left <= 0) {
            Late = true;
            kill(Child, SIGKILL);
            break;
        }
        if (poll(Watch, 3, static_cast<int>(Left)) < 0 && errno != EINTR) break;
        char Buffer[65536];
        for (int Index = 0; Index < 2; ++Index) {
            if ((Watch[Index].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t Got = read(Watch[Index].fd, Buffer, sizeof Buffer);
            if (Got > 0) {
                (Index == 0 ? Run.Out : Run.Err).append(Buffer, static_cast<std::size_t>(Got));
            } else {
                (Index == 0 ? OutOpen : ErrOpen) = false;
            }
        }
        if (Writer >= 0 && (Watch[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t Done = write(Writer, Setup.Input.data() + Fed, Setup.Input.size() - Fed);
            if (Done > 0) Fed += static_cast<std::size_t>(Done);
            if (Done < 0 || Fed == Setup.Input.size()) {
                close(Writer);
                Writer = -1;
            }
        }
    }
    if (Writer >= 0) close(Writer);
    close(Out[0]);
    close(Err[0]);
    int Raw = 0;
    waitpid(Child, &Raw, 0);
    if (Late) return Run;
    Run.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 128 + WTERMSIG(Raw);
    return Run;
}

int Shell(const std::string& Command) {
    const int Raw = std::system(Command.c_str());
    if (Raw == -1) return -1;
    return WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 128 + WTERMSIG(Raw);
}
