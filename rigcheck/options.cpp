// rigcheck's arguments: the one place that reads them.
#include "rigcheck/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#ifndef DOZID_VERSION
#error "DOZID_VERSION comes from the project version (rigcheck/CMakeLists.txt)"
#endif

namespace {

constexpr int StatusUsage = 64;

constexpr const char* HelpText = R"(Usage: rigcheck                 the self-test
       rigcheck --probe         the bench mode, on a terminal
       rigcheck --help | --version

The bench self-test of the parallel-port EPROM programmer board. It finds
the board at port 0x378, 0x278 or 0x3EB, tests its address counter and its
data latch with the read-back path, then sets VCC to 0, 5 and 6 V and VPP to
0, 5 and 12.5 V in turn, waiting for a key at each while you measure it on
the board. Every end leaves the board in its safe state.
      --probe     the bench mode: one key sets one supply, socket line,
                  counter step or latch byte and holds it while you measure
                  the socket's pins; the screen says what each should read.
                  Standard input must be a terminal.
  -h, --help      this text
  -V, --version   the version

Exit status:
  0      ALL PASS OK (with --probe: ended with q)
  1      programmer not found
  2      memory
  3      hardware read-back (595/157)
  4      the address counter failed
  64     usage error (any other argument, or --probe without a terminal;
         the port is not touched)
  128+n  ended by signal n, board safe
)";

const char* Name() {
    return program_invocation_short_name;
}

[[noreturn]] void Done(int Status) {
    std::fflush(stdout);
    std::exit(Status);
}

[[noreturn]] void Refuse(const char* Problem, std::string_view Argument) {
    std::fprintf(stderr, "%s: %s '%.*s'; usage: %s [--probe | -h | --help | -V | --version]\n",
                 Name(), Problem, static_cast<int>(Argument.size()), Argument.data(), Name());
    Done(StatusUsage);
}

} // namespace

RigcheckOptions ReadOptions(int ArgCount, char** Args) {
    RigcheckOptions Options;
    if (ArgCount < 2) return Options;
    const std::string_view First = Args[1];
    if (ArgCount > 2) Refuse("unexpected argument", Args[2]);
    if (First == "-h" || First == "--help") {
        std::fputs(HelpText, stdout);
        Done(0);
    }
    if (First == "-V" || First == "--version") {
        std::printf("%s %s\n", Name(), DOZID_VERSION);
        Done(0);
    }
    if (First != "--probe") Refuse("unexpected argument", First);
    // The bench mode answers a person at the board, never a script: its keys
    // raise the supplies.
    if (isatty(STDIN_FILENO) == 0) {
        std::fprintf(stderr, "%s: --probe needs a terminal on standard input; usage: %s --probe\n",
                     Name(), Name());
        Done(StatusUsage);
    }
    Options.Mode = RigcheckMode::Probe;
    return Options;
}
