// dozid-sim from the command line, as scripts use it: one operation per run,
// its exit status, data alone on standard output, messages on standard
// error, and nothing touched on the board or on disk when a run is refused.
#include "tests/support/files.h"
#include "tests/support/images.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/safe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string Program = PROGRAM_DOZID_SIM;
constexpr std::size_t PartSize = 0x4000;

using Env = std::vector<std::pair<std::string, std::string>>;

ProgramRun Dozid(std::vector<std::string> Args, Env Environment = {}, std::string Input = "") {
    ProgramSetup Setup;
    Setup.Args = std::move(Args);
    Setup.Env = std::move(Environment);
    Setup.Input = std::move(Input);
    Setup.InputFromNull = Setup.Input.empty();
    return RunProgram(Program, Setup);
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Found;
    std::istringstream Stream(Text);
    for (std::string Line; std::getline(Stream, Line);) Found.push_back(Line);
    return Found;
}

bool Exists(const std::string& Path) {
    struct stat Status {};
    return stat(Path.c_str(), &Status) == 0;
}

// The lines of standard error after the board was found: what the device
// operation said, then what dozid said about the run.
std::vector<std::string> AfterSearch(const std::string& Err) {
    std::vector<std::string> All = Lines(Err);
    std::vector<std::string> After;
    bool Found = false;
    for (const std::string& Line : All) {
        // The switch reminder before each operation's first voltage, and the
        // bare number's note before a programming run's, have tests of their
        // own (Parts.*, PartsSim.Marking).
        if (Found && Line != "Safe to insert/remove EPROM" && !Line.starts_with("VPP switch ") &&
            !Line.starts_with("Note: the 27C128 row is for")) {
            After.push_back(Line);
        }
        if (Line.rfind("Programmer found at ", 0) == 0) Found = true;
    }
    return After;
}

// The board's log: the part ended safe and no alarm was raised.
void ExpectBoardSafe(const std::string& Log) {
    EXPECT_TRUE(LogLines(Log, "alarm").empty()) << "the board raised an alarm";
    const auto End = LogFields(Log, "end");
    EXPECT_EQ(End.count("base") != 0 ? End.at("base") : "", "378") << Log;
    ExpectSafe(End);
}

// A random 16 KiB image with runs of 0xFF, as real firmware has (its first
// byte is 0, so that it is recognised as raw).
std::string RandomPart(std::uint32_t Seed) {
    return RandomImage(Seed, PartSize);
}

// srec_cat turns a binary into the other formats, with 16-bit addresses.
void MakeFormats(const TempDir& Dir, const std::string& Binary) {
    for (const auto& [Name, Format] :
         {std::pair{"image.hex", "-intel"}, std::pair{"image.s19", "-motorola"}}) {
        const std::string Make = "srec_cat " + Binary + " -binary -o " + (Dir / Name) + " " +
                                 Format + " -address-length=2";
        ASSERT_EQ(Shell(Make), 0) << Make;
    }
}

// ---- Usage errors and refused files ---------------------------------------------

struct RefusedCase {
    const char* Name;
    std::vector<std::string> Args; // "@" is replaced by the scratch directory
    int Status;
    const char* Problem; // in the first line of standard error
};

