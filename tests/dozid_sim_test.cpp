// dozid-sim as an operator uses it, on a pseudo-terminal: the menu screen, an
// S-record load, a raw save, and E to leave.
#include "tests/support/images.h"
#include "tests/support/menu.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/safe.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const std::string Program = PROGRAM_DOZID_SIM;

std::size_t Count(const std::string& Text, const std::string& Part) {
    std::size_t Found = 0;
    for (auto At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Found;
    return Found;
}

} // namespace

TEST(DozidSim, LoadAnSRecordFileAndSaveItRaw) {
    TempDir Dir;
    const std::string Image = RandomImage(2024, 0x4000);
    WriteFile(Dir / "image.bin", Image);
    ASSERT_EQ(Shell("srec_cat " + (Dir / "image.bin") + " -binary -o " + (Dir / "image.s19") +
                    " -motorola -address-length=2"),
              0);

    PtyProgram Dozid(Program, {{"BOARDSIM", "log=data"}, {"BOARDSIM_LOG", Dir / "board.log"}});
    ASSERT_TRUE(Dozid.WaitFor(MenuPrompt));
    std::string Cursor;
    std::vector<std::string> Screen = RenderScreen(Dozid.Output(), &Cursor);
    Screen.resize(17);
    EXPECT_EQ(Screen, (std::vector<std::string>{
                          "27C128 Fast. Make sure VPP switch in up posistion", "", " 1.BlankCheck",
                          " 2.Program EPROM From Memory", " 3.Read EPROM to Memory",
                          " 4.Compare EPROM with Memory", " 5.Read S19 Record From Disk",
                          " 6.Read Intel Hex Record From Disk", " 7.Read RAW Data From Disk",
                          " 8.Clear Memory", " 9.Write Raw Data to Disk", " E.Exit", "",
                          "Safe to insert/remove EPROM", "", MenuPrompt, ""}));
    EXPECT_EQ(Cursor, "@17,1");

    Dozid.Send("5");
    ASSERT_TRUE(Dozid.WaitFor("Please Enter File Name ->"));
    ASSERT_TRUE(Dozid.SendLine(Dir / "image.s19"));
    ASSERT_TRUE(Dozid.WaitFor("Bytes out of range"));
    ASSERT_TRUE(Dozid.WaitFor("16384 Bytes read,    0 Bytes out of range\r\n"));
    const std::string& Out = Dozid.Output();
    const auto Named = Out.find(Dir / "image.s19");
    ASSERT_NE(Named, std::string::npos) << "the typed name was not echoed";
    const auto Summary = Out.find("Bytes read", Named);
    EXPECT_EQ(Count(Out.substr(Named + (Dir / "image.s19").size(), Summary - Named), "."), 16384U)
        << "one dot per stored byte";
    Dozid.Send("k"); // the operator has read the result
    ASSERT_TRUE(Dozid.WaitFor(MenuPrompt, 10000, Dozid.Output().find("Bytes out of range")));

    ASSERT_TRUE(MenuStep(Dozid, "9", Dir / "saved.bin", "File Written"));
    Dozid.Send("E");
    EXPECT_EQ(Dozid.Wait(), 0);

    EXPECT_EQ(ReadFile(Dir / "saved.bin"), Image);
    const std::string Log = ReadFile(Dir / "board.log");
    auto End = LogFields(Log, "end");
    EXPECT_EQ(End["base"], "378") << Log;
    ExpectSafe(End, Log);
    EXPECT_NE(Dozid.Mode().c_lflag & ECHO, 0U);
}

TEST(DozidSim, ScriptedThroughStandardInput) {
    TempDir Dir;
    WriteFile(Dir / "image.hex", ":0400000001020304F2\n:00000001FF\n");
    std::string Script = "6";
    Script += (Dir / "image.hex") + "\nk9" + (Dir / "out.bin") + "\nk";
    // The input ends after the last key: dozid leaves as for E.
    ProgramSetup Setup;
    Setup.Env = {{"BOARDSIM", ""}};
    Setup.Input = Script;
    const ProgramRun Run = RunProgram(Program, Setup);
    EXPECT_EQ(Run.Status, 0);
    const std::string Saved = ReadFile(Dir / "out.bin");
    ASSERT_EQ(Saved.size(), 0x4000U);
    EXPECT_EQ(Saved.substr(0, 5), std::string("\x01\x02\x03\x04\xFF", 5));
    EXPECT_EQ(Saved.find_first_not_of('\xFF', 4), std::string::npos);
    const std::string& Out = Run.Out;
    EXPECT_NE(Out.find("....\n   4 Bytes read,    0 Bytes out of range\n"), std::string::npos);
    EXPECT_NE(Out.find("File Written"), std::string::npos);
}

// A break while the menu programs the part: the board made safe, then the
// line that says how much of the image the part holds, and the run ends as
// a break ends it (status 130).
TEST(DozidSim, ABreakInTheMenuSaysWhatThePartHolds) {
    TempDir Dir;
    WriteFile(Dir / "image.bin", RandomImage(7, 0x4000));
    ASSERT_EQ(Shell("srec_cat " + (Dir / "image.bin") + " -binary -o " + (Dir / "image.hex") +
                    " -intel -address-length=2"),
              0);
    ProgramSetup Setup;
    Setup.Env = {{"BOARDSIM", "break=2@1200000"}};
    std::string Script = "6";
    Script += (Dir / "image.hex") + "\nk2";
    Setup.Input = Script;
    const ProgramRun Run = RunProgram(Program, Setup);
    EXPECT_EQ(Run.Status, 130);
    const auto Said = Run.Out.rfind("Interrupted at ");
    ASSERT_NE(Said, std::string::npos) << Run.Out;
    EXPECT_NE(Run.Out.find(": the part is partly programmed (", Said), std::string::npos);
    EXPECT_TRUE(Run.Out.ends_with(" locations); the board is safe\n")) << Run.Out;
}
