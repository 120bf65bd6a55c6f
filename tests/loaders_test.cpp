// The image file operations on a 16 KiB buffer: record tables for both text
// loaders, the raw load and save, names and failures as the operator sees
// them.
#include "DOZID/dozid.h"
#include "DOZID/imagefiles.h"
#include "platform/dosfile.h"
#include "tests/support/image_run.h"
#include "tests/support/pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using Loader = void (*)();
using namespace std::string_literals;

const std::size_t Size = static_cast<std::size_t>(TopAddress) + 1;

std::string Hex(unsigned Value, int Digits) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%0*X", Digits, Value);
    return Text;
}

// A well-formed S1 record with its checksum.
std::string S1(unsigned Address, const Image& Data) {
    const unsigned Count = static_cast<unsigned>(Data.size()) + 3;
    unsigned Sum = Count + (Address >> 8) + (Address & 0xFF);
    std::string Line = "S1" + Hex(Count, 2) + Hex(Address, 4);
    for (const std::uint8_t Byte : Data) {
        Line += Hex(Byte, 2);
        Sum += Byte;
    }
    return Line + Hex(~Sum & 0xFF, 2) + "\n";
}

// A well-formed Intel HEX record with its checksum.
std::string Intel(unsigned Address, const Image& Data, unsigned Type = 0) {
    unsigned Sum = static_cast<unsigned>(Data.size()) + (Address >> 8) + (Address & 0xFF) + Type;
    std::string Line = ":";
    Line += Hex(static_cast<unsigned>(Data.size()), 2) + Hex(Address, 4) + Hex(Type, 2);
    for (const std::uint8_t Byte : Data) {
        Line += Hex(Byte, 2);
        Sum += Byte;
    }
    return Line + Hex((0x100 - (Sum & 0xFF)) & 0xFF, 2) + "\n";
}

Image Series(std::size_t Count, std::uint8_t First) {
    Image Bytes(Count);
    std::iota(Bytes.begin(), Bytes.end(), First);
    return Bytes;
}

struct Placed {
    unsigned Address;
    Image Bytes;
};

struct RecordCase {
    const char* What;
    Loader Load;
    std::string File;
    int Read, Out;
    std::vector<Placed> Stored; // in the order they overwrite one another
};

const Image Start(Size, 0xEE);

void CheckLoad(const RecordCase& C) {
    SCOPED_TRACE(C.What);
    TempDir Dir;
    WriteFile(Dir / "image.txt", C.File);
    const ImageRun Result = RunImageOps(Start, Dir / "image.txt" + "\n", C.Load);
    EXPECT_EQ(Result.Status, 0);
    EXPECT_EQ(Result.Output, RecordLoadOutput(C.Read, C.Out));
    Image Expected = Start;
    for (const Placed& P : C.Stored) {
        for (std::size_t I = 0; I < P.Bytes.size(); ++I) Expected[P.Address + I] = P.Bytes[I];
    }
    ASSERT_EQ(Result.Buffer.size(), Expected.size());
    for (std::size_t At = 0; At < Size; ++At) {
        if (Result.Buffer[At] != Expected[At]) {
            ADD_FAILURE() << "first difference at " << Hex(static_cast<unsigned>(At), 4) << ": "
                          << Hex(Result.Buffer[At], 2) << " instead of " << Hex(Expected[At], 2);
            break;
        }
    }
}

TEST(Records, WhichLinesAreRecords) {
    const RecordCase Cases[] = {
        {"empty S-record file", ReadS19File, "", 0, 0, {}},
        {"empty HEX file", ReadHEXFile, "", 0, 0, {}},
        {"S0, S5, S9, S2 and S3 passed over",
         ReadS19File,
         "S00600004844521B\n" + S1(0x100, {1, 2, 3}) +
             "S2080100001122334455\nS30900010000112233445\nS5030001FB\nS9030000FC\n",
         3,
         0,
         {{0x100, {1, 2, 3}}}},
        {"any first character before '1'",
         ReadS19File,
         "X1050200AABB00\ns1050300CCDD00\n",
         4,
         0,
         {{0x200, {0xAA, 0xBB}}, {0x300, {0xCC, 0xDD}}}},
        {"comments, blank lines and other text passed over",
         ReadHEXFile,
         "; made by hand\n\n   :02000000AABB00\nS1050000CCDD00\n" + Intel(0x10, {9}),
         1,
         0,
         {{0x10, {9}}}},
        {"S-records through the HEX loader", ReadHEXFile, S1(0, {1, 2}), 0, 0, {}},
        {"HEX through the S-record loader", ReadS19File, Intel(0x40, {1, 2}), 0, 0, {}},
    };
    for (const RecordCase& C : Cases) CheckLoad(C);
}

