// pcbflip run as a whole program: its answers come through a pipe on
// standard input, its files are real files in a scratch directory, and what
// it prints and its exit level are looked at as the operator would see them.
#include "tests/support/files.h"
#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string Prompts = "Enter Input File Name ->Enter Output File Name ->";

struct Outcome {
    std::string Out; // everything pcbflip wrote to standard output
    int Status = -1; // its exit level; 128 + signal, or -1 when it ran too long
};

// Runs pcbflip in Dir with Answers on its standard input.
Outcome RunFlip(const fs::path& Dir, const std::string& Answers) {
    ProgramSetup Setup;
    Setup.Input = Answers;
    Setup.Dir = Dir.string();
    const ProgramRun Run = RunProgram(PROGRAM_PCBFLIP, Setup);
    return {Run.Out, Run.Status};
}

class PcbflipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Scratch.Path().empty());
        Dir = Scratch.Path();
    }

    fs::path Make(const std::string& Name, const std::string& Bytes) const {
        WriteFile(Dir / Name, Bytes);
        return Dir / Name;
    }
    std::optional<std::string> Contents(const std::string& Name) const {
        if (!fs::exists(Dir / Name)) return std::nullopt;
        return ReadFile(Dir / Name);
    }
    Outcome Flip(const std::string& NameIn, const std::string& NameOut) const {
        return RunFlip(Dir, NameIn + "\n" + NameOut + "\n");
    }

    TempDir Scratch;
    fs::path Dir;
};

// A header line holding Length characters before its line end.
std::string HeaderOf(std::size_t Length) {
    std::string Header = "PCB FILE 4";
    for (std::size_t I = Header.size(); I < Length; ++I) Header += static_cast<char>('a' + I % 26);
    return Header;
}

TEST_F(PcbflipTest, ConvertsHeaderAndCopiesTheRest) {
    struct Case {
        const char* What;
        std::string In;
        std::string Out;
    };
    const std::string Long = std::string(300, 'x') + "\0"s + std::string(299, 'y');
    const std::vector<Case> Cases{
        {"version 4 with two lines", "PCB FILE 4\r\nfirst line\r\nsecond line\r\n",
         "PCB FILE 5\r\nfirst line\r\nsecond line\r\n"},
        {"version 5 with two lines", "PCB FILE 5\r\nfirst line\r\nsecond line\r\n",
         "PCB FILE 4\r\nfirst line\r\nsecond line\r\n"},
        {"header alone with a line end", "PCB FILE 5\r\n", "PCB FILE 4\r\n"},
        {"header alone without one", "PCB FILE 4", "PCB FILE 5\r\n"},
        {"last line without a line end", "PCB FILE 4\r\nabc\r\nlast", "PCB FILE 5\r\nabc\r\nlast"},
        {"header continuing", "PCB FILE 41 rev B\r\nx\r\n", "PCB FILE 5\r\nx\r\n"},
        {"header of 253 characters", HeaderOf(253) + "\r\nbody\r\n", "PCB FILE 5\r\nbody\r\n"},
        {"header of 254 characters", HeaderOf(254) + "\r\nbody\r\n", "PCB FILE 5\r\n\r\nbody\r\n"},
        {"header of 300 characters", HeaderOf(300) + "\r\nbody\r\n",
         "PCB FILE 5\r\n" + HeaderOf(300).substr(254) + "\r\nbody\r\n"},
        {"CRs do not count in the header", HeaderOf(253) + "\r\r\r\nbody\n",
         "PCB FILE 5\r\nbody\r\n"},
        {"body line of 600 with a NUL", "PCB FILE 4\n" + Long + "\nend\n",
         "PCB FILE 5\r\n" + Long + "\r\nend\r\n"},
        {"lone LF and inner CR", "PCB FILE 4\nab\rc\nd\n", "PCB FILE 5\r\nabc\r\nd\r\n"},
        {"lone CR is no line end", "PCB FILE 4\rab\r\nx\r\n", "PCB FILE 5\r\nx\r\n"},
        {"Ctrl-Z ends the input", "PCB FILE 4\r\nkept\r\n\x1agone\r\n", "PCB FILE 5\r\nkept\r\n"},
        {"Ctrl-Z inside the header", "PCB FILE 4\x1a\r\ngone\r\n", "PCB FILE 5\r\n"},
        {"NUL bytes", "PCB FILE 5\0\r\n\0\0a\0\r\n\0"s, "PCB FILE 4\r\n\0\0a\0\r\n\0"s},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        Make("in.pcb", C.In);
        Make("out.pcb", "an older and longer file of that name, to be replaced\r\n");
        const Outcome Result = Flip("in.pcb", "out.pcb");
        EXPECT_EQ(Result.Out, Prompts);
        EXPECT_EQ(Result.Status, 0);
        EXPECT_EQ(Contents("out.pcb"), C.Out);
        EXPECT_EQ(Contents("in.pcb"), C.In);
    }
}

