// The words every program's arguments share; help, version, and the
// refusal of every other argument.
#include "platform/arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

std::string Quoted(std::string_view Text) {
    std::string Out = "'";
    return Out.append(Text).append("'");
}

void Done(int Status) {
    std::fflush(stdout);
    std::exit(Status);
}

void RefuseUsage(const std::string& Problem, std::string_view Synopsis) {
    const char* Name = program_invocation_short_name;
    std::fflush(stdout); // what a run already said comes first
    std::fprintf(stderr, "%s: %s; usage: %s %.*s\n", Name, Problem.c_str(), Name,
                 static_cast<int>(Synopsis.size()), Synopsis.data());
    Done(StatusUsage);
}

void OnlyHelpAndVersion(int ArgCount, char** Args, std::string_view Help,
                        std::string_view Version) {
    if (ArgCount < 2) return;
    const std::string_view First = Args[1];
    if (ArgCount == 2 && (First == "-h" || First == "--help")) {
        std::fwrite(Help.data(), 1, Help.size(), stdout);
        Done(0);
    }
    if (ArgCount == 2 && (First == "-V" || First == "--version")) {
        std::printf("%s %.*s\n", program_invocation_short_name, static_cast<int>(Version.size()),
                    Version.data());
        Done(0);
    }
    // The first argument not taken: a second one after help or version.
    const bool Taken = First == "-h" || First == "--help" || First == "-V" || First == "--version";
    RefuseUsage("unexpected argument " + Quoted(Taken ? Args[2] : Args[1]),
                "[-h | --help | -V | --version]");
}