TEST(Records, CountsAddressesAndRange) {
    const RecordCase Cases[] = {
        {"S1 counts 0 to 3 load nothing",
         ReadS19File,
         "S1000300AA00\nS1010300AA00\nS1020300AA00\nS1030300AA00\n",
         0,
         0,
         {}},
        {"HEX count 0 (end record) loads nothing", ReadHEXFile, ":00030001AA00\n", 0, 0, {}},
        {"S1 count 4 loads one byte", ReadS19File, "S1040300AA00\n", 1, 0, {{0x300, {0xAA}}}},
        {"a later record overwrites and counts again",
         ReadHEXFile,
         Intel(0x10, {1, 2, 3}) + Intel(0x11, {7}),
         4,
         0,
         {{0x10, {1, 2, 3}}, {0x11, {7}}}},
        {"record from the top stores one byte",
         ReadS19File,
         S1(0x3FFF, {1, 2, 3, 4}),
         1,
         3,
         {{0x3FFF, {1}}}},
        {"record above the top: counted, no dot",
         ReadHEXFile,
         Intel(0x4000, Series(16, 0)),
         0,
         16,
         {}},
        {"highest address field", ReadHEXFile, Intel(0xFFFF, Series(3, 0)), 0, 3, {}},
        {"lower case digits",
         ReadHEXFile,
         ":0400a000deadbeef00\n",
         4,
         0,
         {{0xA0, {0xDE, 0xAD, 0xBE, 0xEF}}}},
        {"lower case S-record",
         ReadS19File,
         "s1070a00deadbeef00\n",
         4,
         0,
         {{0xA00, {0xDE, 0xAD, 0xBE, 0xEF}}}},
        {"255 data bytes, the longest HEX record",
         ReadHEXFile,
         Intel(0x1000, Series(255, 1)),
         255,
         0,
         {{0x1000, Series(255, 1)}}},
        {"252 data bytes, the longest S1 record",
         ReadS19File,
         S1(0x2000, Series(252, 3)),
         252,
         0,
         {{0x2000, Series(252, 3)}}},
        {"long record running past the top",
         ReadHEXFile,
         Intel(0x3F80, Series(200, 0)),
         128,
         72,
         {{0x3F80, Series(128, 0)}}},
    };
    for (const RecordCase& C : Cases) CheckLoad(C);
}

// Intel HEX address records: types 02 and 04 with two bytes of address set
// the base of the data records after them; no record but data (type 00, or
// a type field without digits) stores anything.
TEST(Records, IntelAddressRecords) {
    const RecordCase Cases[] = {
        {"type 04 of 0 stores nothing",
         ReadHEXFile,
         Intel(0, {0x00, 0x00}, 4) + Intel(0x10, {1, 2}) + Intel(0, {}, 1),
         2,
         0,
         {{0x10, {1, 2}}}},
        {"type 04 of 1 puts the data above the part",
         ReadHEXFile,
         Intel(0, {0x00, 0x01}, 4) + Intel(0, Series(16, 0)),
         0,
         16,
         {}},
        {"type 02 of 0x200 adds 0x2000",
         ReadHEXFile,
         Intel(0, {0x02, 0x00}, 2) + Intel(0x10, {7, 8}),
         2,
         0,
         {{0x2010, {7, 8}}}},
        {"type 02 of 0x400 reaches the top",
         ReadHEXFile,
         Intel(0, {0x03, 0xFF}, 2) + Intel(0xE, {1, 2, 3}),
         2,
         1,
         {{0x3FFE, {1, 2}}}},
        {"type 04 back to 0 applies from there on",
         ReadHEXFile,
         Intel(0, {0x00, 0x01}, 4) + Intel(0x20, {5}) + Intel(0, {0x00, 0x00}, 4) +
             Intel(0x20, {6}),
         1,
         1,
         {{0x20, {6}}}},
        {"highest linear base: far above, no wrap",
         ReadHEXFile,
         Intel(0, {0xFF, 0xFF}, 4) + Intel(0xFFFF, {1, 2}),
         0,
         2,
         {}},
        {"start records (03, 05) store nothing",
         ReadHEXFile,
         Intel(0x20, {0, 0, 0x12, 0x34}, 3) + Intel(0, {0, 0, 0x01, 0x23}, 5),
         0,
         0,
         {}},
        {"type 04 with count 4 sets no base",
         ReadHEXFile,
         Intel(0, {0x00, 0x01, 0, 0}, 4) + Intel(0x30, {9}),
         1,
         0,
         {{0x30, {9}}}},
        {"type 02 without four digits sets no base",
         ReadHEXFile,
         ":02000002 20000\n" + Intel(0x30, {9}),
         1,
         0,
         {{0x30, {9}}}},
        {"type 01 in the middle: records after it still load",
         ReadHEXFile,
         Intel(0x40, {1}) + Intel(0, {}, 1) + Intel(0x41, {2}),
         2,
         0,
         {{0x40, {1, 2}}}},
        {"other records keep the load's address and data byte",
         ReadHEXFile,
         ":02005000AABB00\n" + Intel(0x7000, {0x11, 0x22}, 3) + ":02zzzz00zz..00\n",
         4,
         0,
         {{0x50, {0xAA, 0xBB, 0xBB, 0xBB}}}},
        {"type field without digits is data",
         ReadHEXFile,
         ":020060zzAABB00\n",
         2,
         0,
         {{0x60, {0xAA, 0xBB}}}},
        {"type field read after blanks", ReadHEXFile, ":020000 3 ABCD\n", 0, 0, {}},
        {"the base starts at 0: data before any address record",
         ReadHEXFile,
         Intel(0x70, {3}) + Intel(0, {0x00, 0x01}, 4),
         1,
         0,
         {{0x70, {3}}}},
    };
    for (const RecordCase& C : Cases) CheckLoad(C);
}