TEST_F(PcbflipTest, RefusesWhatIsNoPcbFileAndLeavesTheOutputAsItWas) {
    for (const std::string& In :
         {"pcb file 4\r\n"s, "PCB FILE 6\r\nx\r\n"s, "PCB FILE4\r\n"s, "PCBFILE 4\r\n"s,
          "PCB FILE\r\n"s, "PCB FILE "s, ""s, " PCB FILE 4\r\n"s, "\r\nPCB FILE 4\r\n"s,
          "PCB\0FILE 4\r\n"s, "PCB FI\x1aLE 4\r\n"s, "\x1aPCB FILE 4\r\n"s}) {
        SCOPED_TRACE(In);
        Make("in.pcb", In);
        Make("out.pcb", "old");
        const Outcome Result = Flip("in.pcb", "out.pcb");
        EXPECT_EQ(Result.Out, Prompts + "Error File Not PCB File\n");
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Contents("out.pcb"), "old");
        // Nor is a new one made.
        EXPECT_EQ(Flip("in.pcb", "new.pcb").Status, 1);
        EXPECT_FALSE(Contents("new.pcb"));
    }
}

// A text file given as the input by mistake leaves the file named as the
// output whole; a run that fails while writing (a file size limit, a full
// device) leaves the old file as it was and no half file beside it.
TEST_F(PcbflipTest, AFailedRunLosesNothing) {
    Make("lic.txt", ReadFile(std::string(DOZID_SOURCE_DIR) + "/LICENSE"));
    Make("keep.pcb", "PCB FILE 5\r\nthe board\r\n");
    EXPECT_EQ(Shell("cd '" + Dir.string() + "' && printf 'lic.txt\\nkeep.pcb\\n' | '" +
                    PROGRAM_PCBFLIP + "' >/dev/null"),
              1);
    EXPECT_EQ(Contents("keep.pcb"), "PCB FILE 5\r\nthe board\r\n");

    std::string Big = "PCB FILE 4\r\n";
    for (int Line = 0; Line < 20000; ++Line) Big += "a line of the board that is copied\r\n";
    Make("big.pcb", Big);
    // 100 blocks of 512 bytes: the header passes, the copy does not fit.
    EXPECT_EQ(
        Shell("cd '" + Dir.string() + "' && ulimit -f 100 && printf 'big.pcb\\nkeep.pcb\\n' | '" +
              PROGRAM_PCBFLIP +
              "' | grep -qx 'Enter Input File Name ->Enter Output File Name ->Error Writing File'"),
        0);
    EXPECT_EQ(Contents("keep.pcb"), "PCB FILE 5\r\nthe board\r\n");
    EXPECT_EQ(Shell("cd '" + Dir.string() +
                    "' && ulimit -f 100 && printf 'big.pcb\\nnew.pcb\\n' | '" + PROGRAM_PCBFLIP +
                    "' >/dev/null"),
              1);
    EXPECT_FALSE(Contents("new.pcb"));
    std::vector<std::string> Left;
    for (const auto& Entry : fs::directory_iterator(Dir)) Left.push_back(Entry.path().filename());
    std::sort(Left.begin(), Left.end());
    EXPECT_EQ(Left, (std::vector<std::string>{"big.pcb", "keep.pcb", "lic.txt"}));
    // A device is written as it is: /dev/full fails the write.
    EXPECT_EQ(Flip("big.pcb", "/dev/full").Out, Prompts + "Error Writing File\n");
}

