// The arguments of the three programs as a user meets them: rigcheck and
// pcbflip take help and version and refuse everything else before the port
// or a file is touched; and each program's --help, its manual page (and for
// dozid the README, which shows the help whole) name one list of options and
// exit statuses.
#include "support/files.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Found;
    std::istringstream Stream(Text);
    for (std::string Line; std::getline(Stream, Line);) Found.push_back(Line);
    return Found;
}

struct Program {
    const char* Path;
    const char* Name; // as it names itself
    const char* Page; // its manual page under man/
};
const Program Programs[] = {
    {PROGRAM_DOZID_SIM, "dozid-sim", "dozid.1"},
    {PROGRAM_RIGCHECK_SIM, "rigcheck-sim", "rigcheck.1"},
    {PROGRAM_PCBFLIP, "pcbflip", "pcbflip.1"},
};

// Runs a program in Dir with its answers waiting on standard input, and a
// log of the simulated board's data register in Dir/board.log.
ProgramRun RunIn(const Program& Which, const std::vector<std::string>& Args, const TempDir& Dir) {
    ProgramSetup Setup;
    Setup.Args = Args;
    Setup.Dir = Dir.Path();
    Setup.Input = "in.pcb\nout.pcb\n";
    Setup.Env = {{"BOARDSIM_LOG", Dir / "board.log"}};
    return RunProgram(Which.Path, Setup);
}

TEST(Arguments, HelpAndVersionAreAnsweredWithStatusZero) {
    for (const Program& Each : {Programs[1], Programs[2]}) {
        SCOPED_TRACE(Each.Name);
        TempDir Dir;
        const ProgramRun Help = RunIn(Each, {"--help"}, Dir);
        EXPECT_EQ(Help.Status, 0);
        EXPECT_EQ(Help.Err, "");
        EXPECT_EQ(Help.Out.rfind("Usage: ", 0), 0u) << Help.Out;
        EXPECT_NE(Help.Out.find("Exit status:"), std::string::npos) << Help.Out;
        EXPECT_EQ(RunIn(Each, {"-h"}, Dir).Out, Help.Out);
        const ProgramRun Version = RunIn(Each, {"--version"}, Dir);
        EXPECT_EQ(Version.Status, 0);
        EXPECT_EQ(Version.Out, std::string(Each.Name) + " " DOZID_VERSION "\n");
        EXPECT_EQ(RunIn(Each, {"-V"}, Dir).Out, Version.Out);
        // Neither the board nor a file was touched.
        EXPECT_FALSE(fs::exists(Dir / "board.log"));
        EXPECT_FALSE(fs::exists(Dir / "out.pcb"));
    }
}

TEST(Arguments, AnythingElseIsRefusedBeforeThePortOrAFileIsTouched) {
    const std::vector<std::vector<std::string>> Refused = {
        {"in.pcb"}, {"in.pcb", "out.pcb"}, {"--hel"},        {"-x"}, {"--"}, {"-"}, {""},
        {"-hV"},    {"--help", "x"},       {"-V", "--help"},
    };
    for (const Program& Each : {Programs[1], Programs[2]}) {
        for (const auto& Args : Refused) {
            SCOPED_TRACE(std::string(Each.Name) + " " + testing::PrintToString(Args));
            TempDir Dir;
            WriteFile(Dir / "in.pcb", "PCB FILE 4\r\n");
            const ProgramRun Result = RunIn(Each, Args, Dir);
            EXPECT_EQ(Result.Status, 64);
            EXPECT_EQ(Result.Out, "");
            const auto Said = Lines(Result.Err);
            ASSERT_EQ(Said.size(), 1u) << Result.Err;
            EXPECT_EQ(Said[0].rfind(std::string(Each.Name) + ": ", 0), 0u) << Said[0];
            EXPECT_NE(Said[0].find("usage: "), std::string::npos) << Said[0];
            EXPECT_FALSE(fs::exists(Dir / "board.log")) << "the port was touched";
            EXPECT_FALSE(fs::exists(Dir / "out.pcb")) << "a file was opened";
        }
    }
}

TEST(Arguments, WithoutArgumentsTheProgramsRunAsBefore) {
    TempDir Dir;
    WriteFile(Dir / "in.pcb", "PCB FILE 4\r\nrest\r\n");
    const ProgramRun Flip = RunIn(Programs[2], {}, Dir);
    EXPECT_EQ(Flip.Status, 0);
    EXPECT_EQ(ReadFile(Dir / "out.pcb"), "PCB FILE 5\r\nrest\r\n");
    ProgramSetup Setup;
    Setup.Input = "abcdef";
    const ProgramRun Check = RunProgram(PROGRAM_RIGCHECK_SIM, Setup);
    EXPECT_EQ(Check.Status, 0);
    EXPECT_NE(Check.Out.find("ALL PASS OK"), std::string::npos) << Check.Out;
}

