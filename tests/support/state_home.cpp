// Every test program, and every program it starts, keeps dozid's state (the
// VPP switch position it remembers of each board) in a scratch folder of its
// own, never in the user's home: XDG_STATE_HOME is set before any test runs
// and the folder removed at the end. It starts as a user's who has confirmed
// the switch up once on each simulated board the search finds
// (dozid-sim/switch-378 and the other bases), so that programming a blank
// part goes on as it did before the switch was remembered; the tests of the
// switch itself point XDG_STATE_HOME at an empty folder of their own.
// Compiled into each test program (not taken from the support library), so
// that it is never left out.
#include "platform/portio.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

struct ScratchStateHome {
    std::string Dir;
    ScratchStateHome() {
        const char* Tmp = std::getenv("TMPDIR");
        std::string Pattern =
            std::string(Tmp != nullptr && Tmp[0] == '/' ? Tmp : "/tmp") + "/dozid-state-XXXXXX";
        if (mkdtemp(Pattern.data()) == nullptr) {
            // No scratch folder: nothing is remembered, and nothing written.
            setenv("XDG_STATE_HOME", "/nonexistent/dozid-test-state", 1);
            return;
        }
        Dir = Pattern;
        std::filesystem::create_directory(Dir + "/dozid-sim");
        for (const std::uint16_t Base : CandidatePorts) {
            char Name[24];
            std::snprintf(Name, sizeof Name, "/dozid-sim/switch-%X", static_cast<unsigned>(Base));
            std::ofstream(Dir + Name) << "up\n";
        }
        setenv("XDG_STATE_HOME", Dir.c_str(), 1);
    }
    ~ScratchStateHome() {
        // Only the process that made it: a forked child that returns from
        // main would otherwise remove it under its parent.
        if (Dir.empty() || getpid() != Owner) return;
        std::error_code Ignored;
        std::filesystem::remove_all(Dir, Ignored);
    }
    pid_t Owner = getpid();
};

const ScratchStateHome Scratch;

} // namespace