// The converted file replaces the old one whole, with the old one's mode; a
// symbolic link is written through, and stays a link.
TEST_F(PcbflipTest, TheOutputKeepsItsModeAndItsLink) {
    Make("in.pcb", "PCB FILE 4\r\nx\r\n");
    Make("out.pcb", "an older and longer file of that name\r\n");
    fs::permissions(Dir / "out.pcb",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Flip("in.pcb", "out.pcb").Status, 0);
    EXPECT_EQ(Contents("out.pcb"), "PCB FILE 5\r\nx\r\n");
    EXPECT_EQ(fs::status(Dir / "out.pcb").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("out.pcb", Dir / "link.pcb");
    EXPECT_EQ(Flip("out.pcb", "link.pcb").Status, 1); // one file under two names
    Make("in5.pcb", "PCB FILE 5\r\ny\r\n");
    EXPECT_EQ(Flip("in5.pcb", "link.pcb").Status, 0);
    EXPECT_TRUE(fs::is_symlink(Dir / "link.pcb"));
    EXPECT_EQ(Contents("out.pcb"), "PCB FILE 4\r\ny\r\n");
}

TEST_F(PcbflipTest, FilesThatCannotBeOpenedGiveInvalidFile) {
    struct Case {
        const char* What;
        std::string Answers;
        std::optional<std::string> Out; // the output file afterwards
    };
    Make("in.pcb", "PCB FILE 4\r\n");
    // The input is opened first: when it cannot be, the output is neither
    // created nor emptied.
    const std::vector<Case> Cases{
        {"missing input", "missing.pcb\nout.pcb\n", "was here before"},
        {"empty input name", "\nout.pcb\n", "was here before"},
        {"input is a folder name that does not exist", "no/such/in.pcb\nout.pcb\n",
         "was here before"},
        {"output in a missing folder", "in.pcb\nno/such/out.pcb\n", std::nullopt},
        {"empty output name", "in.pcb\n\n", std::nullopt},
        {"input ended before any name", "", std::nullopt},
        {"input ended before the output name", "in.pcb", std::nullopt},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        fs::remove(Dir / "out.pcb");
        if (C.Out) Make("out.pcb", "was here before");
        const Outcome Result = RunFlip(Dir, C.Answers);
        EXPECT_EQ(Result.Out, Prompts + "Invalid File\n");
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Contents("out.pcb"), C.Out);
        EXPECT_EQ(Contents("in.pcb"), "PCB FILE 4\r\n");
    }
    // A missing input creates no output file either.
    const Outcome Result = Flip("missing.pcb", "new.pcb");
    EXPECT_EQ(Result.Out, Prompts + "Invalid File\n");
    EXPECT_EQ(Result.Status, 1);
    EXPECT_EQ(Contents("new.pcb"), std::nullopt);
}

TEST_F(PcbflipTest, ConvertingTwiceGivesTheFileBack) {
    std::string In = "PCB FILE 5\r\n";
    std::mt19937 Random(5);
    for (int Line = 0; Line < 2000; ++Line) {
        In += std::string(Random() % 300, static_cast<char>('!' + Random() % 90)) + "\r\n";
    }
    Make("a.pcb", In);
    EXPECT_EQ(Flip("a.pcb", "b.pcb").Status, 0);
    EXPECT_EQ(Contents("b.pcb")->substr(0, 12), "PCB FILE 4\r\n");
    EXPECT_EQ(Flip("b.pcb", "c.pcb").Status, 0);
    EXPECT_EQ(Contents("c.pcb"), In);
}

// Two names of one file: opening the output would empty the input before it
// is read. The file is refused and left as it was.
TEST_F(PcbflipTest, SameFileUnderTwoNamesIsRefusedUntouched) {
    const std::string In = "PCB FILE 4\r\nprecious\r\n";
    fs::create_directory(Dir / "sub");
    Make("in.pcb", In);
    fs::create_hard_link(Dir / "in.pcb", Dir / "hard.pcb");
    fs::create_symlink("in.pcb", Dir / "soft.pcb");
    for (const std::string& NameOut : {"in.pcb"s, "./in.pcb"s, "sub/../in.pcb"s, "hard.pcb"s,
                                       "soft.pcb"s, (Dir / "in.pcb").string()}) {
        SCOPED_TRACE(NameOut);
        const Outcome Result = Flip("in.pcb", NameOut);
        EXPECT_EQ(Result.Out, Prompts + "Invalid File\n");
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Contents("in.pcb"), In);
    }
    const Outcome Result = Flip("soft.pcb", "hard.pcb");
    EXPECT_EQ(Result.Out, Prompts + "Invalid File\n");
    EXPECT_EQ(Contents("in.pcb"), In);
}

