// A user who has tried the README's first session has BOARDSIM_PART exported,
// and may have BOARDSIM, BOARDSIM_LOG or BOARDSIM_SAVE too. Test programs run
// with all of them set must pass as they do without, and leave the user's
// files alone: the part kept in BOARDSIM_PART unchanged, no log, no save.
#include "tests/support/files.h"
#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(TestEnvironment, ASimulatedBoardExportedByTheUserChangesNoResult) {
    TempDir Dir;
    ASSERT_FALSE(Dir.Path().empty());
    // A part that holds data, of another size than the default part.
    const std::string Kept(32768, '\x5A');
    WriteFile(Dir / "part.bin", Kept);
    ProgramSetup Setup;
    Setup.Env = {{"BOARDSIM", "part=27256 boards=278 stuck0=3"},
                 {"BOARDSIM_PART", Dir / "part.bin"},
                 {"BOARDSIM_LOG", Dir / "board.log"},
                 {"BOARDSIM_SAVE", Dir / "saved.bin"},
                 {"BOARDSIM_ANYTHING", "1"}};
    Setup.InputFromNull = true;
    Setup.TimeoutMs = 240000;
    struct Suite {
        const char* Program;
        const char* Filter;
    };
    for (const Suite& Each :
         {Suite{PROGRAM_DOZID_CLI_TEST, "DozidCli.*:Operations.StatusAndFirstLineOfEachOutcome"},
          Suite{PROGRAM_README_TEST, "*"}}) {
        Setup.Args = {std::string("--gtest_filter=") + Each.Filter};
        const ProgramRun Ran = RunProgram(Each.Program, Setup);
        EXPECT_EQ(Ran.Status, 0) << Each.Program << "\n" << Ran.Out << Ran.Err;
    }
    EXPECT_EQ(ReadFile(Dir / "part.bin"), Kept);
    EXPECT_FALSE(fs::exists(Dir / "board.log"));
    EXPECT_FALSE(fs::exists(Dir / "saved.bin"));
}

} // namespace