TEST(Records, ShortAndCutRecordsStopAtTheLineEnd) {
    const RecordCase Cases[] = {
        {"count promises four, line holds three",
         ReadHEXFile,
         ":04002000112233\n",
         3,
         0,
         {{0x20, {0x11, 0x22, 0x33}}}},
        {"last pair cut to one digit",
         ReadHEXFile,
         ":030030001122A\n",
         3,
         0,
         {{0x30, {0x11, 0x22, 0x0A}}}},
        {"cut record above the top counts only what its line holds",
         ReadHEXFile,
         ":08400000112233\n",
         0,
         3,
         {}},
        {"S1 cut short", ReadS19File, "S1090040AABB\n", 2, 0, {{0x40, {0xAA, 0xBB}}}},
        {"fields past the line end", ReadHEXFile, ":02\n", 0, 0, {}},
        {"last line without line end",
         ReadHEXFile,
         ":02001000AABB00",
         2,
         0,
         {{0x10, {0xAA, 0xBB}}}},
        {"a line end and nothing else after the last record",
         ReadS19File,
         S1(0x10, {1, 2}),
         2,
         0,
         {{0x10, {1, 2}}}},
    };
    for (const RecordCase& C : Cases) CheckLoad(C);
}

TEST(Records, DosTextFiles) {
    const std::string Lf = Intel(0x100, Series(16, 0x40)) + Intel(0x110, Series(8, 0x80));
    std::string CrLf;
    for (const char Character : Lf) CrLf += Character == '\n' ? "\r\n"s : std::string(1, Character);
    const std::vector<Placed> Both = {{0x100, Series(16, 0x40)}, {0x110, Series(8, 0x80)}};
    const RecordCase Cases[] = {
        {"LF line ends", ReadHEXFile, Lf, 24, 0, Both},
        {"CR LF line ends", ReadHEXFile, CrLf, 24, 0, Both},
        {"CR inside a line is dropped",
         ReadHEXFile,
         ":0200\r0000AA\rBB00\r\n",
         2,
         0,
         {{0, {0xAA, 0xBB}}}},
        {"Ctrl-Z ends the file",
         ReadHEXFile,
         ":02000000AABB00\r\n\x1a:02000200CCDD00\r\n",
         2,
         0,
         {{0, {0xAA, 0xBB}}}},
        {"Ctrl-Z inside a record cuts it",
         ReadS19File,
         "S1070050AABB\x1a"
         "CCDD00\n",
         2,
         0,
         {{0x50, {0xAA, 0xBB}}}},
    };
    for (const RecordCase& C : Cases) CheckLoad(C);
}