TEST_F(PcbflipTest, FailedWritesAreReported) {
    for (const std::string& In : {"PCB FILE 4"s, "PCB FILE 4\r\nline\r\n"s,
                                  "PCB FILE 5\r\n" + std::string(3 << 20, 'z') + "\r\n"}) {
        SCOPED_TRACE(In.size());
        Make("in.pcb", In);
        const Outcome Result = Flip("in.pcb", "/dev/full");
        EXPECT_EQ(Result.Out, Prompts + "Error Writing File\n");
        EXPECT_EQ(Result.Status, 1);
    }
}

// A name is used whole, however long: nothing is opened under a cut name.
TEST_F(PcbflipTest, LongNamesAreUsedWhole) {
    const std::string Folder = std::string(200, 'd') + "/" + std::string(200, 'e');
    fs::create_directories(Dir / Folder);
    const std::string NameIn = Folder + "/" + std::string(150, 'i') + ".pcb";
    const std::string NameOut = Folder + "/" + std::string(150, 'o') + ".pcb";
    // Decoys under the names cut to 255 characters.
    Make(NameIn.substr(0, 255), "PCB FILE 5\r\ndecoy\r\n");
    Make(NameOut.substr(0, 255), "decoy");
    Make(NameIn, "PCB FILE 4\r\nbody\r\n");
    const Outcome Result = Flip(NameIn, NameOut);
    EXPECT_EQ(Result.Out, Prompts);
    EXPECT_EQ(Result.Status, 0);
    EXPECT_EQ(Contents(NameOut), "PCB FILE 5\r\nbody\r\n");
    EXPECT_EQ(Contents(NameOut.substr(0, 255)), "decoy");
}

// Files of several of the program's 1 MiB blocks: lines that end in CR LF
// go through block by block as they stand, and an odd line end or byte at
// the edge of a block or inside one comes out as the standard tools make it.
TEST_F(PcbflipTest, LargeFilesAgreeWithStandardTools) {
    constexpr std::size_t Block = std::size_t{1} << 20;
    std::mt19937 Random(99);
    std::string Clean = "PCB FILE 4\r\n";
    while (Clean.size() < 3 * Block) {
        Clean += std::string(Random() % 120, static_cast<char>('a' + Random() % 26)) + "\r\n";
    }
    // Clean with Bytes put in at each Place, a place counted in the result.
    auto With = [&](const std::vector<std::pair<std::size_t, std::string>>& Insertions) {
        std::string In = Clean;
        for (const auto& [Place, Bytes] : Insertions) In.insert(Place, Bytes);
        return In;
    };
    std::string LineFeeds = Clean;
    std::erase(LineFeeds, '\r');
    const std::vector<std::pair<const char*, std::string>> Cases{
        {"CR LF lines", Clean},
        {"a lone LF starts a block, a lone CR ends the next",
         With({{Block, "\n"}, {3 * Block - 1, "\r"}})},
        {"CR CR LF and a NUL inside blocks",
         With({{Block + 500, "\r\r\n"}, {2 * Block + 77, "\0"s}})},
        {"LF lines", LineFeeds},
        {"a Ctrl-Z in the third block", With({{2 * Block + 1000, "\x1a"}})},
    };
    const std::string Oracle = DOZID_SOURCE_DIR "/tests/pcbflip_oracle.sh";
    for (const auto& [What, In] : Cases) {
        SCOPED_TRACE(What);
        Make("in.pcb", In);
        ASSERT_EQ(Shell("cd '" + Dir.string() + "' && sh '" + Oracle + "' in.pcb expected"), 0);
        Make("out.pcb", "the file before the run");
        const Outcome Result = Flip("in.pcb", "out.pcb");
        EXPECT_EQ(Result.Out, Prompts);
        EXPECT_EQ(Result.Status, 0);
        // Megabytes apart: where they part, not the whole of both.
        const std::optional<std::string> Out = Contents("out.pcb");
        const std::optional<std::string> Expected = Contents("expected");
        ASSERT_TRUE(Out && Expected);
        const auto Part =
            std::mismatch(Out->begin(), Out->end(), Expected->begin(), Expected->end());
        ASSERT_TRUE(*Out == *Expected)
            << Out->size() << " bytes against " << Expected->size()
            << ", the first difference at byte " << Part.first - Out->begin();
    }
}

