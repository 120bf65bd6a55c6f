// Help, version, and the refusal of every other argument.
#include "arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int StatusUsage = 64;

[[noreturn]] void Done(int Status) {
    std::fflush(stdout);
    std::exit(Status);
}

} // namespace

void OnlyHelpAndVersion(int ArgCount, char** Args, std::string_view Help,
                        std::string_view Version) {
    if (ArgCount < 2) return;
    const char* Name = program_invocation_short_name;
    const std::string_view First = Args[1];
    if (ArgCount == 2 && (First == "-h" || First == "--help")) {
        std::fwrite(Help.data(), 1, Help.size(), stdout);
        Done(0);
    }
    if (ArgCount == 2 && (First == "-V" || First == "--version")) {
        std::printf("%s %.*s\n", Name, static_cast<int>(Version.size()), Version.data());
        Done(0);
    }
    // The first argument not taken: a second one after help or version.
    const bool Taken = First == "-h" || First == "--help" || First == "-V" || First == "--version";
    const std::string Unexpected = Taken ? Args[2] : Args[1];
    std::fprintf(stderr, "%s: unexpected argument '%s'; usage: %s [-h | --help | -V | --version]\n",
                 Name, Unexpected.c_str(), Name);
    Done(StatusUsage);
}