TEST(Records, FieldConversion) {
    const RecordCase Cases[] = {
        {"blank before a data byte is skipped, the next two digits taken",
         ReadHEXFile,
         ":02000000 ABC\n",
         2,
         0,
         {{0, {0xAB, 0xBC}}}},
        {"tab before the count", ReadS19File, "S1\t5\n", 0, 0, {}},
        {"one-digit count ended by another character",
         ReadHEXFile,
         ":2G001000AABB\n",
         2,
         0,
         {{0x10, {0xAA, 0xBB}}}},
        // No digit and no earlier record: count, address and data take 0.
        {"first count without digits", ReadHEXFile, ":zz000000AABB00\n", 0, 0, {}},
        {"first address without digits",
         ReadHEXFile,
         ":02zzzz00AABB00\n",
         2,
         0,
         {{0, {0xAA, 0xBB}}}},
        {"first data byte without digits",
         ReadHEXFile,
         ":02005000zz1100\n",
         2,
         0,
         {{0x50, {0x00, 0x11}}}},
        // Otherwise they keep what the previous record left.
        {"address continues after the previous record",
         ReadHEXFile,
         ":02006000AABB00\n:02zzzz00CCDD00\n",
         4,
         0,
         {{0x60, {0xAA, 0xBB, 0xCC, 0xDD}}}},
        {"address continues past out-of-range bytes",
         ReadHEXFile,
         ":033FFF00AABBCC00\n:01zzzz00DD00\n",
         1,
         3,
         {{0x3FFF, {0xAA}}}},
        {"data byte repeats the last one read",
         ReadHEXFile,
         ":0300700033zz..00\n",
         3,
         0,
         {{0x70, {0x33, 0x33, 0x33}}}},
        {"count without digits after a record loads nothing",
         ReadHEXFile,
         ":02007000AABB00\n:zz008000CCDD00\n",
         2,
         0,
         {{0x70, {0xAA, 0xBB}}}},
        {"S1 count without digits after a short count",
         ReadS19File,
         "S1010090AA00\nS1zz0090AA00\nS1050090CCDD00\n",
         2,
         0,
         {{0x90, {0xCC, 0xDD}}}},
    };
    for (const RecordCase& C : Cases) CheckLoad(C);
}

// A line is kept up to the longest valid record (Intel HEX with 255 data
// bytes: 521 characters); a longer line is no record: it is read to its end,
// skipped and counted, and the count follows the summary.
TEST(Records, LinesLongerThanAnyRecordAreSkippedAndCounted) {
    const std::string Longest = Intel(0x1000, Series(255, 1));
    ASSERT_EQ(Longest.size(), 521U + 1);
    const std::string OneOver = Longest.substr(0, 521) + "0\n";
    const std::string LongestS1 = S1(0x2000, Series(252, 3));
    ASSERT_EQ(LongestS1.size(), 514U + 1);
    struct Case {
        const char* What;
        Loader Load;
        std::string File;
        int Read, Skipped;
    };
    const Case Cases[] = {
        {"longest record with CR LF, one over", ReadHEXFile,
         Longest.substr(0, 521) + "\r\n" + OneOver + Intel(0x20, {7}), 256, 1},
        {"megabyte line, then records", ReadHEXFile,
         std::string(1 << 20, ':') + "\n" + Intel(0x20, {7}), 1, 1},
        {"over-long last line without a line end", ReadS19File,
         LongestS1 + "S1" + std::string(600, '0'), 252, 1},
        {"three over-long lines", ReadS19File,
         std::string("\n").append(522, 'S').append("\n").append(522, 'S').append("\n\n").append(
             5000, 'S') +
             "\n",
         0, 3},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        TempDir Dir;
        WriteFile(Dir / "image.txt", C.File);
        const ImageRun Result = RunImageOps(Start, Dir / "image.txt" + "\n", C.Load);
        char Skipped[64];
        std::snprintf(Skipped, sizeof Skipped, "%4d Lines too long, skipped\n", C.Skipped);
        EXPECT_EQ(Result.Output, RecordLoadOutput(C.Read, 0) + Skipped);
    }
}

TEST(Records, LoadingTwiceGivesTheSameBufferAndSummary) {
    TempDir Dir;
    WriteFile(Dir / "twice.hex", Intel(0x3FF0, Series(32, 0)));
    const ImageRun Once = RunImageOps(Start, Dir / "twice.hex" + "\n", [] { ReadHEXFile(); });
    const ImageRun Twice =
        RunImageOps(Start, Dir / "twice.hex" + "\n" + Dir / "twice.hex" + "\n", [] {
            ReadHEXFile();
            ReadHEXFile();
        });
    EXPECT_EQ(Once.Output, RecordLoadOutput(16, 16));
    EXPECT_EQ(Twice.Output, Once.Output + Once.Output);
    EXPECT_EQ(Twice.Buffer, Once.Buffer);
}

