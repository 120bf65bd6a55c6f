// rigcheck on this machine, which has no parallel port, run as an
// unprivileged user: it must refuse clearly and promptly.
#include "support/files.h"
#include "support/run.h"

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
        const std::string Text = ReadFile(Entry->path() / "base-addr");
        for (const char* Base : {"888\t", "632\t", "1003\t"}) {
            if (Text.rfind(Base, 0) == 0) return true;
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

    // One line per probed port, each with what to do about it.
    std::vector<std::string> Lines;
    std::istringstream Text(Err);
    for (std::string Line; std::getline(Text, Line);) Lines.push_back(Line);
    ASSERT_EQ(Lines.size(), 3u) << Err;
    const char* Ports[] = {
        "rigcheck: port 0x378: ", "rigcheck: port 0x278: ", "rigcheck: port 0x3EB: "};
    for (std::size_t Index = 0; Index < Lines.size(); ++Index) {
        EXPECT_EQ(Lines[Index].rfind(Ports[Index], 0), 0u) << Lines[Index];
        EXPECT_NE(Lines[Index].find("modprobe ppdev"), std::string::npos) << Lines[Index];
        EXPECT_NE(Lines[Index].find("root or CAP_SYS_RAWIO"), std::string::npos) << Lines[Index];
    }
}

} // namespace