// Random inputs against an independent oracle made of standard tools
// (tests/pcbflip_oracle.sh), byte for byte.
TEST_F(PcbflipTest, AgreesWithStandardToolsOnRandomInputs) {
    constexpr int Rounds = 120; // the oracle costs some 20 processes a file
    std::mt19937 Random(4711);
    auto Chance = [&](unsigned Percent) { return Random() % 100 < Percent; };
    auto Between = [&](std::size_t Low, std::size_t High) {
        return std::uniform_int_distribution<std::size_t>(Low, High)(Random);
    };
    // Printable text with a few CRs and NULs among it.
    auto Text = [&](std::size_t Length) {
        std::string Line;
        for (std::size_t I = 0; I < Length; ++I) {
            const auto Pick = static_cast<unsigned>(Random() % 1000);
            Line += Pick < 8 ? '\r' : Pick < 14 ? '\0' : static_cast<char>(' ' + Pick % 95);
        }
        return Line;
    };
    const std::array<const char*, 4> LineEnds{"\r\n", "\n", "\r", "\r\r\n"};
    auto NameOf = [](int Round) { return "in-" + std::to_string(Round) + ".pcb"; };
    for (int Round = 0; Round < Rounds; ++Round) {
        std::string In;
        if (Chance(90)) {
            In = Chance(50) ? "PCB FILE 4" : "PCB FILE 5";
            // Header lines around the 254 character piece, and any others.
            In += Text(Chance(50) ? Between(240, 250) : Between(0, 600));
        } else {
            In = Text(Between(0, 20));
        }
        for (std::size_t Line = Between(0, 30); Line > 0; --Line) {
            In += LineEnds[Chance(70) ? 0 : Random() % LineEnds.size()];
            In += Text(Between(0, 600));
        }
        if (Chance(60)) In += "\r\n";
        if (Chance(25) && !In.empty()) In.insert(Between(0, In.size() - 1), 1, '\x1a');
        Make(NameOf(Round), In);
    }

    // The oracle's verdicts for all inputs at once: IN.expected and IN.status.
    const std::string Oracle = DOZID_SOURCE_DIR "/tests/pcbflip_oracle.sh";
    const std::string Batch = "cd '" + Dir.string() + "' && ls in-*.pcb | xargs -P 8 -I{} sh -c " +
                              "'sh \"$0\" \"$1\" \"$1.expected\"; echo $? >\"$1.status\"' '" +
                              Oracle + "' {}";
    ASSERT_EQ(Shell(Batch), 0);

    for (int Round = 0; Round < Rounds; ++Round) {
        const std::string Name = NameOf(Round);
        SCOPED_TRACE(Name);
        Make("out.pcb", "the file before the run");
        const Outcome Result = Flip(Name, "out.pcb");
        const std::optional<std::string> Verdict = Contents(Name + ".status");
        ASSERT_TRUE(Verdict == "0\n" || Verdict == "3\n") << "the oracle failed";
        if (Verdict == "3\n") {
            EXPECT_EQ(Result.Out, Prompts + "Error File Not PCB File\n");
            EXPECT_EQ(Result.Status, 1);
        } else {
            EXPECT_EQ(Result.Out, Prompts);
            EXPECT_EQ(Result.Status, 0);
        }
        // A refused input leaves the output as it was.
        ASSERT_EQ(Contents("out.pcb"),
                  Verdict == "3\n" ? "the file before the run" : Contents(Name + ".expected"));
    }
}

} // namespace
