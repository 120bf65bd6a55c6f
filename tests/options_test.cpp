// What the option table decides, as each program shows it: an unknown
// option, a value missing or not wanted, a shortened name, options grouped,
// an option given twice, "--", an argument left over. rigcheck takes its
// options whole and once each; dozid takes getopt_long's ways. Each case is
// the status and the whole of standard error, and the board untouched.
#include "tests/support/files.h"
#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Program { Rigcheck, Dozid };

struct OptionCase {
    const char* Name;
    Program Which;
    std::vector<std::string> Args;
    int Status;
    // A usage error's problem; for a run that is taken, the start of what it
    // writes on standard output.
    std::string Said;
};

// A usage error as each program words it, around the problem.
std::string Refusal(Program Which, const std::string& Problem) {
    if (Which == Program::Rigcheck) {
        return "rigcheck-sim: " + Problem +
               "; usage: rigcheck-sim [--probe | --safe] [--port SPEC] | --ports | -h | --help | "
               "-V | --version\n";
    }
    return "dozid-sim: " + Problem +
           "\nUsage: dozid-sim [-r FILE | -w FILE | -m FILE | -b] [OPTION]...; 'dozid-sim --help' "
           "tells more\n";
}

void PrintTo(const OptionCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, TheStatusAndTheWholeMessage) {
    const OptionCase& Case = GetParam();
    TempDir Dir;
    ProgramSetup Setup;
    Setup.Args = Case.Args;
    Setup.Dir = Dir.Path();
    Setup.InputFromNull = true;
    Setup.Env = {{"BOARDSIM_LOG", Dir / "board.log"}};
    const ProgramRun Run = RunProgram(
        Case.Which == Program::Rigcheck ? PROGRAM_RIGCHECK_SIM : PROGRAM_DOZID_SIM, Setup);
    EXPECT_EQ(Run.Status, Case.Status);
    if (Case.Status == 64) {
        EXPECT_EQ(Run.Err, Refusal(Case.Which, Case.Said));
        EXPECT_EQ(Run.Out, "");
    } else {
        EXPECT_EQ(Run.Err, "");
        EXPECT_EQ(Run.Out.rfind(Case.Said, 0), 0u) << Run.Out;
    }
    EXPECT_FALSE(fs::exists(Dir / "board.log")) << "the port was touched";
}

const OptionCase Cases[] = {
    // rigcheck: options whole, each once; anything else is unexpected.
    {"RigcheckUnknownLong",
     Program::Rigcheck,
     {"--bogus=3"},
     64,
     "unexpected argument '--bogus=3'"},
    {"RigcheckUnknownShort", Program::Rigcheck, {"-x"}, 64, "unexpected argument '-x'"},
    {"RigcheckValueNotTaken",
     Program::Rigcheck,
     {"--safe=yes"},
     64,
     "unexpected argument '--safe=yes'"},
    {"RigcheckMissingValue",
     Program::Rigcheck,
     {"--safe", "--port"},
     64,
     "option '--port' needs a SPEC"},
    {"RigcheckShortenedRefused", Program::Rigcheck, {"--pro"}, 64, "unexpected argument '--pro'"},
    {"RigcheckShortenedHelpRefused", Program::Rigcheck, {"--he"}, 64, "unexpected argument '--he'"},
    {"RigcheckGroupRefused", Program::Rigcheck, {"-hV"}, 64, "unexpected argument '-hV'"},
    {"RigcheckRepeated",
     Program::Rigcheck,
     {"--safe", "--safe"},
     64,
     "unexpected argument '--safe'"},
    {"RigcheckRepeatedBeforeMissing",
     Program::Rigcheck,
     {"--port", "0x378", "--port"},
     64,
     "unexpected argument '--port'"},
    {"RigcheckDoubleDash", Program::Rigcheck, {"--safe", "--"}, 64, "unexpected argument '--'"},
    {"RigcheckLeftOver", Program::Rigcheck, {"--safe", "x"}, 64, "unexpected argument 'x'"},
    {"RigcheckHelpNotAlone", Program::Rigcheck, {"--probe", "-h"}, 64, "unexpected argument '-h'"},
    {"RigcheckHelp", Program::Rigcheck, {"-h"}, 0, "Usage: rigcheck"},
    // dozid: getopt_long's ways.
    {"DozidUnknownShort", Program::Dozid, {"-x"}, 64, "unknown option '-x'"},
    {"DozidUnknownInAGroup", Program::Dozid, {"-bq"}, 64, "unknown option '-q'"},
    {"DozidLetterOfALongOption", Program::Dozid, {"-P"}, 64, "unknown option '-P'"},
    {"DozidUnknownLong", Program::Dozid, {"--erase=1"}, 64, "unknown option '--erase'"},
    {"DozidAmbiguous",
     Program::Dozid,
     {"--s"},
     64,
     "ambiguous option '--s' (--settle, --shared, --strict, --switch, --safe)"},
    {"DozidValueNotTaken", Program::Dozid, {"--bl=1"}, 64, "option '--blank-check' takes no value"},
    {"DozidValueNotTakenLongAlone",
     Program::Dozid,
     {"--strict=1"},
     64,
     "option '--strict' takes no value"},
    {"DozidMissingValueShortened",
     Program::Dozid,
     {"--form"},
     64,
     "option '--form' needs a FORMAT"},
    {"DozidMissingValueInAGroup", Program::Dozid, {"-bf"}, 64, "option '-f' needs a FORMAT"},
    {"DozidMissingValueLongAlone", Program::Dozid, {"--settle"}, 64, "option '--settle' needs MS"},
    {"DozidMissingNumber", Program::Dozid, {"--reads"}, 64, "option '--reads' needs a number N"},
    {"DozidShortenedTaken", Program::Dozid, {"--vers"}, 0, "dozid-sim " DOZID_VERSION "\n"},
    {"DozidGroupTaken", Program::Dozid, {"-hV"}, 0, "Usage: dozid"},
    {"DozidRepeatedTaken", Program::Dozid, {"--settle", "5", "--settle", "6", "--li"}, 0, "NAMES"},
    {"DozidRepeatedOperation",
     Program::Dozid,
     {"-b", "--bl"},
     64,
     "two operations at once: '-b' and '--blank-check'; give one"},
    {"DozidDoubleDashEnds", Program::Dozid, {"--", "-V"}, 64, "unexpected argument '-V'"},
    {"DozidLeftOver", Program::Dozid, {"-b", "stray"}, 64, "unexpected argument 'stray'"},
};

INSTANTIATE_TEST_SUITE_P(Table, Options, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<OptionCase>& Info) {
                             return std::string(Info.param.Name);
                         });

} // namespace
