// The README's commands, run as a new user would: every ```sh block in order,
// in one shell, in a scratch folder that looks like a clone after
// scripts/try.sh (build-try/ is this build's tree, which holds the same
// programs). Blocks tagged `sh build`, `sh root` or `sh board` build the
// project, need root or need the real board, and are skipped by name; every
// other command must succeed (set -e, pipefail).
#include "tests/support/files.h"
#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string ReadmePath = std::string(DOZID_SOURCE_DIR) + "/README.md";

struct Block {
    int Line = 0;    // of the opening fence
    std::string Tag; // the word after "sh", or ""
    std::string Commands;
};

std::string Trimmed(const std::string& Line) {
    const auto First = Line.find_first_not_of(' ');
    return First == std::string::npos ? "" : Line.substr(First);
}

// Every fenced block whose info string begins with the word "sh".
std::vector<Block> ShellBlocks(const std::string& Text) {
    std::vector<Block> Found;
    std::istringstream Stream(Text);
    bool Inside = false;
    bool Shell = false;
    int Number = 0;
    for (std::string Line; std::getline(Stream, Line);) {
        ++Number;
        const std::string Bare = Trimmed(Line);
        if (!Inside && Bare.rfind("```", 0) == 0) {
            Inside = true;
            std::istringstream Info(Bare.substr(3));
            std::string Language;
            std::string Tag;
            Info >> Language >> Tag;
            Shell = Language == "sh";
            if (Shell) Found.push_back({Number, Tag, ""});
        } else if (Inside && Bare == "```") {
            Inside = false;
        } else if (Inside && Shell) {
            Found.back().Commands += Bare + "\n";
        }
    }
    return Found;
}

TEST(Readme, EveryCommandRunsAsWrittenOnTheSimulatedBoard) {
    if (Shell("command -v srec_cat >/dev/null") != 0)
        GTEST_SKIP() << "srec_cat (srecord) is missing";
    const std::vector<Block> Blocks = ShellBlocks(ReadFile(ReadmePath));
    const std::set<std::string> Skipped = {"build", "root", "board"};
    std::string Script =
        "set -eo pipefail\n"
        "trap 'echo \"README command failed (status $?): $BASH_COMMAND\" >&2' ERR\n";
    int Run = 0;
    for (const Block& Each : Blocks) {
        if (!Each.Tag.empty()) {
            EXPECT_TRUE(Skipped.count(Each.Tag) == 1)
                << "README.md line " << Each.Line << ": unknown tag 'sh " << Each.Tag
                << "' (build, root or board)";
            continue;
        }
        Script += "# README.md line " + std::to_string(Each.Line) + "\n" + Each.Commands;
        ++Run;
    }
    ASSERT_GE(Run, 5) << "the README should show its everyday commands in ```sh blocks";

    // A clone after scripts/try.sh: the top-level files, and build-try/.
    TempDir Clone;
    ASSERT_FALSE(Clone.Path().empty());
    for (const char* Name : {"README.md", "LICENSE"}) {
        fs::copy_file(fs::path(DOZID_SOURCE_DIR) / Name, Clone / Name);
    }
    const fs::path BuildTree = fs::path(PROGRAM_DOZID_SIM).parent_path().parent_path();
    ASSERT_TRUE(fs::exists(BuildTree / "rigcheck" / "rigcheck-sim"));
    ASSERT_TRUE(fs::exists(BuildTree / "pcbflip" / "pcbflip"));
    fs::create_directory_symlink(BuildTree, Clone / "build-try");
    WriteFile(Clone / "readme-commands.sh", Script);

    ProgramSetup Setup;
    Setup.Args = {"readme-commands.sh"};
    Setup.Dir = Clone.Path();
    Setup.InputFromNull = true;
    Setup.TimeoutMs = 120000;
    const ProgramRun Ran = RunProgram("/bin/bash", Setup);
    EXPECT_EQ(Ran.Status, 0) << "standard error:\n"
                             << Ran.Err << "\nstandard output:\n"
                             << Ran.Out << "\nthe commands:\n"
                             << Script;
}

// Commands are shown in fenced blocks only, so that the test above sees them
// all: the one indented block is dozid's --help, shown whole.
TEST(Readme, TheOnlyIndentedBlockIsTheHelpText) {
    std::istringstream Stream(ReadFile(ReadmePath));
    bool Fenced = false;
    bool AfterBlank = true;
    bool Indented = false; // inside an indented block (blank lines do not end it)
    int Number = 0;
    std::vector<std::string> Starts;
    for (std::string Line; std::getline(Stream, Line);) {
        ++Number;
        if (Trimmed(Line).rfind("```", 0) == 0) Fenced = !Fenced;
        const bool Code = !Fenced && Line.rfind("    ", 0) == 0 && !Trimmed(Line).empty();
        if (Code && AfterBlank && !Indented) Starts.push_back(std::to_string(Number) + ": " + Line);
        if (Code && (AfterBlank || Indented)) Indented = true;
        if (!Code && !Trimmed(Line).empty()) Indented = false;
        AfterBlank = Trimmed(Line).empty();
    }
    ASSERT_EQ(Starts.size(), 1U) << ::testing::PrintToString(Starts);
    EXPECT_NE(Starts[0].find("    Usage: dozid "), std::string::npos) << Starts[0];
}

} // namespace
