// Every test program starts with none of the simulated board's variables
// (BOARDSIM, BOARDSIM_PART, BOARDSIM_LOG, BOARDSIM_SAVE, any BOARDSIM_*), so
// that what a user has exported, as the README's first session does, changes
// no result: neither of a simulated board the test runs itself nor of any
// program it starts, which inherits this environment. A test that wants one
// sets it for the program it starts (ProgramSetup::Env, PtyProgram's Env).
// Linked into each test program by dozid_test().
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

[[maybe_unused]] const bool Cleared = [] {
    std::vector<std::string> Names;
    for (char** Entry = environ; *Entry != nullptr; ++Entry) {
        const char* Equals = std::strchr(*Entry, '=');
        if (Equals != nullptr && std::strncmp(*Entry, "BOARDSIM", 8) == 0)
            Names.emplace_back(*Entry, static_cast<std::size_t>(Equals - *Entry));
    }
    for (const std::string& Name : Names) unsetenv(Name.c_str());
    return true;
}();

} // namespace