void PrintTo(const RefusedCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, OneLineNamingTheProblemAUsageHintOnlyOnUsageErrorsAndNothingTouched) {
    const RefusedCase& Case = GetParam();
    TempDir Dir;
    WriteFile(Dir / "image.hex", ":0400000001020304F2\n:00000001FF\n");
    WriteFile(Dir / "big.bin", std::string(PartSize + 1, '\x11'));
    WriteFile(Dir / "big.hex", ":0100000011EE\n:01400000AA15\n:00000001FF\n");
    WriteFile(Dir / "kept.bin", "untouched");
    WriteFile(Dir / "empty.bin", "");
    WriteFile(Dir / "bad.hex", ":0400000001020304F3\n:00000001FF\n");
    WriteFile(Dir / "notes.txt", "Burn this onto the part.\n");
    WriteFile(Dir / "high.hex", ":02C00000AABBD9\n:00000001FF\n");
    WriteFile(Dir / "joined.hex", ":0100000011EE\n:00000001FF\n:0100010022DC\n:00000001FF\n");
    WriteFile(Dir / "segment.hex", ":020100020000FB\n:0100000011EE\n:00000001FF\n");
    ASSERT_EQ(mkdir((Dir / "folder").c_str(), 0755), 0);
    std::vector<std::string> Args;
    for (std::string Arg : Case.Args) {
        if (const auto At = Arg.find('@'); At != std::string::npos) Arg.replace(At, 1, Dir.Path());
        Args.push_back(Arg);
    }
    const ProgramRun Run =
        Dozid(Args, {{"BOARDSIM", "log=data"}, {"BOARDSIM_LOG", Dir / "board.log"}});
    EXPECT_EQ(Run.Status, Case.Status);
    EXPECT_EQ(Run.Out, "") << "standard output carries data only";
    const std::vector<std::string> Err = Lines(Run.Err);
    // The usage line comes with usage errors alone: a file's problem is said
    // in its one line.
    ASSERT_EQ(Err.size(), Case.Status == 64 ? 2U : 1U) << Run.Err;
    EXPECT_EQ(Err[0].rfind("dozid-sim: ", 0), 0U) << Err[0];
    EXPECT_NE(Err[0].find(Case.Problem), std::string::npos) << Err[0];
    if (Case.Status == 64) {
        EXPECT_EQ(Err[1].rfind("Usage: dozid-sim ", 0), 0U) << Err[1];
        EXPECT_NE(Err[1].find("--help"), std::string::npos) << Err[1];
    }
    // Nothing on the board: the port was never accessed.
    EXPECT_EQ(ReadFile(Dir / "board.log"), "");
    // Nothing on disk: no file made, none changed.
    EXPECT_FALSE(Exists(Dir / "out.bin"));
    EXPECT_FALSE(Exists(Dir / "-b"));
    EXPECT_EQ(ReadFile(Dir / "kept.bin"), "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    DozidCli, Refused,
    ::testing::Values(
        RefusedCase{"UnknownShort", {"-x"}, 64, "unknown option '-x'"},
        RefusedCase{"UnknownInAGroup", {"-bq"}, 64, "unknown option '-q'"},
        RefusedCase{"UnknownLong", {"--erase"}, 64, "unknown option '--erase'"},
        RefusedCase{"Ambiguous", {"--ver"}, 64, "ambiguous option '--ver' (--verify, --version)"},
        RefusedCase{"ValueToAFlag", {"--blank-check=yes"}, 64, "'--blank-check' takes no value"},
        RefusedCase{"ReadWithoutFile", {"-r"}, 64, "option '-r' needs a FILE"},
        RefusedCase{"WriteWithoutFile", {"--write"}, 64, "option '--write' needs a FILE"},
        RefusedCase{"VerifyWithEmptyFile", {"-m", ""}, 64, "option '-m' needs a FILE"},
        RefusedCase{"OptionTakenForAFile", {"-r", "-b"}, 64, "needs a FILE, not the option '-b'"},
        RefusedCase{"ReadAndBlank", {"-r", "@/out.bin", "-b"}, 64, "two operations at once"},
        RefusedCase{"WriteAndVerify",
                    {"-w", "@/image.hex", "--verify", "@/image.hex"},
                    64,
                    "two operations at once: '-w' and '--verify'"},
        RefusedCase{"BlankTwice", {"-b", "-b"}, 64, "two operations at once"},
        RefusedCase{"FormatWithoutValue", {"-w", "@/image.hex", "-f"}, 64, "needs a FORMAT"},
        RefusedCase{
            "UnknownFormat", {"-w", "@/image.hex", "-f", "elf"}, 64, "unknown format 'elf'"},
        RefusedCase{"FormatForBlank", {"-b", "-f", "raw"}, 64, "goes with -r, -w or -m"},
        RefusedCase{"ReadsOutOfRange", {"-b", "--reads", "0"}, 64, "from 1 to 9, not '0'"},
        RefusedCase{"ReadsNotANumber", {"-b", "--reads=two"}, 64, "from 1 to 9, not 'two'"},
        RefusedCase{"EmptyInput", {"-w", "@/empty.bin"}, 9, "holds no data for the part (raw)"},
        RefusedCase{
            "ForcedFormatOnRaw", {"-w", "@/big.bin", "-f", "ihex"}, 9, "Intel HEX file: line 1"},
        RefusedCase{"SizeForBlank", {"-b", "-s"}, 64, "option '-s' goes with -w or -m"},
        RefusedCase{"SizeAlone", {"--ignore-size"}, 64, "'--ignore-size' goes with -w or -m"},
        RefusedCase{"StrictForWrite",
                    {"-w", "x.bin", "--strict"},
                    64,
                    "option '--strict' goes with -m, not with '-w'"},
        RefusedCase{"StrictAlone", {"--strict"}, 64, "option '--strict' goes with -m"},
        RefusedCase{"UnknownOrder",
                    {"-b", "--address-order", "sideways"},
                    64,
                    "unknown address order 'sideways'"},
        RefusedCase{"OrderWithoutValue", {"--address-order"}, 64, "needs an ORDER"},
        RefusedCase{"SettleTooLong", {"-b", "--settle", "1001"}, 64, "bad settle time '1001'"},
        RefusedCase{"SettleNone", {"-b", "--settle", "0"}, 64, "bad settle time '0'"},
        RefusedCase{"SettleInOtherUnits", {"--settle=10ms"}, 64, "bad settle time '10ms'"},
        RefusedCase{"SettleNegative", {"--settle", "-1"}, 64, "bad settle time '-1'"},
        RefusedCase{"SettleWithoutValue", {"--settle"}, 64, "option '--settle' needs MS"},
        RefusedCase{"SharedWithValue", {"--shared=yes"}, 64, "'--shared' takes no value"},
        RefusedCase{"StrayArgument", {"-b", "stray"}, 64, "unexpected argument 'stray'"},
        RefusedCase{"ArgumentBeforeOptions", {"@/image.hex", "-w"}, 64, "unexpected argument"},
        RefusedCase{"MissingInput", {"-w", "@/missing.hex"}, 9, "cannot open '"},
        RefusedCase{"FolderAsInput", {"-m", "@/folder"}, 9, "cannot read '"},
        RefusedCase{"FolderAsRawInput", {"-m", "@/folder", "-f", "raw"}, 9, "cannot read '"},
        RefusedCase{"FolderAsOutput", {"-r", "@/folder"}, 9, "cannot write '"},
        RefusedCase{"OutputInMissingFolder", {"-r", "@/none/out.bin"}, 9, "cannot write '"},
        RefusedCase{"RawBeyondThePart",
                    {"-w", "@/big.bin"},
                    9,
                    "data beyond the 27C128's 16 KiB (a file of 16385 bytes), the part assumed "
                    "without -p: a 32 KiB part holds it all; -p names the part in the socket"},
        RefusedCase{"RecordsBeyondThePart",
                    {"-m", "@/big.hex"},
                    9,
                    "data beyond the 27C128's 16 KiB (1 byte above 3FFF), the part assumed "
                    "without -p: a 32 KiB part holds it all; -p names the part in the socket"},
        RefusedCase{"BadChecksum", {"-w", "@/bad.hex"}, 9, "line 1: bad checksum"},
        RefusedCase{"TextAsRaw", {"-w", "@/notes.txt"}, 9, "is text, not a raw image"},
        RefusedCase{"OffsetWithoutValue", {"-w", "@/image.hex", "--offset"}, 64, "needs an ADDR"},
        RefusedCase{
            "OffsetNotHex", {"-w", "@/image.hex", "--offset=C0G0"}, 64, "bad offset 'C0G0'"},
        RefusedCase{
            "OffsetNegative", {"-w", "@/image.hex", "--offset", "-10"}, 64, "bad offset '-10'"},
        RefusedCase{
            "OffsetPrefixAlone", {"-w", "@/image.hex", "--offset", "0x"}, 64, "bad offset '0x'"},
        RefusedCase{"OffsetPast32BitsWithoutPrefix",
                    {"-w", "@/image.hex", "--offset", "100000000"},
                    64,
                    "bad offset '100000000'"},
        RefusedCase{"OffsetPast32Bits",
                    {"-w", "@/image.hex", "--offset", "0x100000000"},
                    64,
                    "bad offset '0x100000000'"},
        RefusedCase{"OffsetReachingPast32Bits",
                    {"-w", "@/image.hex", "--offset", "0xFFFFF000"},
                    64,
                    "would reach beyond the 32-bit addresses"},
        RefusedCase{"OffsetForBlank", {"-b", "--offset", "0"}, 64, "goes with -r, -w or -m"},
        RefusedCase{"OffsetWithForcedRaw",
                    {"-w", "@/image.hex", "-f", "raw", "--offset", "16"},
                    64,
                    "a raw image ('"},
        RefusedCase{"OffsetOnARawImage",
                    {"-m", "@/big.bin", "--offset", "16"},
                    64,
                    "'--offset' places Intel HEX and S-records"},
        RefusedCase{
            "OffsetToARawOutput", {"-r", "@/out.bin", "--offset", "0xC000"}, 64, "a raw image ('"},
        RefusedCase{"AllDataAboveThePart",
                    {"-w", "@/high.hex", "-s"},
                    9,
                    "has all its data (2 bytes at C000-C001) outside the 27C128's 16 KiB at "
                    "0000-3FFF, the part assumed without -p: --offset 0xC000 places it all in "
                    "the 27C128; -p names the part in the socket ('dozid-sim -l' lists them)"},
        RefusedCase{"JoinedFiles",
                    {"-w", "@/joined.hex"},
                    9,
                    "line 3: a data record after the end record on line 2 (two files joined?)"},
        RefusedCase{"SegmentRecordWithAnAddress",
                    {"-w", "@/segment.hex"},
                    9,
                    "line 1: the address field of a type 02 record must be 0000, not 0100"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Data beyond the part --------------------------------------------------------
// The refusal names the part the file was measured against (the 27C128 when
// -p names none) and what would hold the whole file: an offset, a bigger
// part, both; -s only where nothing would. What it offers then loads the
// whole file.

struct BeyondCase {
    const char* Name;
    std::string Make;                 // a shell command in the scratch directory that makes "file"
    std::vector<std::string> Args;    // "file" is the scratch directory's
    const char* Said;                 // after "dozid-sim: 'FILE'"
    std::vector<std::string> Offered; // the options the refusal offers
    const char* Loaded;               // after "Loaded 'FILE': " with them
};

void PrintTo(const BeyondCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class Beyond : public ::testing::TestWithParam<BeyondCase> {};

TEST_P(Beyond, TheRefusalNamesThePartAndWhatHoldsTheWholeFile) {
    const BeyondCase& Case = GetParam();
    TempDir Dir;
    ASSERT_EQ(Shell("cd " + Dir.Path() + " && " + Case.Make), 0) << Case.Make;
    const std::string File = Dir / "file";
    std::vector<std::string> Args;
    for (const std::string& Arg : Case.Args) Args.push_back(Arg == "file" ? File : Arg);
    const Env Board = {{"BOARDSIM", "boards=none"}, {"BOARDSIM_LOG", Dir / "board.log"}};
    const ProgramRun Refused = Dozid(Args, Board);
    EXPECT_EQ(Refused.Status, 9);
    EXPECT_EQ(Refused.Err, "dozid-sim: '" + File + "'" + Case.Said + "\n");
    EXPECT_EQ(ReadFile(Dir / "board.log"), "") << "the board was touched";
    Args.insert(Args.end(), Case.Offered.begin(), Case.Offered.end());
    const ProgramRun Followed = Dozid(Args, Board);
    EXPECT_EQ(Followed.Status, 1) << Followed.Err;
    EXPECT_EQ(Lines(Followed.Err).at(0), "Loaded '" + File + "': " + Case.Loaded);
}

std::string RawOf(int Bytes) {
    return "head -c " + std::to_string(Bytes) + " /dev/zero | tr '\\0' '\\21' > file";
}
std::string HexOf(const char* From, const char* To) {
    return std::string("srec_cat -generate ") + From + " " + To + " -constant 0x11 -o file -intel";
}

INSTANTIATE_TEST_SUITE_P(
    DozidCli, Beyond,
    ::testing::Values(
        BeyondCase{"RawForABiggerPart",
                   RawOf(32768),
                   {"-w", "file"},
                   " has data beyond the 27C128's 16 KiB (a file of 32768 bytes), the part "
                   "assumed without -p: a 32 KiB part holds it all; -p names the part in the "
                   "socket ('dozid-sim -l' lists them)",
                   {"-p", "27C256"},
                   "raw, 32768 bytes"},
        BeyondCase{"RawWithThePartNamed",
                   RawOf(20000),
                   {"-m", "file", "-p", "27C128"},
                   " has data beyond the 27C128's 16 KiB (a file of 20000 bytes): a 32 KiB part "
                   "holds it all; -p names the part in the socket ('dozid-sim -l' lists them)",
                   {"-p", "27256"},
                   "raw, 20000 bytes"},
        BeyondCase{"RawThatOnlyAPartTheBoardReadsHolds",
                   RawOf(65536),
                   {"-w", "file", "-p", "2764A"},
                   " has data beyond the 2764A's 8 KiB (a file of 65536 bytes): no part the "
                   "board programs holds it all; -p names the part in the socket ('dozid-sim -l' "
                   "lists them); -s ignores the data beyond the 2764A",
                   {"-s"},
                   "raw, 8192 bytes, the rest of the file ignored"},
        BeyondCase{"RawForTheLargestPart",
                   RawOf(65536),
                   {"-m", "file"},
                   " has data beyond the 27C128's 16 KiB (a file of 65536 bytes), the part "
                   "assumed without -p: a 64 KiB part holds it all; -p names the part in the "
                   "socket ('dozid-sim -l' lists them)",
                   {"-p", "27512"},
                   "raw, 65536 bytes"},
        BeyondCase{"RawLargerThanEveryPart",
                   RawOf(65537),
                   {"-m", "file"},
                   " has data beyond the 27C128's 16 KiB (a file of more than 65536 bytes), the "
                   "part assumed without -p: no part holds it all; -p names the part in the "
                   "socket ('dozid-sim -l' lists them); -s ignores the data beyond the 27C128",
                   {"-s"},
                   "raw, 16384 bytes, the rest of the file ignored"},
        BeyondCase{"RecordsThatAnOffsetOrABiggerPartHolds",
                   HexOf("0x2000", "0x6000"),
                   {"-m", "file"},
                   " has data beyond the 27C128's 16 KiB (8192 bytes above 3FFF), the part "
                   "assumed without -p: --offset 0x2000 places it all in the 27C128, or a 32 KiB "
                   "part holds it all; -p names the part in the socket ('dozid-sim -l' lists "
                   "them)",
                   {"--offset", "2000"},
                   "Intel HEX, 16384 bytes from 2000-5FFF"},
        BeyondCase{"RecordsBelowTheOffset",
                   HexOf("0x3000", "0x5000"),
                   {"-m", "file", "--offset", "4000"},
                   " has data beyond the 27C128's 16 KiB (4096 bytes outside 4000-7FFF), the "
                   "part assumed without -p: --offset 0x3000 places it all in the 27C128; -p "
                   "names the part in the socket ('dozid-sim -l' lists them)",
                   {"--offset", "0x3000"},
                   "Intel HEX, 8192 bytes from 3000-6FFF"},
        BeyondCase{"RecordsForABiggerPartAtTheOffset",
                   HexOf("0xC000", "0x10001"),
                   {"-m", "file", "--offset", "C000"},
                   " has data beyond the 27C128's 16 KiB (1 byte outside C000-FFFF), the part "
                   "assumed without -p: a 32 KiB part holds it all at 0xC000; -p names the part "
                   "in the socket ('dozid-sim -l' lists them)",
                   {"-p", "27C256"},
                   "Intel HEX, 16385 bytes from C000-13FFF"},
        BeyondCase{"RecordsForABiggerPartAtAnotherOffset",
                   HexOf("0x3000", "0x7001"),
                   {"-m", "file", "--offset", "4000"},
                   " has data beyond the 27C128's 16 KiB (4096 bytes outside 4000-7FFF), the "
                   "part assumed without -p: a 32 KiB part at --offset 0x0 holds it all; -p "
                   "names the part in the socket ('dozid-sim -l' lists them)",
                   {"-p", "27C256", "--offset", "0"},
                   "Intel HEX, 16385 bytes"},
        BeyondCase{"RecordsLargerThanEveryPart",
                   HexOf("0", "0x10001"),
                   {"-w", "file", "-p", "27C128"},
                   " has data beyond the 27C128's 16 KiB (49153 bytes above 3FFF): no part the "
                   "board programs holds it all; -p names the part in the socket ('dozid-sim -l' "
                   "lists them); -s ignores the data beyond the 27C128",
                   {"-s"},
                   "Intel HEX, 16384 bytes, 49153 bytes above 3FFF ignored"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Help and version ---------------------------------------------------------------

TEST(DozidCli, HelpAndVersionOnStandardOutput) {
    const ProgramRun Help = Dozid({"--help"});
    EXPECT_EQ(Help.Status, 0);
    EXPECT_EQ(Help.Err, "");
    EXPECT_EQ(Help.Out.rfind("Usage: dozid ", 0), 0U) << Help.Out;
    EXPECT_EQ(Dozid({"-h"}).Out, Help.Out);
    const ProgramRun Version = Dozid({"-V"});
    EXPECT_EQ(Version.Status, 0);
    EXPECT_EQ(Version.Out, "dozid-sim " DOZID_VERSION "\n");
    EXPECT_EQ(Dozid({"--version"}).Out, Version.Out);
}

// The README shows the help text whole, so the two cannot drift apart.
TEST(DozidCli, ReadmeShowsTheHelpText) {
    const std::string Help = Dozid({"--help"}).Out;
    ASSERT_FALSE(Help.empty());
    std::string Indented;
    for (const std::string& Line : Lines(Help))
        Indented += Line.empty() ? "\n" : "    " + Line + "\n";
    const std::string Readme = ReadFile(std::string(DOZID_SOURCE_DIR) + "/README.md");
    EXPECT_NE(Readme.find(Indented), std::string::npos)
        << "README.md must show `dozid --help` indented by four spaces:\n"
        << Indented;
    // And the options it lists are the ones the program takes.
    for (const char* Option : {"-r, --read FILE", "-w, --write FILE", "-m, --verify FILE",
                               "-b, --blank-check", "-f, --format FORMAT", "-s, --ignore-size",
                               "--address-order ORDER", "-h, --help", "-V, --version"}) {
        EXPECT_NE(Help.find(Option), std::string::npos) << Option;
    }
}

// ---- Loading, before the board is searched for -----------------------------------
// With no board the run ends with status 1 after the load: what the load
// found is on standard error, and nothing depends on the device operations.

struct RecogniseCase {
    const char* Name;
    std::string Content;
    std::vector<std::string> Extra;
    const char* Summary;
};

void PrintTo(const RecogniseCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class Recognise : public ::testing::TestWithParam<RecogniseCase> {};

TEST_P(Recognise, TheFormatFromTheContentOrFromF) {
    const RecogniseCase& Case = GetParam();
    TempDir Dir;
    WriteFile(Dir / "input", Case.Content);
    std::vector<std::string> Args = {"-m", Dir / "input"};
    Args.insert(Args.end(), Case.Extra.begin(), Case.Extra.end());
    const ProgramRun Run = Dozid(Args, {{"BOARDSIM", "boards=none"}});
    EXPECT_EQ(Run.Status, 1) << Run.Err;
    EXPECT_EQ(Run.Out, "");
    const std::vector<std::string> Err = Lines(Run.Err);
    ASSERT_FALSE(Err.empty());
    EXPECT_EQ(Err[0], "Loaded '" + (Dir / "input") + "': " + Case.Summary);
    EXPECT_NE(Run.Err.find("Error programmer not found"), std::string::npos) << Run.Err;
}

INSTANTIATE_TEST_SUITE_P(
    DozidCli, Recognise,
    ::testing::Values(
        RecogniseCase{"IntelHex", ":0400000001020304F2\n:00000001FF\n", {}, "Intel HEX, 4 bytes"},
        RecogniseCase{"IntelHexAfterBlanks",
                      " \t\r\n\n:020010000102EB\r\n:00000001FF\r\n",
                      {},
                      "Intel HEX, 2 bytes"},
        RecogniseCase{
            "SRecord", "S0030000FC\nS1050010AABB85\nS9030000FC\n", {}, "S-record, 2 bytes"},
        RecogniseCase{"SRecordAfterBlankLines",
                      "\n \r\n\t\nS1050010AABB85\nS9030000FC\n",
                      {},
                      "S-record, 2 bytes"},
        RecogniseCase{"SNotFollowedByADigitIsRaw", "Sx1050010AABB85", {}, "raw, 15 bytes"},
        RecogniseCase{"ColonLaterIsRaw", "x:0400000001020304F2", {}, "raw, 20 bytes"},
        RecogniseCase{"TextWithoutALineEndIsRaw", "plain words", {}, "raw, 11 bytes"},
        RecogniseCase{
            "TextAndOneBinaryByteIsRaw", std::string("words\n\x01", 7), {}, "raw, 7 bytes"},
        RecogniseCase{"TextBannerBeforeCodeIsRaw",
                      std::string("(C) 1987\r\n\x1A\xC3\x00", 13),
                      {},
                      "raw, 13 bytes"},
        RecogniseCase{"BinaryIsRaw", std::string("\x00\x3A\x53\x31", 4), {}, "raw, 4 bytes"},
        RecogniseCase{"AfterAByteOrderMark",
                      "\xEF\xBB\xBF:0400000001020304F2\n:00000001FF\n",
                      {},
                      "Intel HEX, 4 bytes"},
        RecogniseCase{"InvalidFirstRecordIsRaw", ":0400000001020304F3", {}, "raw, 19 bytes"},
        RecogniseCase{"ColonFirstInBinaryIsRaw", std::string(":\x01\x02\n", 4), {}, "raw, 4 bytes"},
        RecogniseCase{"BlanksWithoutALineEndAreRaw", "  \t ", {}, "raw, 4 bytes"},
        RecogniseCase{"ForcedRawText", " \n ", {"-f", "raw"}, "raw, 3 bytes"},
        RecogniseCase{"ForcedRaw", ":0400000001020304F2\n", {"-f", "raw"}, "raw, 20 bytes"},
        RecogniseCase{"ForcedIntelHex",
                      "\n:0400000001020304F2\n:00000001FF\n",
                      {"-f", "ihex"},
                      "Intel HEX, 4 bytes"},
        RecogniseCase{"ForcedSRecord",
                      "\nS1050010AABB85\nS5030001FB\n",
                      {"--format=srec"},
                      "S-record, 2 bytes"},
        // Data beyond the part's 16 KiB, ignored with -s.
        RecogniseCase{"RecordsBeyondIgnored",
                      ":0100000011EE\n:02400000AABB59\n:00000001FF\n",
                      {"-s"},
                      "Intel HEX, 1 byte, 2 bytes above 3FFF ignored"},
        RecogniseCase{"RecordsAtAnOffset",
                      ":02C00000AABBD9\n:02BFFE0011220E\n:00000001FF\n",
                      {"--offset", "0xC000", "-s"},
                      "Intel HEX, 2 bytes from C000-FFFF, 2 bytes outside C000-FFFF ignored"},
        // An address is hex with or without 0x, as dozid prints addresses.
        RecogniseCase{"OffsetInHexWithoutPrefix",
                      "S1050010AABB85\nS9030000FC\n",
                      {"--offset", "10"},
                      "S-record, 2 bytes from 0010-400F"},
        RecogniseCase{"OffsetInHexWithoutPrefixAbove9",
                      "S1058000AABB15\nS9030000FC\n",
                      {"--offset", "8000"},
                      "S-record, 2 bytes from 8000-BFFF"},
        RecogniseCase{"OffsetInHexWithPrefix",
                      "S1058000AABB15\nS9030000FC\n",
                      {"--offset=0x8000"},
                      "S-record, 2 bytes from 8000-BFFF"},
        RecogniseCase{"RawBeyondIgnored",
                      std::string(PartSize + 100, 'x'),
                      {"--ignore-size"},
                      "raw, 16384 bytes, the rest of the file ignored"},
        RecogniseCase{"RawExactlyThePart", std::string(PartSize, 'x'), {}, "raw, 16384 bytes"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Standard input may be a pipe (copied aside to recognise the format) or a
// file.
TEST(DozidCli, StandardInputThroughAPipeAndFromAFile) {
    TempDir Dir;
    const std::string Hex = ":0400000001020304F2\n:00000001FF\n";
    const ProgramRun Piped = Dozid({"-m", "-"}, {{"BOARDSIM", "boards=none"}}, Hex);
    EXPECT_EQ(Piped.Status, 1);
    EXPECT_EQ(Lines(Piped.Err).at(0), "Loaded standard input: Intel HEX, 4 bytes");
    const ProgramRun Forced = Dozid({"-m", "-", "-f", "srec"}, {{"BOARDSIM", "boards=none"}},
                                    "S1050010AABB85\nS9030000FC\n");
    EXPECT_EQ(Lines(Forced.Err).at(0), "Loaded standard input: S-record, 2 bytes");

    WriteFile(Dir / "image.hex", Hex);
    const std::string Command = "BOARDSIM=boards=none " + Program + " -w - <" +
                                (Dir / "image.hex") + " >" + (Dir / "out") + " 2>" + (Dir / "err");
    EXPECT_EQ(Shell(Command), 1);
    EXPECT_EQ(ReadFile(Dir / "out"), "");
    EXPECT_EQ(Lines(ReadFile(Dir / "err")).at(0), "Loaded standard input: Intel HEX, 4 bytes");
}

// A read whose board is not found leaves the output file as it was; one
// that cannot even start leaves a missing output file missing.
TEST(DozidCli, NoBoardLeavesTheOutputFileAlone) {
    TempDir Dir;
    WriteFile(Dir / "kept.bin", "kept");
    for (const std::string& Output : {Dir / "kept.bin", Dir / "new.bin"}) {
        const ProgramRun Run = Dozid({"-r", Output}, {{"BOARDSIM", "boards=none"}});
        EXPECT_EQ(Run.Status, 1);
        EXPECT_EQ(Run.Out, "");
        EXPECT_NE(Run.Err.find("Error programmer not found"), std::string::npos) << Run.Err;
    }
    EXPECT_EQ(ReadFile(Dir / "kept.bin"), "kept");
    EXPECT_FALSE(Exists(Dir / "new.bin"));
}

TEST(DozidCli, WithoutAnOperationTheMenuShows) {
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{}, std::vector<std::string>{"--address-order", "unjumble"},
          std::vector<std::string>{"--settle", "20", "--shared"}}) {
        const ProgramRun Run = Dozid(Args, {{"BOARDSIM", ""}});
        EXPECT_EQ(Run.Status, 0);
        EXPECT_NE(Run.Out.find("Enter Option (0-9,E) ->"), std::string::npos) << Run.Out;
    }
}

// ---- Device operations on the simulated 27C128 ----------------------------------
// dozid-sim has an erased part in its socket; BOARDSIM puts other contents
// there (contents=FILE), and BOARDSIM_SAVE keeps what the part holds at the
// end of a run for the next one, as a part left in the socket.

class Operations : public ::testing::Test {
  protected:
    void SetUp() override {
        Image = RandomPart(12);
        WriteFile(Dir / "image.bin", Image);
        MakeFormats(Dir, Dir / "image.bin");
    }

    // A run on a part holding Contents ("" for the erased part); what it
    // holds at the end is in Dir/part.bin.
    // The board's log (every write of the data register: tens of
    // megabytes for a programmed part) is kept and checked unless Log is
    // false.
    ProgramRun Run(std::vector<std::string> Args, const std::string& Contents,
                   const std::string& Settings = "", const std::string& Input = "",
                   bool Log = true) {
        std::string Board = Settings;
        if (!Contents.empty()) {
            WriteFile(Dir / "before.bin", Contents);
            Board += " contents=" + (Dir / "before.bin");
        }
        std::remove((Dir / "board.log").c_str());
        std::remove((Dir / "part.bin").c_str());
        Env Environment = {{"BOARDSIM", Board + " log=data"}, {"BOARDSIM_SAVE", Dir / "part.bin"}};
        if (Log) Environment.emplace_back("BOARDSIM_LOG", Dir / "board.log");
        const ProgramRun Result = Dozid(std::move(Args), Environment, Input);
        // A refused run never reaches the board; every other one leaves it safe.
        if (Log) {
            const std::string Record = ReadFile(Dir / "board.log");
            if (Result.Status == 9) {
                EXPECT_EQ(Record, "");
            } else {
                ExpectBoardSafe(Record);
            }
        }
        return Result;
    }
    std::string Part() const { return ReadFile(Dir / "part.bin"); }

    TempDir Dir;
    std::string Image;
};

// -w of each format onto an erased part, then -r - from that part: the
// image comes back byte for byte, on standard output alone.
TEST_F(Operations, WriteEachFormatThenReadItBack) {
    for (const auto& [File, Kind] :
         {std::pair{"image.hex", "Intel HEX"}, std::pair{"image.s19", "S-record"},
          std::pair{"image.bin", "raw"}}) {
        SCOPED_TRACE(File);
        const ProgramRun Write =
            Run({"-w", Dir / File}, "", "", "", File == std::string("image.hex"));
        EXPECT_EQ(Write.Status, 0) << Write.Err;
        EXPECT_EQ(Write.Out, "");
        EXPECT_EQ(Lines(Write.Err).at(0),
                  "Loaded '" + (Dir / File) + "': " + Kind + ", 16384 bytes");
        const std::vector<std::string> Said = AfterSearch(Write.Err);
        ASSERT_EQ(Said.size(), 3U) << Write.Err;
        EXPECT_EQ(Said[0], "EPROM Programmed");
        EXPECT_EQ(Said[2], "Verify OK");
        const std::string Programmed = Part();
        EXPECT_EQ(Programmed, Image) << "the part holds the image at its own addresses";

        const ProgramRun Read = Run({"-r", "-"}, Programmed);
        EXPECT_EQ(Read.Status, 0) << Read.Err;
        EXPECT_EQ(Read.Out, Image);
        const std::vector<std::string> ReadSaid = AfterSearch(Read.Err);
        ASSERT_EQ(ReadSaid.size(), 5U) << Read.Err;
        EXPECT_EQ(ReadSaid[0], "EPROM Read");
        EXPECT_EQ(ReadSaid[2].rfind("CRC-32 ", 0), 0U);
        EXPECT_EQ(ReadSaid[3].rfind("SHA-1 ", 0), 0U);
        EXPECT_EQ(ReadSaid[4], "Saved standard output: raw, 16384 bytes");
    }
}

// Each operation's passing and failing case: its status, the device
// operation's first line, and nothing on standard output.
TEST_F(Operations, StatusAndFirstLineOfEachOutcome) {
    std::string Zeros(PartSize, '\0');
    std::string OneOff = Image;
    OneOff[0x1234] = static_cast<char>(OneOff[0x1234] ^ 0x10);
    // The first location the image programs (not 0xFF) never takes.
    const std::size_t Dead = Image.find_first_not_of('\xFF');
    char DeadAt[32];
    std::snprintf(DeadAt, sizeof DeadAt, "dead=%zX", Dead);
    char FailedAt[32];
    std::snprintf(FailedAt, sizeof FailedAt, "Program Failed At %04zX", Dead);
    const struct {
        std::vector<std::string> Args;
        std::string Contents;
        std::string Settings;
        int Status;
        std::string First;
    } Cases[] = {
        {{"-b"}, "", "", 0, "EPROM Blank"},
        {{"--blank-check"}, OneOff, "", 5, "EPROM Not Blank"},
        {{"-m", Dir / "image.hex"}, Image, "", 0, "Verify OK"},
        {{"--verify", Dir / "image.s19"}, OneOff, "", 8, "Verify Failed"},
        {{"-w", Dir / "image.bin"}, Zeros, "", 6, "EPROM Not Erased"},
        {{"-w", Dir / "image.hex"}, "", DeadAt, 7, FailedAt},
        {{"-r", "-"}, "", "overflow=16383", 4, "Error counter fail"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Args.at(0) + " " + Case.First);
        const ProgramRun Done = Run(Case.Args, Case.Contents, Case.Settings);
        EXPECT_EQ(Done.Status, Case.Status) << Done.Err;
        EXPECT_EQ(Done.Out, "");
        const std::vector<std::string> Said = AfterSearch(Done.Err);
        ASSERT_FALSE(Said.empty()) << Done.Err;
        EXPECT_EQ(Said[0], Case.First) << Done.Err;
        // A refused or failed programming is not followed by a verify.
        if (Case.Status == 6 || Case.Status == 7) {
            EXPECT_EQ(Done.Err.find("Verify"), std::string::npos) << Done.Err;
        }
    }
    // Refused before any programming voltage: the part is as it was.
    EXPECT_EQ(Run({"-w", Dir / "image.bin"}, Zeros).Status, 6);
    EXPECT_EQ(ReadFile(Dir / "board.log").find("vpp=12.5"), std::string::npos);
    EXPECT_EQ(Part(), Zeros);
}

TEST_F(Operations, ReadToAFileReplacesItWhole) {
    WriteFile(Dir / "out.bin", std::string(PartSize * 2, 'x'));
    const ProgramRun Read = Run({"--read", Dir / "out.bin"}, Image);
    EXPECT_EQ(Read.Status, 0) << Read.Err;
    EXPECT_EQ(Read.Out, "");
    EXPECT_EQ(ReadFile(Dir / "out.bin"), Image);
    const ProgramRun Fresh = Run({"-r", Dir / "new.bin"}, Image);
    EXPECT_EQ(Fresh.Status, 0) << Fresh.Err;
    EXPECT_EQ(ReadFile(Dir / "new.bin"), Image);
    EXPECT_EQ(Lines(Fresh.Err).back(), "Saved '" + (Dir / "new.bin") + "': raw, 16384 bytes");
}

// A file that cannot take the whole image (here a file size limit of 8 KiB):
// a write past the limit is an error like a full disk, status 9 with the
// message, not the end of the run by its signal; an existing file keeps what
// it held and no new one is left behind, half written.
TEST_F(Operations, ReadToAFileThatCannotTakeItLeavesNoHalfFile) {
    // A small file, and one of the part's size already past the limit (an
    // earlier image: the writes past 8 KiB fail, not the room for them).
    const std::string Old(4000, 'o');
    const std::string Earlier = NoiseImage(41, PartSize);
    WriteFile(Dir / "old.bin", Old);
    WriteFile(Dir / "earlier.bin", Earlier);
    ASSERT_EQ(chmod((Dir / "earlier.bin").c_str(), 0640), 0);
    for (const char* File : {"old.bin", "earlier.bin", "new.bin"}) {
        SCOPED_TRACE(File);
        const int Status = Shell("ulimit -f 8; exec " + Program + " -r " + (Dir / File) + " 2>" +
                                 (Dir / "err.txt"));
        EXPECT_EQ(Status, 9);
        const std::string Err = ReadFile(Dir / "err.txt");
        EXPECT_NE(Err.find("EPROM Read"), std::string::npos) << Err;
        EXPECT_NE(Err.find("cannot write '" + (Dir / File) + "': File too large"),
                  std::string::npos)
            << Err;
    }
    EXPECT_TRUE(ReadFile(Dir / "old.bin") == Old) << "the old file was cut or overwritten";
    EXPECT_TRUE(ReadFile(Dir / "earlier.bin") == Earlier) << "the old file was overwritten";
    EXPECT_FALSE(Exists(Dir / "new.bin"));
    // Nothing left beside them; a read that succeeds keeps the file's mode.
    EXPECT_EQ(Shell("test -z \"$(ls -A " + Dir.Path() + " | grep '^[.]')\""), 0)
        << Shell("ls -A " + Dir.Path() + " >&2");
    const ProgramRun Whole = Run({"-r", Dir / "earlier.bin"}, Image);
    EXPECT_EQ(Whole.Status, 0) << Whole.Err;
    EXPECT_EQ(ReadFile(Dir / "earlier.bin"), Image);
    struct stat Status {};
    ASSERT_EQ(stat((Dir / "earlier.bin").c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & 07777, 0640U);

    // The menu's save (option 9) the same, with its own messages: the
    // buffer (FF after the start) never reaches the file cut short.
    const auto Menu = [&](const std::string& Limit) {
        return Shell("printf '9%s\\nE' '" + (Dir / "earlier.bin") + "' | (" + Limit + "exec " +
                     Program + ") >" + (Dir / "menu.txt") + " 2>&1");
    };
    EXPECT_EQ(Menu("ulimit -f 8; "), 0);
    EXPECT_NE(ReadFile(Dir / "menu.txt").find("Error Writing File"), std::string::npos)
        << ReadFile(Dir / "menu.txt");
    EXPECT_TRUE(ReadFile(Dir / "earlier.bin") == Image) << "the old file was overwritten";
    EXPECT_EQ(Menu(""), 0);
    EXPECT_NE(ReadFile(Dir / "menu.txt").find("File Written"), std::string::npos)
        << ReadFile(Dir / "menu.txt");
    EXPECT_TRUE(ReadFile(Dir / "earlier.bin") == std::string(PartSize, '\xFF'));
    ASSERT_EQ(stat((Dir / "earlier.bin").c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & 07777, 0640U);
    EXPECT_EQ(Shell("test -z \"$(ls -A " + Dir.Path() + " | grep '^[.]')\""), 0);
}

// -r into a symbolic link that points at nothing is refused before the part
// is read; the link stays as it was and nothing is made where it points.
TEST_F(Operations, ReadIntoALinkToNothingIsRefusedFirst) {
    ASSERT_EQ(symlink((Dir / "missing.bin").c_str(), (Dir / "link.bin").c_str()), 0);
    const ProgramRun Read = Run({"-r", Dir / "link.bin"}, Image);
    EXPECT_EQ(Read.Status, 9);
    EXPECT_NE(Read.Err.find("a symbolic link to a file that does not exist"), std::string::npos)
        << Read.Err;
    EXPECT_EQ(Read.Err.find("EPROM Read"), std::string::npos) << "the part was read first";
    EXPECT_FALSE(Exists(Dir / "missing.bin"));
    char Target[256] = {};
    EXPECT_GT(readlink((Dir / "link.bin").c_str(), Target, sizeof Target - 1), 0);
}

// A pipe on standard input is copied to a temporary file, at most 4 MiB of
// it: an endless one is refused (status 9) once past that, without filling
// the disk; a folder for the copy that cannot be used is named as such.
TEST_F(Operations, StandardInputThatNeverEndsOrNowhereToKeepIt) {
    const int Endless =
        Shell("yes | " + Program + " -m - 2>" + (Dir / "err.txt") + "; test $? -eq 9");
    EXPECT_EQ(Endless, 0);
    EXPECT_NE(ReadFile(Dir / "err.txt").find("standard input gives more than 4 MiB"),
              std::string::npos)
        << ReadFile(Dir / "err.txt");
    const ProgramRun NoFolder =
        Dozid({"-m", "-"}, {{"TMPDIR", Dir / "nowhere"}}, ReadFile(Dir / "image.hex"));
    EXPECT_EQ(NoFolder.Status, 9);
    EXPECT_NE(NoFolder.Err.find("in the temporary folder '" + (Dir / "nowhere") +
                                "' (TMPDIR): No such file or directory"),
              std::string::npos)
        << NoFolder.Err;
}

// An input of one endless line (/dev/zero) read as records ends at once,
// at the longest record's length, with status 9.
TEST_F(Operations, AnEndlessLineIsRefusedAtOnce) {
    for (const char* Format : {"ihex", "srec"}) {
        SCOPED_TRACE(Format);
        ProgramSetup Setup;
        Setup.Args = {"-w", "/dev/zero", "-f", Format};
        Setup.InputFromNull = true;
        Setup.TimeoutMs = 10000;
        const ProgramRun Zero = RunProgram(Program, Setup);
        EXPECT_EQ(Zero.Status, 9) << Zero.Err;
        EXPECT_NE(Zero.Err.find("line 1: longer than any record"), std::string::npos) << Zero.Err;
    }
}

// A ROM linked where it sits in its computer (srec_cat ... -offset 0xC000):
// without --offset the refusal names the data's span and the offset that
// places it, -s or not; with it the part is programmed, and -r with the
// same offset writes records that srec_cat and objcopy take back to the
// image, S1, S2 or S3 as the name says.
TEST_F(Operations, AFileLinkedAtAnOffset) {
    const std::string Linked = Dir / "c000.hex";
    ASSERT_EQ(Shell("srec_cat " + (Dir / "image.bin") + " -binary -offset 0xC000 -o " + Linked +
                    " -intel"),
              0);
    for (const std::vector<std::string>& Extra :
         {std::vector<std::string>{}, std::vector<std::string>{"-s"}}) {
        std::vector<std::string> Args = {"-w", Linked};
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        const ProgramRun Refused = Run(Args, "");
        EXPECT_EQ(Refused.Status, 9);
        EXPECT_EQ(Refused.Err, "dozid-sim: '" + Linked +
                                   "' has all its data (16384 bytes at C000-FFFF) outside the "
                                   "27C128's 16 KiB at 0000-3FFF, the part assumed without -p: "
                                   "--offset 0xC000 places it all in the 27C128; -p names the "
                                   "part in the socket ('dozid-sim -l' lists them)\n");
    }
    const ProgramRun Write = Run({"-w", Linked, "--offset", "0xC000"}, "", "", "", false);
    EXPECT_EQ(Write.Status, 0) << Write.Err;
    EXPECT_EQ(Lines(Write.Err).at(0),
              "Loaded '" + Linked + "': Intel HEX, 16384 bytes from C000-FFFF");
    ASSERT_EQ(Part(), Image);
    const struct {
        const char* Name;
        const char* Back; // the oracle's command, from the file to back.bin
        const char* DataRecord;
    } Outputs[] = {
        {"back.hex", "objcopy -I ihex -O binary back.hex back.bin", ":10C00000"},
        {"back.s19", "srec_cat back.s19 -motorola -offset -0xC000 -o back.bin -binary", "S113C000"},
        {"back.s28", "srec_cat back.s28 -motorola -offset -0xC000 -o back.bin -binary",
         "S21400C000"},
        {"back.s37", "srec_cat back.s37 -motorola -offset -0xC000 -o back.bin -binary",
         "S3150000C000"},
    };
    for (const auto& Output : Outputs) {
        SCOPED_TRACE(Output.Name);
        const ProgramRun Read = Run({"-r", Dir / Output.Name, "--offset=C000"}, Image);
        EXPECT_EQ(Read.Status, 0) << Read.Err;
        EXPECT_NE(Read.Err.find("16384 bytes of the part at C000-FFFF"), std::string::npos)
            << Read.Err;
        EXPECT_NE(("\n" + ReadFile(Dir / Output.Name)).find("\n" + std::string(Output.DataRecord)),
                  std::string::npos);
        std::remove((Dir / "back.bin").c_str());
        ASSERT_EQ(Shell("cd " + Dir.Path() + " && " + Output.Back), 0) << Output.Back;
        EXPECT_TRUE(ReadFile(Dir / "back.bin") == Image);
    }
}

// -m --strict on a file linked at an offset: a pass says both checks
// passed; a location that fails at VCC 6 V alone is listed with the file's
// address beside the part's, and the listing calls the image the file.
TEST_F(Operations, AStrictCompareAtAnOffsetSaysBothChecksAndTheFilesAddresses) {
    const std::string Linked = Dir / "c000.hex";
    ASSERT_EQ(Shell("srec_cat " + (Dir / "image.bin") + " -binary -offset 0xC000 -o " + Linked +
                    " -intel"),
              0);
    const std::vector<std::string> Args = {"-m", Linked, "--offset", "0xC000", "--strict"};
    const ProgramRun Passed = Run(Args, Image);
    EXPECT_EQ(Passed.Status, 0) << Passed.Err;
    EXPECT_NE(Passed.Err.find("Verify OK\nBoth checks passed: at VCC 6 V and at VCC 5 V\n"),
              std::string::npos)
        << Passed.Err;
    // Every bit of 0123 reads 1 at 6 V.
    ASSERT_NE(Image[0x0123], '\xFF');
    const ProgramRun Failed = Run(Args, Image, "fade6=0123:FF");
    EXPECT_EQ(Failed.Status, 8) << Failed.Err;
    char Row[32];
    std::snprintf(Row, sizeof Row, "\n0123 C123 %02X FF\n",
                  static_cast<unsigned>(static_cast<unsigned char>(Image[0x0123])));
    const std::string Expected = "Verify Failed at VCC 6 V\n1 byte differs at VCC 6 V (a read at "
                                 "5 V may still pass); address, file address, file, part:";
    EXPECT_NE(Failed.Err.find(Expected + Row), std::string::npos) << Failed.Err;
    EXPECT_NE(Failed.Err.find("1 byte differs in 1 address range: 0123\n"), std::string::npos)
        << Failed.Err;
    EXPECT_EQ(Failed.Err.find("buffer"), std::string::npos) << Failed.Err;
}

// One location: singular words.
TEST_F(Operations, OneByteSaysByte) {
    std::string One(PartSize, '\xFF');
    One[5] = '\0';
    const ProgramRun Blank = Run({"-b"}, One);
    EXPECT_EQ(Blank.Status, 5);
    EXPECT_NE(Blank.Err.find("1 byte is not FF; the first at 0005 holds 00"), std::string::npos)
        << Blank.Err;
    WriteFile(Dir / "one.bin", One);
    const ProgramRun Write = Run({"-w", Dir / "one.bin"}, "");
    EXPECT_EQ(Write.Status, 0);
    EXPECT_NE(Write.Err.find("1 byte programmed, "), std::string::npos) << Write.Err;
    const ProgramRun Verify = Run({"-m", Dir / "one.bin"}, "");
    EXPECT_NE(Verify.Err.find("1 byte differs; "), std::string::npos) << Verify.Err;
}

// FILE '-' on the way in: a pipe of each format, recognised, and programmed.
TEST_F(Operations, StandardInputOfEachFormat) {
    for (const char* File : {"image.hex", "image.s19", "image.bin"}) {
        SCOPED_TRACE(File);
        const ProgramRun Write = Run({"-w", "-"}, "", "", ReadFile(Dir / File), false);
        EXPECT_EQ(Write.Status, 0) << Write.Err;
        EXPECT_EQ(Part(), Image);
        const ProgramRun Verify = Run({"-m", "-"}, Image, "", ReadFile(Dir / File));
        EXPECT_EQ(Verify.Status, 0) << Verify.Err;
    }
}

// Data beyond the part: refused without -s before the board is touched;
// with -s the first 16 KiB are programmed.
TEST_F(Operations, IgnoreSizeProgramsTheFirst16KiB) {
    WriteFile(Dir / "long.bin", Image + "more");
    EXPECT_EQ(Run({"-w", Dir / "long.bin"}, "").Status, 9);
    const ProgramRun Write = Run({"-w", Dir / "long.bin", "-s"}, "", "", "", false);
    EXPECT_EQ(Write.Status, 0) << Write.Err;
    EXPECT_EQ(Part(), Image);
}

// A board whose address counter reaches the part in the other order: with
// --address-order unjumble, what dozid programs lands at the part's own
// addresses and reads back equal; without, verify sees the other order.
TEST_F(Operations, AddressOrderUnjumbleOnABoardWiredThatWay) {
    const ProgramRun Write = Run({"-w", Dir / "image.hex", "--address-order", "unjumble"}, "",
                                 "order=reversed", "", false);
    EXPECT_EQ(Write.Status, 0) << Write.Err;
    const std::string Programmed = Part();
    EXPECT_EQ(Programmed, Image);
    const ProgramRun Read =
        Run({"-r", "-", "--address-order=unjumble"}, Programmed, "order=reversed");
    EXPECT_EQ(Read.Status, 0) << Read.Err;
    EXPECT_EQ(Read.Out, Image);
    const ProgramRun Assumed = Run({"-m", Dir / "image.bin"}, Programmed, "order=reversed");
    EXPECT_EQ(Assumed.Status, 8);
    // The diagnosis names the option that reads the part right.
    EXPECT_NE(Assumed.Err.find("--address-order unjumble reads the part in that order"),
              std::string::npos)
        << Assumed.Err;
    const ProgramRun Jumbled = Run({"-r", "-"}, Programmed, "order=reversed");
    EXPECT_EQ(Jumbled.Status, 0);
    EXPECT_EQ(Jumbled.Out.size(), PartSize);
    EXPECT_NE(Jumbled.Out, Image);
}

// A break in the middle of programming: status 128 + the signal, the board
// safe, nothing on standard output, no verify, and the part half programmed.
TEST_F(Operations, ABreakWhileProgrammingLeavesTheBoardSafe) {
    for (const auto& [Break, Status] :
         {std::pair{"break=2@550000", 130}, std::pair{"break=15@800000", 143}}) {
        SCOPED_TRACE(Break);
        const ProgramRun Write = Run({"-w", Dir / "image.hex"}, "", Break);
        EXPECT_EQ(Write.Status, Status) << Write.Err;
        EXPECT_EQ(Write.Out, "");
        EXPECT_EQ(Write.Err.find("Verify"), std::string::npos) << Write.Err;
        const std::string Half = Part();
        EXPECT_NE(Half, std::string(PartSize, '\xFF'));
        EXPECT_NE(Half, Image);
        // The last line, once the board is safe: how many of the image's
        // locations the part holds.
        std::size_t Holds = 0;
        std::size_t Total = 0;
        for (std::size_t At = 0; At < PartSize; ++At) {
            if (Image[At] == '\xFF') continue;
            ++Total;
            Holds += Half[At] == Image[At];
        }
        const std::vector<std::string> Said = Lines(Write.Err);
        ASSERT_FALSE(Said.empty());
        const std::string Counts = ": the part is partly programmed (" + std::to_string(Holds) +
                                   " of " + std::to_string(Total) +
                                   " locations); the board is safe";
        EXPECT_EQ(Said.back().rfind("Interrupted at ", 0), 0U) << Write.Err;
        EXPECT_EQ(Said.back().substr(Said.back().find(':')), Counts) << Write.Err;
    }
    // A read or a blank check changes nothing, and says so; -r makes no file.
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"-r", Dir / "out.hex"}, std::vector<std::string>{"-b"},
          std::vector<std::string>{"-m", Dir / "image.bin"}}) {
        SCOPED_TRACE(Args[0]);
        const ProgramRun Stopped = Run(Args, Image, "break=2@300000");
        EXPECT_EQ(Stopped.Status, 130) << Stopped.Err;
        EXPECT_EQ(Lines(Stopped.Err).back(), "Interrupted: nothing was changed; the board is safe");
        EXPECT_EQ(Part(), Image);
    }
    EXPECT_FALSE(Exists(Dir / "out.hex"));
}

// Closed standard streams: without standard error the messages go nowhere,
// never into the data; without standard output -r - is refused.
TEST_F(Operations, ClosedStandardStreams) {
    WriteFile(Dir / "before.bin", Image);
    const std::string Board = "BOARDSIM=contents=" + (Dir / "before.bin") + " ";
    EXPECT_EQ(Shell(Board + Program + " -r - 2>&- >" + (Dir / "out.bin")), 0);
    EXPECT_EQ(ReadFile(Dir / "out.bin"), Image);
    EXPECT_EQ(Shell(Board + Program + " -r - >&- 2>" + (Dir / "err.txt")), 9);
    EXPECT_NE(ReadFile(Dir / "err.txt").find("cannot write standard output"), std::string::npos);
    // Without standard input there is no file to load (not an empty one, which
    // an erased part would match), and the board is left alone.
    for (const char* Operation : {" -m - ", " -w - "}) {
        SCOPED_TRACE(Operation);
        EXPECT_EQ(Shell("BOARDSIM_LOG=" + (Dir / "board.log") + " " + Program + Operation +
                        "<&- 2>" + (Dir / "err.txt")),
                  9);
        EXPECT_NE(ReadFile(Dir / "err.txt").find("cannot read standard input"), std::string::npos)
            << ReadFile(Dir / "err.txt");
        EXPECT_EQ(ReadFile(Dir / "board.log"), "");
    }
}

// On a terminal, with standard output to a file: the file gets the image
// alone, the terminal every message.
TEST_F(Operations, OnATerminalDataGoesToStandardOutputOnly) {
    WriteFile(Dir / "before.bin", Image);
    PtyProgram Dozid(Program, {{"BOARDSIM", "contents=" + (Dir / "before.bin")}}, Dir / "out.bin",
                     {"-r", "-"});
    EXPECT_EQ(Dozid.Wait(), 0);
    EXPECT_EQ(ReadFile(Dir / "out.bin"), Image);
    EXPECT_NE(Dozid.Output().find("EPROM Read"), std::string::npos) << Dozid.Output();
    EXPECT_NE(Dozid.Output().find("Saved standard output: raw, 16384 bytes"), std::string::npos);
    EXPECT_LT(Dozid.Output().size(), 1000U) << "no data on the terminal";
}

// The progress line of a programming run shows on the terminal, never on
// standard output. (Waits at 2% of their pace make the run last about two
// seconds, long enough for the line, which updates a few times a second.)
TEST_F(Operations, TheProgressLineGoesToTheTerminal) {
    PtyProgram Dozid(Program, {{"BOARDSIM", "pace=2"}}, Dir / "out.txt", {"-w", Dir / "image.hex"});
    EXPECT_EQ(Dozid.Wait(60000), 0);
    EXPECT_NE(Dozid.Output().find("\rProgramming "), std::string::npos) << Dozid.Output();
    EXPECT_NE(Dozid.Output().find("Verify OK"), std::string::npos) << Dozid.Output();
    EXPECT_EQ(ReadFile(Dir / "out.txt"), "");
}

} // namespace

namespace {

// ---- Strict loads: files made by srec_cat and objcopy ------------------------------

struct StrictCase {
    const char* Name;
    // Shell command making "file" from "small.bin" (258 bytes) in the
    // scratch directory.
    std::string Make;
    std::vector<std::string> Extra; // after -w file
    int Status;
    const char* Said;         // in standard error
    std::int32_t At = -1;     // where small.bin lands in the part (status 0)
    std::size_t Stored = 258; // how many of its bytes
    const char* Before = "";  // what the part holds just before them
};

void PrintTo(const StrictCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class Strict : public ::testing::TestWithParam<StrictCase> {};

// Each file is written with -w to an erased part: what the part holds
// afterwards is small.bin where the file places it, or, for a refused file,
// nothing at all.
TEST_P(Strict, WriteOfEachFileMadeByTheTools) {
    const StrictCase& Case = GetParam();
    TempDir Dir;
    std::mt19937 Random(258);
    std::string Small(258, '\0');
    for (char& Byte : Small) Byte = static_cast<char>(Random() & 0x7F); // never FF
    WriteFile(Dir / "small.bin", Small);
    ASSERT_EQ(Shell("cd " + Dir.Path() + " && " + Case.Make + " 2>&1"), 0) << Case.Make;
    std::vector<std::string> Args = {"-w", Dir / "file"};
    Args.insert(Args.end(), Case.Extra.begin(), Case.Extra.end());
    const ProgramRun Run =
        Dozid(Args, {{"BOARDSIM_PART", Dir / "part.bin"}, {"BOARDSIM_LOG", Dir / "board.log"}});
    EXPECT_EQ(Run.Status, Case.Status) << Run.Err;
    EXPECT_NE(Run.Err.find(Case.Said), std::string::npos) << Run.Err;
    EXPECT_EQ(Run.Out, "");
    if (Case.Status != 0) {
        EXPECT_EQ(ReadFile(Dir / "board.log"), "") << "the board was touched";
        EXPECT_FALSE(Exists(Dir / "part.bin"));
        return;
    }
    std::string Expected(PartSize, '\xFF');
    Expected.replace(static_cast<std::size_t>(Case.At), Case.Stored, Small.substr(0, Case.Stored));
    const std::string Before = Case.Before;
    Expected.replace(static_cast<std::size_t>(Case.At) - Before.size(), Before.size(), Before);
    EXPECT_TRUE(ReadFile(Dir / "part.bin") == Expected);
}

const std::string Cat = "srec_cat small.bin -binary ";

INSTANTIATE_TEST_SUITE_P(
    DozidCli, Strict,
    ::testing::Values(
        // Intel HEX with type 04 (srec_cat's default) and type 02 records.
        StrictCase{
            "HexOffset1000", Cat + "-offset 0x1000 -o file -intel", {}, 0, "258 bytes", 0x1000},
        StrictCase{"HexOffset10000",
                   Cat + "-offset 0x10000 -o file -intel",
                   {},
                   9,
                   "has all its data (258 bytes at 10000-10101) outside the 27C128's 16 KiB at "
                   "0000-3FFF, the part assumed without -p: --offset 0x10000 places it all in "
                   "the 27C128; -p names"},
        StrictCase{"HexOffset10000IgnoredStoresNothing",
                   Cat + "-offset 0x10000 -o file -intel",
                   {"-s"},
                   9,
                   "has all its data (258 bytes at 10000-10101) outside the 27C128's"},
        StrictCase{"HexOffset10000PlacedByTheOffset",
                   Cat + "-offset 0x10000 -o file -intel",
                   {"--offset", "0x10000"},
                   0,
                   "Intel HEX, 258 bytes from 10000-13FFF",
                   0},
        StrictCase{"HexSegment",
                   Cat + "-offset 0x2345 -o file -intel -address-length=3",
                   {},
                   0,
                   "258 bytes",
                   0x2345},
        StrictCase{"HexAcrossTheTop",
                   Cat + "-offset 0x3F80 -o file -intel",
                   {},
                   9,
                   "(130 bytes above 3FFF)"},
        StrictCase{"HexAcrossTheTopIgnored",
                   Cat + "-offset 0x3F80 -o file -intel",
                   {"-s"},
                   0,
                   "128 bytes, 130 bytes above 3FFF ignored",
                   0x3F80,
                   128},
        StrictCase{"ObjcopyHex",
                   "objcopy -I binary -O ihex --change-addresses 0x0100 small.bin file",
                   {},
                   0,
                   "Intel HEX, 258 bytes",
                   0x100},
        StrictCase{"ObjcopyHexSegmentAbove",
                   "objcopy -I binary -O ihex --change-addresses 0x12000 small.bin file",
                   {},
                   9,
                   "all its data (258 bytes at 12000-12101) outside the 27C128's 16 KiB at "
                   "0000-3FFF, the part assumed without -p: --offset 0x10000 places it all"},
        StrictCase{"HexDosLineEnds",
                   Cat + "-offset 0x40 -o file -intel && unix2dos -q file",
                   {},
                   0,
                   "Intel HEX, 258 bytes",
                   0x40},
        StrictCase{"HexAfterAByteOrderMark",
                   "printf '\\357\\273\\277' > file && " + Cat + "-offset 0x40 -o - -intel >> file",
                   {},
                   0,
                   "Intel HEX, 258 bytes",
                   0x40},
        StrictCase{"HexBadChecksum",
                   Cat + "-o file -intel && sed -i '3s/..$/00/' file",
                   {},
                   9,
                   "line 3: bad checksum"},
        StrictCase{"HexUnknownType",
                   Cat + "-o file -intel && sed -i '$i :0000000AF6' file",
                   {},
                   9,
                   "unknown record type 0A"},
        StrictCase{"HexJunkLine",
                   Cat + "-o file -intel && sed -i '4i junk' file",
                   {},
                   9,
                   "line 4: not an Intel HEX record"},
        // A byte given twice: again the same is one byte, another value is
        // no image at all (srec_cat refuses it too).
        StrictCase{"HexOverlapSameBytes",
                   Cat + "-o file -intel && head -n -1 file > again && sed -n 2p file >> again && "
                         "tail -n 1 file >> again && mv again file",
                   {},
                   0,
                   "Intel HEX, 258 bytes",
                   0},
        StrictCase{"HexOverlapOtherByte",
                   Cat + "-o file -intel && sed -i '$i :01000000807F' file",
                   {},
                   9,
                   "line 11: a second, different byte for address 0000 ("},
        // S-records: S1, S2 and S3, with and without the S5 count.
        StrictCase{"S1",
                   Cat + "-offset 0x0800 -o file -motorola -address-length=2",
                   {},
                   0,
                   "S-record, 258 bytes",
                   0x800},
        StrictCase{"S2",
                   Cat + "-offset 0x1000 -o file -motorola -address-length=3",
                   {},
                   0,
                   "S-record, 258 bytes",
                   0x1000},
        StrictCase{"S3",
                   Cat + "-offset 0x1000 -o file -motorola -address-length=4",
                   {},
                   0,
                   "S-record, 258 bytes",
                   0x1000},
        StrictCase{"S3Above",
                   Cat + "-offset 0x20000 -o file -motorola -address-length=4",
                   {},
                   9,
                   "--offset 0x20000 places it"},
        StrictCase{"ObjcopySRecords",
                   "objcopy -I binary -O srec --change-addresses 0x0200 small.bin file",
                   {},
                   0,
                   "S-record, 258 bytes",
                   0x200},
        StrictCase{"SBadChecksum",
                   Cat + "-o file -motorola && sed -i '2s/..$/00/' file",
                   {},
                   9,
                   "line 2: bad checksum"},
        StrictCase{"SWrongCount",
                   Cat + "-o file -motorola && sed -i 's/^S5030009F3$/S5030005F7/' file",
                   {},
                   9,
                   "the record count says 5 data records"},
        // Files cut short at a line end: no end record (nor, for srec_cat's
        // S-records, the count it closes them with).
        StrictCase{"HexCutShort",
                   Cat + "-o file -intel && sed -i '$d' file",
                   {},
                   9,
                   "the file ends without its end record (:00000001FF); was it cut short?"},
        StrictCase{"SCutShort",
                   Cat + "-o file -motorola && sed -i '$d' file",
                   {},
                   9,
                   "the file ends without a count (S5, S6) or end record (S7, S8, S9)"},
        // Forced formats that fit no line, and raw files that look like text.
        StrictCase{"ForcedIhexOnRaw",
                   "cp small.bin file",
                   {"-f", "ihex"},
                   9,
                   "is not a valid Intel HEX file: line 1"},
        StrictCase{"ForcedSrecOnHex",
                   Cat + "-o file -intel",
                   {"-f", "srec"},
                   9,
                   "is not a valid S-record file: line 1: not an S-record"},
        StrictCase{"RawStartingWithAColon",
                   "printf ':' > file && cat small.bin >> file",
                   {},
                   0,
                   "raw, 259 bytes",
                   1,
                   258,
                   ":"},
        StrictCase{"Empty", ": > file", {}, 9, "holds no data for the part (raw)"},
        StrictCase{"EmptyHexFile",
                   "printf ':00000001FF\\n' > file",
                   {},
                   9,
                   "holds no data for the part (Intel HEX)"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A file named as Intel HEX or S-records whose first line is no valid
// record (a damaged address record, a comment) is refused, not programmed
// as raw text; -f raw still takes it as raw, and any other name stays raw.
// A name that says records holds the file to that format, line by line; a
// file taken as raw that is text is refused, saying what it looks like,
// unless -f raw says it is raw.
TEST(DozidCli, ANameHoldsAFileToItsFormatAndTextIsNoRawImage) {
    TempDir Dir;
    ASSERT_EQ(Shell("cd " + Dir.Path() +
                    " && head -c 64 /dev/urandom > small.bin && srec_cat small.bin -binary -o "
                    "good.hex -intel && sed '1s/FA$/FB/' good.hex > damaged.hex && "
                    "(echo '; firmware 1.2' && cat good.hex) > comment.ihx && "
                    "srec_cat small.bin -binary -o good.s19 -motorola && "
                    "sed '1s/^S0/S0 /' good.s19 > damaged.s19 && cp damaged.hex damaged.txt && "
                    "srec_cat small.bin -binary -o good.s37 -motorola -address-length=4 && "
                    "sed '2s/^S3/Sx/' good.s37 > damaged.s37 && "
                    "cp damaged.s19 damaged.dat && cp good.s37 good.sx && cp good.hex good.h86 && "
                    "cp good.hex good.MCS && "
                    "printf '0000  3E 01     LD A,1\\n0002  C3 00 00  JP 0\\n0005  00 NOP\\n' "
                    "> prog.lst && cp " DOZID_SOURCE_DIR "/LICENSE license"),
              0);
    const std::string Raw = "is text, not a raw image: ";
    const struct {
        const char* File;
        std::vector<std::string> Extra;
        int Status;
        std::string Said;
    } Cases[] = {
        {"damaged.hex", {}, 9, "not a valid Intel HEX file: line 1: bad checksum"},
        {"comment.ihx", {}, 9, "not a valid Intel HEX file: line 1: not an Intel HEX record"},
        {"damaged.s19", {}, 9, "not a valid S-record file: line 1: not an S-record"},
        {"damaged.s37", {}, 9, "not a valid S-record file: line 2: not an S-record"},
        {"good.s37", {}, 1, "Loaded '" + (Dir / "good.s37") + "': S-record, 64 bytes"},
        {"good.sx", {}, 1, "Loaded '" + (Dir / "good.sx") + "': S-record, 64 bytes"},
        {"good.h86", {}, 1, "Loaded '" + (Dir / "good.h86") + "': Intel HEX, 64 bytes"},
        {"good.MCS", {}, 1, "Loaded '" + (Dir / "good.MCS") + "': Intel HEX, 64 bytes"},
        {"damaged.hex", {"-f", "raw"}, 1, "Loaded '" + (Dir / "damaged.hex") + "': raw, "},
        {"damaged.txt",
         {},
         9,
         Raw + "it looks like Intel HEX records whose first line is damaged (the first valid "
               "record is line 2); -f ihex says what is wrong with it; -f raw programs"},
        {"damaged.dat",
         {},
         9,
         Raw + "it looks like S-records whose first line is damaged (the first valid record is "
               "line 2); -f srec"},
        {"prog.lst", {}, 9, Raw + "it looks like an assembler's listing (line 1)"},
        {"license", {}, 9, Raw + "it looks like a text file; -f raw programs its characters"},
        {"license", {"-f", "bin"}, 1, "Loaded '" + (Dir / "license") + "': raw, "},
        {"damaged.txt", {"--format=binary"}, 1, "Loaded '" + (Dir / "damaged.txt") + "': raw, "},
        {"damaged.hex", {"-f", "intel"}, 9, "line 1: bad checksum"},
        {"good.s37", {"-f", "s19"}, 1, "S-record, 64 bytes"},
        {"good.s37", {"-f", "motorola"}, 1, "S-record, 64 bytes"},
        {"good.hex", {"-f", "mot"}, 9, "not a valid S-record file: line 1: not an S-record"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.File) + (C.Extra.empty() ? "" : " " + C.Extra[0]));
        std::vector<std::string> Args = {"-w", Dir / C.File};
        Args.insert(Args.end(), C.Extra.begin(), C.Extra.end());
        const ProgramRun Run = Dozid(Args, {{"BOARDSIM", "boards=none"}});
        EXPECT_EQ(Run.Status, C.Status) << Run.Err;
        EXPECT_NE(Run.Err.find(C.Said), std::string::npos) << Run.Err;
        // A file refused for what it is gets no hint to ignore its size.
        if (C.Status == 9) {
            EXPECT_EQ(Run.Err.find("-s "), std::string::npos) << Run.Err;
            EXPECT_EQ(Lines(Run.Err).size(), 1U) << Run.Err;
        }
    }
    // Standard input is no name: its text is refused the same way.
    const ProgramRun Piped = Dozid({"-w", "-"}, {}, ReadFile(Dir / "license"));
    EXPECT_EQ(Piped.Status, 9);
    EXPECT_NE(Piped.Err.find("standard input " + Raw), std::string::npos) << Piped.Err;
    // -m programs nothing, and says so.
    const ProgramRun Compared = Dozid({"-m", Dir / "license"}, {{"BOARDSIM", "boards=none"}});
    EXPECT_EQ(Compared.Status, 9);
    EXPECT_NE(Compared.Err.find("; -f raw compares the part with its characters as they are\n"),
              std::string::npos)
        << Compared.Err;
    EXPECT_EQ(Compared.Err.find("programs"), std::string::npos) << Compared.Err;
}

// ---- Reads in the formats people share -----------------------------------------

// A part read to Intel HEX and to S-records, by name and by -f, converted
// back to binary by srec_cat and by objcopy: the part's bytes each time.
TEST(DozidCli, ReadsInEachFormatRoundTripThroughTheTools) {
    TempDir Dir;
    const std::string Image = NoiseImage(16, PartSize);
    WriteFile(Dir / "part.bin", Image);
    const Env Board = {{"BOARDSIM_PART", Dir / "part.bin"}};
    const struct {
        std::vector<std::string> Args;
        const char* File;
        const char* Srec; // srec_cat's name of the format
        const char* Bfd;  // objcopy's
    } Cases[] = {
        {{"-r", Dir / "out.hex"}, "out.hex", "-intel", "ihex"},
        {{"-r", Dir / "out.IHX"}, "out.IHX", "-intel", "ihex"},
        {{"-r", Dir / "out.s19"}, "out.s19", "-motorola", "srec"},
        {{"-r", Dir / "out.mot"}, "out.mot", "-motorola", "srec"},
        {{"-r", Dir / "out.txt", "-f", "srec"}, "out.txt", "-motorola", "srec"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const ProgramRun Read = Dozid(C.Args, Board);
        EXPECT_EQ(Read.Status, 0) << Read.Err;
        const std::string Text = ReadFile(Dir / C.File);
        EXPECT_EQ(Text.find('\r'), std::string::npos) << "LF line ends";
        const std::string In = Dir / C.File;
        ASSERT_EQ(Shell(std::string("srec_cat ") + In + " " + C.Srec + " -o " + (Dir / "a.bin") +
                        " -binary"),
                  0);
        ASSERT_EQ(
            Shell(std::string("objcopy -I ") + C.Bfd + " -O binary " + In + " " + (Dir / "b.bin")),
            0);
        EXPECT_TRUE(ReadFile(Dir / "a.bin") == Image);
        EXPECT_TRUE(ReadFile(Dir / "b.bin") == Image);
    }
    // The shapes: 16 data bytes a record, no address record, the end records.
    const std::string Hex = ReadFile(Dir / "out.hex");
    EXPECT_EQ(Hex.substr(0, 9), ":10000000");
    EXPECT_EQ(Hex.find(":02000004"), std::string::npos);
    EXPECT_EQ(Hex.substr(Hex.size() - 12), ":00000001FF\n");
    EXPECT_EQ(std::count(Hex.begin(), Hex.end(), '\n'), 1024 + 1);
    const std::string S = ReadFile(Dir / "out.s19");
    EXPECT_EQ(S.substr(0, 2), "S0");
    EXPECT_NE(S.find("\nS5030400F8\n"), std::string::npos);
    EXPECT_EQ(S.substr(S.size() - 11), "S9030000FC\n");
    // Standard output: raw, or the format -f names.
    const ProgramRun Raw = Dozid({"-r", "-"}, Board);
    EXPECT_TRUE(Raw.Out == Image);
    const ProgramRun AsHex = Dozid({"-r", "-", "-f", "ihex"}, Board);
    EXPECT_EQ(AsHex.Out, Hex);
}

// Raw data is not written to a terminal; records are text and are.
TEST(DozidCli, RawReadToATerminalIsRefused) {
    PtyProgram Raw(Program, {{"BOARDSIM_LOG", "/dev/null"}}, "", {"-r", "-"});
    EXPECT_EQ(Raw.Wait(), 64);
    EXPECT_NE(Raw.Output().find("will not write a raw image to a terminal"), std::string::npos)
        << Raw.Output();
    EXPECT_EQ(Raw.Output().find("Programmer found"), std::string::npos) << "refused first";
    PtyProgram Hex(Program, {}, "", {"-r", "-", "-f", "ihex"});
    EXPECT_EQ(Hex.Wait(), 0);
    EXPECT_NE(Hex.Output().find(":00000001FF"), std::string::npos);
}

// ---- Reads checked twice -----------------------------------------------------------

// A location whose bit 3 reads differently from one pass to the next: -r
// saves the first pass and ends with status 12; -m and -b report the same
// and judge nothing; --reads 1 does not see it.
TEST(DozidCli, AnUnstableLocationIsReportedWithStatus12) {
    TempDir Dir;
    // Not one byte throughout: a part that reads so holds no image.
    std::string Image(PartSize, '\x5A');
    Image[0] = '\x12';
    WriteFile(Dir / "part.bin", Image);
    WriteFile(Dir / "image.bin", Image);
    const Env Board = {{"BOARDSIM", "unstable=1234:08"}, {"BOARDSIM_PART", Dir / "part.bin"}};
    const ProgramRun Read = Dozid({"-r", Dir / "out.bin"}, Board);
    EXPECT_EQ(Read.Status, 12) << Read.Err;
    EXPECT_TRUE(ReadFile(Dir / "out.bin") == Image) << "the first pass";
    EXPECT_NE(Read.Err.find("Unstable read\n1 location reads differently on 2 passes, bits D3; "
                            "address, then each pass:\n1234 5A 52\n"),
              std::string::npos)
        << Read.Err;
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"-m", Dir / "image.bin"}, std::vector<std::string>{"-b"}}) {
        const ProgramRun Checked = Dozid(Args, Board);
        EXPECT_EQ(Checked.Status, 12) << Checked.Err;
        EXPECT_NE(Checked.Err.find("Unstable read"), std::string::npos);
        EXPECT_EQ(Checked.Err.find("Verify"), std::string::npos) << Checked.Err;
        EXPECT_EQ(Checked.Err.find("Blank"), std::string::npos) << Checked.Err;
    }
    const ProgramRun Three = Dozid({"-m", Dir / "image.bin", "--reads", "3"}, Board);
    EXPECT_EQ(Three.Status, 12);
    EXPECT_NE(Three.Err.find("on 3 passes, bits D3; address, then each pass:\n1234 5A 52 5A\n"),
              std::string::npos)
        << Three.Err;
    const ProgramRun Once = Dozid({"-m", Dir / "image.bin", "--reads=1"}, Board);
    EXPECT_EQ(Once.Status, 0) << Once.Err;
}

// ---- A verify that diagnoses -----------------------------------------------------

// A part holding a random image, verified against it on a board with one
// fault each: the diagnosis names the fault, and only it.
TEST(DozidCli, VerifyDiagnosesEachFault) {
    TempDir Dir;
    const std::string Image = NoiseImage(5, PartSize);
    WriteFile(Dir / "image.bin", Image);
    // An older image under the new one: the part holds 0 bits the new one
    // wants as 1 in one block.
    std::string Older = Image;
    for (std::size_t At = 0x200; At < 0x300; ++At) Older[At] = static_cast<char>(Older[At] & 0xF0);
    WriteFile(Dir / "older.bin", Older);
    const struct {
        std::string Settings;
        const char* Contents;
        std::vector<std::string> Said;
    } Cases[] = {
        {"dline0=3", "image.bin", {"data line D3 stuck at 0?"}},
        {"dline1=6", "image.bin", {"data line D6 stuck at 1?"}},
        {"aline0=12", "image.bin", {"address line A12?"}},
        {"aline1=2", "image.bin", {"address line A2?"}},
        {"", "older.bin", {"the part was not erased"}},
        {"order=reversed", "image.bin", {"in the UnJumble address order"}},
    };
    const char* Diagnoses[] = {"data line", "address line", "not erased", "address order"};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Settings + " " + C.Contents);
        const ProgramRun Run =
            Dozid({"-m", Dir / "image.bin"},
                  {{"BOARDSIM", C.Settings + " contents=" + (Dir / C.Contents)}});
        EXPECT_EQ(Run.Status, 8) << Run.Err;
        EXPECT_NE(Run.Err.find("bytes differ in "), std::string::npos) << Run.Err;
        for (const std::string& Line : C.Said) {
            EXPECT_NE(Run.Err.find(Line), std::string::npos) << Run.Err;
        }
        std::size_t Named = 0;
        for (const char* Each : Diagnoses) Named += Run.Err.find(Each) != std::string::npos;
        EXPECT_EQ(Named, 1U) << "one diagnosis only:\n" << Run.Err;
    }
    // The ranges: two runs, merged.
    std::string Two = Image;
    for (std::size_t At = 0x100; At < 0x110; ++At) Two[At] = static_cast<char>(~Two[At]);
    Two[0x3000] = static_cast<char>(~Two[0x3000]);
    WriteFile(Dir / "two.bin", Two);
    const ProgramRun Ranges =
        Dozid({"-m", Dir / "image.bin"}, {{"BOARDSIM", "contents=" + (Dir / "two.bin")}});
    EXPECT_NE(Ranges.Err.find("\n17 bytes differ in 2 address ranges: 0100-010F 3000\n"),
              std::string::npos)
        << Ranges.Err;
}

// Differences no line fault makes name no line: an image verified against a
// part that was never programmed (blank, or only its first half), a text
// image against a blank part (bit 7 is 0 in every character), and a few
// wrong bytes that happen to share one bit among others that differ.
TEST(DozidCli, VerifyNamesNoLineForDifferencesNoLineMakes) {
    TempDir Dir;
    std::mt19937 Random(7);
    std::string Small(PartSize, '\xFF'); // 4 KiB at address 0, the rest erased
    for (std::size_t At = 0; At < 0x1000; ++At) Small[At] = static_cast<char>(Random() & 0x7F);
    WriteFile(Dir / "small.bin", Small);
    std::string Half = Small;
    std::fill(Half.begin() + 0x800, Half.end(), '\xFF');
    WriteFile(Dir / "half.bin", Half);
    std::string Text;
    while (Text.size() < PartSize) Text += "Programmer found at 378. ";
    Text.resize(PartSize);
    WriteFile(Dir / "text.bin", Text);
    std::string Image(PartSize, '\0');
    for (char& Byte : Image) Byte = static_cast<char>(Random() & 0xFF);
    // Four wrong bytes: bit 0 raised in each, bits 4 and 5 flipped either way.
    const std::size_t Wrong[] = {0x0123, 0x0F00, 0x2345, 0x3ABC};
    const std::uint8_t Was[] = {0x10, 0x20, 0x00, 0x30};
    std::string Damaged = Image;
    for (std::size_t Index = 0; Index < 4; ++Index) {
        Image[Wrong[Index]] = static_cast<char>(Was[Index]);
        Damaged[Wrong[Index]] = static_cast<char>(Was[Index] ^ 0x31);
    }
    WriteFile(Dir / "image.bin", Image);
    WriteFile(Dir / "damaged.bin", Damaged);
    WriteFile(Dir / "blank.bin", std::string(PartSize, '\xFF'));
    const struct {
        const char* Image;
        const char* Part;
        bool Unprogrammed; // every difference reads FF
    } Cases[] = {
        {"small.bin", "blank.bin", true},
        {"small.bin", "half.bin", true},
        {"text.bin", "blank.bin", true},
        {"image.bin", "damaged.bin", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Image) + " against a part holding " + C.Part);
        const ProgramRun Run =
            Dozid({"-m", Dir / C.Image}, {{"BOARDSIM", "contents=" + (Dir / C.Part)}});
        EXPECT_EQ(Run.Status, 8) << Run.Err;
        EXPECT_NE(Run.Err.find("bytes differ in "), std::string::npos) << Run.Err;
        EXPECT_EQ(Run.Err.find("data line"), std::string::npos) << Run.Err;
        EXPECT_EQ(Run.Err.find("address line"), std::string::npos) << Run.Err;
        EXPECT_EQ(Run.Err.find("not programmed there?") != std::string::npos, C.Unprogrammed)
            << Run.Err;
    }
}

// ---- BOARDSIM_PART -----------------------------------------------------------------

// The part lives in a file from one run to the next: -w then -r gives the
// image back; a save that fails is said on standard error.
TEST(DozidCli, BoardsimPartKeepsThePartBetweenRuns) {
    TempDir Dir;
    WriteFile(Dir / "image.bin", std::string(100, '\x42'));
    const Env Board = {{"BOARDSIM_PART", Dir / "part.bin"}};
    EXPECT_EQ(Dozid({"-w", Dir / "image.bin"}, Board).Status, 0);
    const ProgramRun Read = Dozid({"-r", "-"}, Board);
    EXPECT_EQ(Read.Status, 0);
    EXPECT_TRUE(Read.Out == std::string(100, '\x42') + std::string(PartSize - 100, '\xFF'));
    const ProgramRun Lost = Dozid({"-b"}, {{"BOARDSIM_PART", Dir / "none/part.bin"}});
    EXPECT_EQ(Lost.Status, 0);
    EXPECT_NE(Lost.Err.find("BOARDSIM_PART: cannot save the part to " + (Dir / "none/part.bin")),
              std::string::npos)
        << Lost.Err;
}

} // namespace