// The options and exit statuses of a --help text: every "-x, --name" and
// "--name" that begins an indented line, and the numbers that begin the
// lines of its "Exit status:" part.
struct Listed {
    std::set<std::string> Options;
    std::set<std::string> Statuses;
};

Listed FromHelp(const std::string& Help) {
    Listed Found;
    const std::regex Option(R"(^ +(-[A-Za-z])?(, )?(--[a-z-]+)?)");
    const std::regex Status(R"(^  ([0-9][0-9, ]*[0-9]|[0-9])[+ ])");
    const std::regex Number(R"([0-9]+)");
    bool InStatus = false;
    for (const std::string& Line : Lines(Help)) {
        if (Line.empty()) {
            InStatus = false;
            continue;
        }
        if (Line == "Exit status:") {
            InStatus = true;
            continue;
        }
        std::smatch Match;
        if (InStatus) {
            if (!std::regex_search(Line, Match, Status)) continue;
            const std::string Field = Match[1];
            for (std::sregex_iterator At(Field.begin(), Field.end(), Number), End; At != End; ++At)
                Found.Statuses.insert(At->str());
        } else if (std::regex_search(Line, Match, Option)) {
            if (Match[1].matched) Found.Options.insert(Match[1]);
            if (Match[3].matched) Found.Options.insert(Match[3]);
        }
    }
    return Found;
}

// A manual page's text with groff's escaped dashes as plain ones.
std::string PageText(const std::string& Page) {
    std::string Text = ReadFile(std::string(DOZID_SOURCE_DIR) + "/man/" + Page);
    for (std::size_t At = 0; (At = Text.find("\\-", At)) != std::string::npos;)
        Text.replace(At, 2, "-");
    return Text;
}

// The statuses of a page's EXIT STATUS section: the numbers of each tag
// (the line after .TP).
std::set<std::string> PageStatuses(const std::string& Text) {
    std::set<std::string> Found;
    const auto All = Lines(Text);
    bool In = false;
    const std::regex Number(R"([0-9]+)");
    for (std::size_t Index = 0; Index < All.size(); ++Index) {
        if (All[Index].rfind(".SH", 0) == 0) In = All[Index] == ".SH EXIT STATUS";
        if (!In || All[Index] != ".TP" || Index + 1 == All.size()) continue;
        const std::string& Tag = All[Index + 1];
        for (std::sregex_iterator At(Tag.begin(), Tag.end(), Number), End; At != End; ++At)
            Found.insert(At->str());
    }
    return Found;
}

TEST(Arguments, HelpAndManualPageNameTheSameOptionsAndStatuses) {
    for (const Program& Each : Programs) {
        SCOPED_TRACE(Each.Name);
        TempDir Dir;
        const ProgramRun Help = RunIn(Each, {"--help"}, Dir);
        ASSERT_EQ(Help.Status, 0);
        const Listed FromHelpText = FromHelp(Help.Out);
        EXPECT_TRUE(FromHelpText.Options.contains("--help"));
        EXPECT_TRUE(FromHelpText.Options.contains("--version"));
        EXPECT_TRUE(FromHelpText.Statuses.contains("0"));
        EXPECT_TRUE(FromHelpText.Statuses.contains("64"));
        const std::string Page = PageText(Each.Page);
        for (const std::string& Option : FromHelpText.Options) {
            const std::regex Named("(^|[^-a-z])" + Option + "($|[^-a-z])");
            EXPECT_TRUE(std::regex_search(Page, Named))
                << "man/" << Each.Page << " does not name " << Option;
        }
        EXPECT_EQ(PageStatuses(Page), FromHelpText.Statuses) << "man/" << Each.Page;
    }
}

// The README shows dozid's --help whole (the command-line tests hold it so);
// the options and statuses read from that copy are those of the program.
TEST(Arguments, ReadmeListsDozidsOptionsAndStatuses) {
    TempDir Dir;
    const Listed FromProgram = FromHelp(RunIn(Programs[0], {"--help"}, Dir).Out);
    const std::string Readme = ReadFile(std::string(DOZID_SOURCE_DIR) + "/README.md");
    const auto Start = Readme.find("    Usage: dozid ");
    ASSERT_NE(Start, std::string::npos);
    std::string Shown;
    for (const std::string& Line : Lines(Readme.substr(Start))) {
        if (!Line.empty() && Line.rfind("    ", 0) != 0) break;
        Shown += (Line.empty() ? "" : Line.substr(4)) + "\n";
    }
    const Listed FromReadme = FromHelp(Shown);
    EXPECT_EQ(FromReadme.Options, FromProgram.Options);
    EXPECT_EQ(FromReadme.Statuses, FromProgram.Statuses);
}

} // namespace
