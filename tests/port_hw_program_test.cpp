// rigcheck on this machine, which has no parallel port, run as an
// unprivileged user: it must refuse clearly and promptly.
#include "tests/support/files.h"
#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// True when the kernel has a parallel port at one of the probed bases.
bool KernelHasCandidatePort() {
    std::error_code Error;
    for (fs::directory_iterator Entry("/proc/sys/dev/parport", Error), End; !Error && Entry != End;
         Entry.increment(Error)) {
        // Only the first field counts: the base itself.
        const std::string Text = ReadFile(Entry->path() / "base-addr");
        const std::string Base = Text.substr(0, Text.find_first_of(" \t\n"));
        for (const char* Candidate : {"888", "632", "1003"}) {
            if (Base == Candidate) return true;
        }
    }
    return false;
}

TEST(RigcheckOnThisMachine, RefusesClearlyAsAnUnprivilegedUser) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can run rigcheck as the user nobody";
    const std::string Setpriv = "/usr/bin/setpriv";
    if (access(Setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) missing";
    if (KernelHasCandidatePort()) GTEST_SKIP() << "this machine has a parallel port";

    // A copy that the user nobody can reach, whatever the build tree's rights.
    TempDir Dir;
    ASSERT_FALSE(Dir.Path().empty());
    fs::copy_file(PROGRAM_RIGCHECK, Dir / "rigcheck");
    ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);

    ProgramSetup Setup;
    Setup.Args = {"--reuid=65534", "--regid=65534", "--clear-groups", "./rigcheck"};
    Setup.InputFromNull = true;
    Setup.Dir = Dir.Path();
    const ProgramRun Run = RunProgram(Setpriv, Setup);
    const std::string& Out = Run.Out;
    const std::string& Err = Run.Err;

    EXPECT_NE(Run.Status, -1) << "rigcheck hung";
    EXPECT_EQ(Run.Status, 1) << Err;
    EXPECT_EQ(Out, "Waiting for programmer response\nError programmer not found\n");

    // One line for the probed ports, with what to do about it: load the
    // drivers when the kernel runs none; and where direct I/O exists, the
    // rights it needs, both to see who owns the I/O ports and to use them.
    const bool Driver = fs::exists("/proc/sys/dev/parport");
#if defined(__x86_64__) || defined(__i386__)
    const bool Direct = true;
#else
    const bool Direct = false;
#endif
    std::vector<std::string> Lines;
    std::istringstream Text(Err);
    for (std::string Line; std::getline(Text, Line);) Lines.push_back(Line);
    // The reason is the same for the three ports: said once, naming them.
    ASSERT_EQ(Lines.size(), 1u) << Err;
    for (std::size_t Index = 0; Index < Lines.size(); ++Index) {
        EXPECT_EQ(Lines[Index].rfind("rigcheck: ports 0x378, 0x278 and 0x3EB: ", 0), 0u)
            << Lines[Index];
        if (!Driver) {
            EXPECT_NE(Lines[Index].find("'modprobe parport_pc ppdev' (as root)"), std::string::npos)
                << Lines[Index];
        }
        if (Direct) {
            EXPECT_NE(Lines[Index].find("direct I/O needs root, or both CAP_SYS_ADMIN"),
                      std::string::npos)
                << Lines[Index];
            EXPECT_NE(Lines[Index].find("CAP_SYS_RAWIO (for ioperm)"), std::string::npos)
                << Lines[Index];
        }
    }
}

} // namespace

// dozid on this machine: its refusal of each port comes after the line that
// says it is looking for the board, in the order of events, also when its
// messages go into a pipe or a file (where standard output is buffered).
TEST(DozidOnThisMachine, PortRefusalsFollowTheSearchInOrder) {
    if (KernelHasCandidatePort()) GTEST_SKIP() << "this machine has a parallel port";
    ProgramSetup Setup;
    Setup.Args = {"-b"};
    const ProgramRun Run = RunProgram(PROGRAM_DOZID_PROGRAM, Setup);
    if (Run.Status == 0) GTEST_SKIP() << "dozid found a board here";
    const std::size_t Waiting = Run.Err.find("Waiting for programmer response");
    const std::size_t Refused = Run.Err.find("0x378");
    ASSERT_NE(Waiting, std::string::npos) << Run.Err;
    ASSERT_NE(Refused, std::string::npos) << Run.Err;
    EXPECT_LT(Waiting, Refused) << Run.Err;
    EXPECT_LT(Refused, Run.Err.find("Error programmer not found")) << Run.Err;
}