// Names are used whole, whatever their length; one that cannot be opened or
// read says so.
TEST(ImageFiles, NamesAndFailures) {
    TempDir Dir;
    const std::string Long = Dir / std::string(150, 'n') + " with spaces.hex";
    const std::string Cut = Long.substr(0, 79);
    WriteFile(Long, Intel(0x10, {0x01}) + "\n");
    WriteFile(Cut, Intel(0x10, {0x02}) + "\n");
    WriteFile(Dir / "raw", "\x03");
    const std::string Missing = Dir / "missing";
    const struct {
        const char* What;
        Loader Load;
        std::string Typed;
        std::string Output;
        std::uint8_t At0x10;
    } Cases[] = {
        {"long name", ReadHEXFile, Long + "\n", RecordLoadOutput(1, 0), 0x01},
        {"name of 79 characters", ReadHEXFile, Cut + "\n", RecordLoadOutput(1, 0), 0x02},
        {"missing file", ReadHEXFile, Missing + "\n", Prompt + "Cant Find File\n", 0xEE},
        {"missing file, S-records", ReadS19File, Missing + "\n", Prompt + "Cant Find File\n", 0xEE},
        {"missing raw file", ReadRAWFile, Missing + "\n", Prompt + "Cant Find File\n", 0xEE},
        {"input ended before a name", ReadS19File, "", Prompt + "Cant Find File\n", 0xEE},
        {"empty name", ReadRAWFile, "\n", Prompt + "Cant Find File\n", 0xEE},
        {"directory: HEX", ReadHEXFile, Dir.Path() + "\n",
         RecordLoadOutput(0, 0) + "Error Reading File\n", 0xEE},
        {"directory: S-records", ReadS19File, Dir.Path() + "\n",
         RecordLoadOutput(0, 0) + "Error Reading File\n", 0xEE},
        {"directory: raw", ReadRAWFile, Dir.Path() + "\n",
         Prompt + RawSummary(0) + "Error Reading File\n", 0xEE},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        const ImageRun Result = RunImageOps(Start, C.Typed, C.Load);
        EXPECT_EQ(Result.Output, C.Output);
        EXPECT_EQ(Result.Buffer[0x10], C.At0x10);
        EXPECT_EQ(Result.Buffer[0], 0xEE);
    }
}

// Every byte value, line ends and Ctrl-Z included, passes a raw load and save
// unchanged.
TEST(RawFiles, EveryByteValueLoadsAndSavesUnchanged) {
    TempDir Dir;
    std::string Bytes(Size, '\0');
    for (std::size_t At = 0; At < Size; ++At) Bytes[At] = static_cast<char>((At * 7) & 0xFF);
    WriteFile(Dir / "in.bin", Bytes + "tail that does not fit");
    const ImageRun Result = RunImageOps(Start, Dir / "in.bin" + "\n" + Dir / "out.bin" + "\n", [] {
        ReadRAWFile();
        WriteRAWFile();
    });
    EXPECT_EQ(Result.Output, Prompt + RawSummary(static_cast<int>(Size)) + Prompt + "File Written");
    EXPECT_TRUE(ReadFile(Dir / "out.bin") == Bytes);
    EXPECT_TRUE(std::string(Result.Buffer.begin(), Result.Buffer.end()) == Bytes);
}

TEST(RawFiles, ShortFileOverlaysTheStartOfTheBuffer) {
    TempDir Dir;
    WriteFile(Dir / "short.bin", "\x1a\r\n\x00 "s);
    const ImageRun Result = RunImageOps(Start, Dir / "short.bin" + "\n", ReadRAWFile);
    EXPECT_EQ(Result.Output, Prompt + RawSummary(5));
    Image Expected = Start;
    const Image Head = {0x1A, 0x0D, 0x0A, 0x00, 0x20};
    std::copy(Head.begin(), Head.end(), Expected.begin());
    EXPECT_TRUE(Result.Buffer == Expected);
}

TEST(RawFiles, SaveAfterEraseReplacesAnExistingFile) {
    TempDir Dir;
    WriteFile(Dir / "old.bin", std::string(100000, 'x'));
    const ImageRun Result = RunImageOps(Start, Dir / "old.bin" + "\n", [] {
        ClearMemory();
        WriteRAWFile();
    });
    EXPECT_EQ(Result.Output, Prompt + "File Written");
    EXPECT_TRUE(ReadFile(Dir / "old.bin") == std::string(Size, '\xFF'));
}

TEST(RawFiles, SaveThenLoadGivesTheBufferBack) {
    TempDir Dir;
    Image Saved(Size);
    for (std::size_t At = 0; At < Size; ++At) Saved[At] = static_cast<std::uint8_t>(At * 31 + 5);
    const std::string Name = Dir / "round.bin";
    const ImageRun Result = RunImageOps(Saved, Name + "\n" + Name + "\n", [] {
        WriteRAWFile();
        ClearMemory();
        ReadRAWFile();
    });
    EXPECT_EQ(Result.Output, Prompt + "File Written" + Prompt + RawSummary(static_cast<int>(Size)));
    EXPECT_TRUE(Result.Buffer == Saved);
}

TEST(RawFiles, SaveFailures) {
    TempDir Dir;
    const struct {
        const char* What;
        std::string Typed;
        std::string Output;
    } Cases[] = {
        {"no such directory", Dir / "none/x.bin" + "\n", Prompt + "File Name Not Valid\n"},
        {"a directory", Dir.Path() + "\n", Prompt + "File Name Not Valid\n"},
        {"empty name", "\n", Prompt + "File Name Not Valid\n"},
        {"input ended before a name", "", Prompt + "File Name Not Valid\n"},
        {"full disk", "/dev/full\n", Prompt + "Error Writing File\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        const ImageRun Result = RunImageOps(Start, C.Typed, WriteRAWFile);
        EXPECT_EQ(Result.Output, C.Output);
    }
}

} // namespace

// ---- The strict pass of the command line --------------------------------------

namespace {

struct StrictCase {
    const char* What;
    RecordFormat Format;
    std::string File;
    std::int32_t ErrorLine;
    const char* Error; // part of the error text; "" when none
    std::int32_t Read, Out;
};

TEST(StrictRecords, EveryLineARecordOrAnErrorNamingIt) {
    const std::string HexEnd = Intel(0, {}, 1);
    const StrictCase Cases[] = {
        {"blank lines and blanks around records", RecordFormat::IntelHex,
         "\n  " + Intel(0x10, {1, 2}).substr(0, 15) + " \t\n\n" + Intel(0, {}, 1), 0, "", 2, 0},
        {"lower case", RecordFormat::IntelHex, ":0400a000deadbeef24\n:00000001ff\n", 0, "", 4, 0},
        {"nothing read after the end record", RecordFormat::IntelHex,
         Intel(0, {7}) + Intel(0, {}, 1) + "junk\n", 0, "", 1, 0},
        {"segment data running past its 64 KiB", RecordFormat::IntelHex, Intel(0xFFFF, {1, 2}), 1,
         "runs past the end of its 64 KiB segment", 0, 0},
        {"linear data running on past 64 KiB", RecordFormat::IntelHex,
         Intel(0, {0, 0}, 4) + Intel(0xFFFF, {1, 2}) + HexEnd, 0, "", 0, 2},
        {"segment base", RecordFormat::IntelHex,
         Intel(0, {0x01, 0x00}, 2) + Intel(0x10, {1}) + HexEnd, 0, "", 1, 0},
        {"end record with data", RecordFormat::IntelHex, Intel(0, {1}, 1), 1,
         "a type 01 record with 1 data bytes", 0, 0},
        {"address record with 4 bytes", RecordFormat::IntelHex, Intel(0, {0, 0, 0, 0}, 4), 1,
         "a type 04 record with 4 data bytes", 0, 0},
        {"count and length disagree", RecordFormat::IntelHex, ":030000000102F8\n", 1,
         "does not match its byte count", 0, 0},
        {"odd number of digits", RecordFormat::IntelHex, ":0100000001FE0\n", 1,
         "not an Intel HEX record", 0, 0},
        {"byte-order mark on a later line", RecordFormat::IntelHex,
         Intel(0, {1}) + "\xEF\xBB\xBF" + Intel(1, {2}), 2, "not an Intel HEX record", 1, 0},
        {"byte-order mark before the first", RecordFormat::IntelHex,
         "\xEF\xBB\xBF" + Intel(0, {1}) + HexEnd, 0, "", 1, 0},
        {"a line longer than any record", RecordFormat::IntelHex,
         Intel(0, {1}) + ":" + std::string(600, '0') + "\n", 2, "longer than any record", 1, 0},
        {"S0, S1, S5, S9", RecordFormat::SRecord,
         "S00600004844521B\n" + S1(0x100, {1, 2, 3}) + "S5030001FB\nS9030000FC\n", 0, "", 3, 0},
        {"S2 and S3 above the part", RecordFormat::SRecord,
         "S2060100001122C5\nS30700010000AABB92\nS9030000FC\n", 0, "", 0, 4},
        // A file cut short at a line end: data, and no end record (nor, for
        // S-records, a count after the last data record, which is how
        // srec_cat closes a file it has no start address for).
        {"Intel HEX without its end record", RecordFormat::IntelHex, Intel(0, {1}) + Intel(1, {2}),
         3, "without its end record", 0, 0},
        {"S-records without a count or end record", RecordFormat::SRecord,
         S1(0, {1}) + "S5030001FB\n" + S1(1, {2}), 4, "without a count", 0, 0},
        {"S-records closed by their count", RecordFormat::SRecord, S1(0, {1}) + "S5030001FB\n", 0,
         "", 1, 0},
        {"S4 is reserved", RecordFormat::SRecord, "S4030000FC\n", 1, "S4 is no record type", 0, 0},
        {"S6 count", RecordFormat::SRecord,
         S1(0, {1}) + "S6040000"
                      "02F9\n",
         2, "the record count says 2", 1, 0},
        {"S-record count too short for its address", RecordFormat::SRecord, "S30200FD\n", 1,
         "does not match its byte count", 0, 0},
        {"Intel HEX through the S-record pass", RecordFormat::SRecord, Intel(0, {1}), 1,
         "not an S-record", 0, 0},
        // As srec_cat reads them: an address record's address field is 0000.
        {"segment record with an address field", RecordFormat::IntelHex,
         Intel(0x10, {0x01, 0x00}, 2) + Intel(0, {1}) + HexEnd, 1,
         "the address field of a type 02 record must be 0000, not 0010", 0, 0},
        {"linear record with an address field", RecordFormat::IntelHex,
         Intel(0, {1}) + Intel(0xFFFF, {0, 0}, 4) + HexEnd, 2,
         "the address field of a type 04 record must be 0000, not FFFF", 0, 0},
        // Two files joined: the data after the first one's end is refused.
        {"Intel HEX data after the end record", RecordFormat::IntelHex,
         Intel(0, {1}) + HexEnd + "\n" + Intel(0, {0, 0}, 4) + Intel(1, {2}) + HexEnd, 5,
         "a data record after the end record on line 2 (two files joined?)", 0, 0},
        {"S-record data after the end record", RecordFormat::SRecord,
         S1(0, {1}) + "S9030000FC\nS00600004844521B\n" + S1(1, {2}) + "S9030000FC\n", 4,
         "a data record after the end record on line 2 (two files joined?)", 0, 0},
        {"S-records joined after their counts", RecordFormat::SRecord,
         "S00600004844521B\n" + S1(0, {1}) + "S5030001FB\nS00600004844521B\n" + S1(1, {2}) +
             "S5030001FB\n",
         6, "line 4 starts another file with its header (two files joined?)", 0, 0},
        // After the end, lines that are no data records are passed over as
        // before, and a line longer than any record stops the reading.
        {"anything but data after the end", RecordFormat::IntelHex,
         Intel(0, {1}) + HexEnd + "; made by hand\n" + Intel(0, {0, 0}, 4) + HexEnd +
             std::string(2000, 'x') + "\n" + Intel(1, {2}),
         0, "", 1, 0},
        {"a line longer than any record, no line end", RecordFormat::IntelHex,
         Intel(0, {1}) + std::string(5000, '0'), 2, "longer than any record", 0, 0},
    };
    for (const StrictCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TempDir Dir;
        WriteFile(Dir / "file", C.File);
        auto Stream = DosFile::Open(Dir / "file", DosFile::Mode::TextRead);
        ASSERT_TRUE(Stream);
        Image Buffer(Size, 0xEE);
        const StrictSummary Got = LoadRecordsStrict(*Stream, Buffer, C.Format);
        EXPECT_EQ(Got.ErrorLine, C.ErrorLine) << Got.Error;
        EXPECT_NE(Got.Error.find(C.Error), std::string::npos) << Got.Error;
        if (C.ErrorLine == 0) {
            EXPECT_EQ(Got.BytesRead, C.Read);
            EXPECT_EQ(Got.OutOfRange, C.Out);
        }
    }
}

// What the strict pass writes it reads back unchanged.
TEST(StrictRecords, WrittenRecordsLoadBackTheBuffer) {
    Image Buffer(Size);
    for (std::size_t At = 0; At < Size; ++At) Buffer[At] = static_cast<std::uint8_t>(At * 7 + 3);
    for (const RecordFormat Format : {RecordFormat::IntelHex, RecordFormat::SRecord}) {
        SCOPED_TRACE(RecordFormatName(Format));
        const std::string Text = RecordText(Buffer, Format);
        TempDir Dir;
        WriteFile(Dir / "file", Text);
        auto Stream = DosFile::Open(Dir / "file", DosFile::Mode::TextRead);
        ASSERT_TRUE(Stream);
        Image Back(Size, 0x00);
        const StrictSummary Got = LoadRecordsStrict(*Stream, Back, Format);
        EXPECT_EQ(Got.ErrorLine, 0) << Got.Error;
        EXPECT_EQ(Got.BytesRead, static_cast<std::int32_t>(Size));
        EXPECT_TRUE(Back == Buffer);
    }
}

// Every load stays inside the buffer it is given, however far the file's
// addresses reach: here a buffer of 100 bytes amid guard bytes, inside a
// program whose image buffer is 16 KiB.
TEST(ImageFiles, LoadsStayInsideTheBufferGiven) {
    constexpr std::size_t Guard = 64;
    constexpr std::size_t Given = 100;
    constexpr std::uint8_t Untouched = 0x5A;
    // 36 bytes below 100, 28 above in the same record, one in a record of
    // its own at 100, and one far above.
    const Image Data = Series(64, 1);
    const Image Raw = Series(Given + 50, 7);
    struct Loaded {
        std::int32_t Read, Out;
    };
    using Load = std::function<Loaded(DosFile&, std::span<std::uint8_t>)>;
    const auto Records = [](const RecordLayout& Layout) -> Load {
        return [&Layout](DosFile& File, std::span<std::uint8_t> Buffer) {
            const LoadSummary Got = LoadRecords(File, Buffer, Layout, LoadReport::Quiet);
            return Loaded{Got.BytesRead, Got.OutOfRange};
        };
    };
    const auto Strict = [](RecordFormat Format) -> Load {
        return [Format](DosFile& File, std::span<std::uint8_t> Buffer) {
            const StrictSummary Got = LoadRecordsStrict(File, Buffer, Format);
            EXPECT_EQ(Got.ErrorLine, 0) << Got.Error;
            return Loaded{Got.BytesRead, Got.OutOfRange};
        };
    };
    const auto RawLoad = [](LoadReport Report) -> Load {
        return [Report](DosFile& File, std::span<std::uint8_t> Buffer) {
            const LoadSummary Got = LoadRaw(File, Buffer, Report);
            return Loaded{Got.BytesRead, Got.OutOfRange};
        };
    };
    const std::string HexFile =
        Intel(0x40, Data) + Intel(0x64, {0x99}) + Intel(0x3FF0, {0x98}) + ":00000001FF\n";
    const std::string S19File =
        S1(0x40, Data) + S1(0x64, {0x99}) + S1(0x3FF0, {0x98}) + "S9030000FC\n";
    const struct {
        const char* What;
        Load Run;
        DosFile::Mode Mode;
        std::string File;
        Loaded Expected;
    } Cases[] = {
        {"Intel HEX", Records(HEXLayout), DosFile::Mode::TextRead, HexFile, {36, 30}},
        {"S-records", Records(S19Layout), DosFile::Mode::TextRead, S19File, {36, 30}},
        {"Intel HEX, strictly",
         Strict(RecordFormat::IntelHex),
         DosFile::Mode::TextRead,
         HexFile,
         {36, 30}},
        {"S-records, strictly",
         Strict(RecordFormat::SRecord),
         DosFile::Mode::TextRead,
         S19File,
         {36, 30}},
        {"raw",
         RawLoad(LoadReport::Console),
         DosFile::Mode::ByteRead,
         std::string(Raw.begin(), Raw.end()),
         {100, 0}},
        {"raw, quietly",
         RawLoad(LoadReport::Quiet),
         DosFile::Mode::ByteRead,
         std::string(Raw.begin(), Raw.end()),
         {100, 0}},
    };
    Image Expected(Given, Untouched);
    std::copy(Data.begin(), Data.begin() + 36, Expected.begin() + 0x40);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        TempDir Dir;
        WriteFile(Dir / "file", C.File);
        auto Stream = DosFile::Open(Dir / "file", C.Mode);
        ASSERT_TRUE(Stream);
        Image Buffer(Guard + Given + Guard, Untouched);
        const Loaded Got = C.Run(*Stream, std::span(Buffer).subspan(Guard, Given));
        EXPECT_EQ(Got.Read, C.Expected.Read);
        EXPECT_EQ(Got.Out, C.Expected.Out);
        const Image Inside(Buffer.begin() + Guard, Buffer.end() - Guard);
        if (C.Mode == DosFile::Mode::ByteRead) {
            EXPECT_TRUE(std::equal(Inside.begin(), Inside.end(), Raw.begin()));
        } else {
            EXPECT_TRUE(Inside == Expected);
        }
        EXPECT_TRUE(std::all_of(Buffer.begin(), Buffer.begin() + Guard,
                                [&](std::uint8_t Byte) { return Byte == Untouched; }));
        EXPECT_TRUE(std::all_of(Buffer.end() - Guard, Buffer.end(),
                                [&](std::uint8_t Byte) { return Byte == Untouched; }));
    }
}

} // namespace
