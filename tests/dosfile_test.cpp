// DOS text-mode and byte-mode streams on real files in a scratch directory.
#include "platform/dosfile.h"

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Mode = DosFile::Mode;
using namespace std::string_literals;

// Buffer sizes that put every buffer boundary somewhere else, and the default.
constexpr std::array<std::size_t, 6> BufferSizes{1, 2, 3, 7, 64, DosFile::DefaultBufferSize};

class DosFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Scratch.Path().empty());
        Dir = Scratch.Path();
    }

    std::string PathOf(const std::string& Name) const { return (Dir / Name).string(); }

    std::string Make(const std::string& Name, const std::string& Bytes) const {
        const std::string Path = PathOf(Name);
        WriteFile(Path, Bytes);
        return Path;
    }

    static std::string Contents(const std::string& Path) { return ReadFile(Path); }

    static DosFile OpenOrFail(const std::string& Path, Mode OpenMode,
                              std::size_t BufferSize = DosFile::DefaultBufferSize) {
        auto File = DosFile::Open(Path, OpenMode, BufferSize);
        if (!File) throw std::runtime_error("cannot open " + Path);
        return std::move(*File);
    }

    TempDir Scratch;
    fs::path Dir;
};

// What a text-mode reader must deliver: no CR anywhere, nothing from the
// first Ctrl-Z on.
std::string TextOf(const std::string& Raw) {
    std::string Text;
    for (const char C : Raw) {
        if (C == '\x1a') break;
        if (C != '\r') Text.push_back(C);
    }
    return Text;
}

std::string ReadAllBlocks(DosFile& File) {
    std::string All;
    std::array<char, 5> Block{};
    while (const std::size_t Got = File.ReadBlock(Block)) All.append(Block.data(), Got);
    return All;
}

TEST_F(DosFileTest, TextModeDropsCarriageReturnsAndEndsAtCtrlZByteModePassesAll) {
    struct Case {
        const char* What;
        std::string Raw;
        std::string Text;
    };
    const std::vector<Case> Cases{
        {"empty file", "", ""},
        {"CR LF lines", "ab\r\ncd\r\n", "ab\ncd\n"},
        {"lone LF", "ab\ncd", "ab\ncd"},
        {"lone CR inside a line", "a\rb\n", "ab\n"},
        {"CRs only", "\r\r\r", ""},
        {"CR CR LF", "x\r\r\n", "x\n"},
        {"Ctrl-Z ends the data",
         "ab\r\n\x1a"
         "cd\r\n",
         "ab\n"},
        {"Ctrl-Z first",
         "\x1a"
         "abc",
         ""},
        {"CR before Ctrl-Z", "ab\r\x1a\n", "ab"},
        {"NUL bytes are data", "a\0b\r\n\0"s, "a\0b\n\0"s},
        {"high bytes", "\xff\xfe\r\n", "\xff\xfe\n"},
    };
    for (const Case& C : Cases) {
        const std::string Path = Make("in", C.Raw);
        for (const std::size_t Size : BufferSizes) {
            SCOPED_TRACE(std::string(C.What) + ", buffer " + std::to_string(Size));
            DosFile Text = OpenOrFail(Path, Mode::TextRead, Size);
            EXPECT_EQ(ReadAllBlocks(Text), C.Text);
            EXPECT_TRUE(Text.AtEnd());
            EXPECT_FALSE(Text.ReadFailed());
            DosFile Bytes = OpenOrFail(Path, Mode::ByteRead, Size);
            EXPECT_EQ(ReadAllBlocks(Bytes), C.Raw);
        }
    }
}

// Random files of CRs, LFs, NULs, Ctrl-Zs and letters, read through every
// read call with buffers of every awkward size, against the plain model.
TEST_F(DosFileTest, EveryReadCallAgreesWithTheModelAcrossBufferBoundaries) {
    std::mt19937 Random(20261214);
    const std::string Alphabet = "aaaaaaaabc\r\r\n\n\n\0"s;
    for (int Round = 0; Round < 60; ++Round) {
        std::string Raw(std::uniform_int_distribution<std::size_t>(0, 3000)(Random), 'a');
        for (char& C : Raw) C = Alphabet[Random() % Alphabet.size()];
        if (Round % 3 == 0 && !Raw.empty()) Raw[Random() % Raw.size()] = '\x1a';
        const std::string Path = Make("random", Raw);
        const std::size_t PieceMax = 1 + Random() % 40;
        for (const std::size_t Size : BufferSizes) {
            for (const Mode ReadMode : {Mode::TextRead, Mode::ByteRead}) {
                const std::string Want = ReadMode == Mode::TextRead ? TextOf(Raw) : Raw;
                SCOPED_TRACE("round " + std::to_string(Round) + ", buffer " + std::to_string(Size) +
                             ", piece " + std::to_string(PieceMax));

                DosFile ByBytes = OpenOrFail(Path, ReadMode, Size);
                std::string Got;
                for (int C = ByBytes.ReadByte(); C >= 0; C = ByBytes.ReadByte())
                    Got.push_back(static_cast<char>(C));
                EXPECT_EQ(Got, Want);

                // Pieces: each ends at its line end, at PieceMax or at the end.
                DosFile ByPieces = OpenOrFail(Path, ReadMode, Size);
                std::vector<char> Piece(PieceMax);
                Got.clear();
                std::size_t Done = 0;
                while (const std::size_t N = ByPieces.ReadPiece(Piece)) {
                    const std::string_view Text(Piece.data(), N);
                    const std::size_t Line = Want.find('\n', Done);
                    const std::size_t Expected =
                        std::min({PieceMax, Want.size() - Done,
                                  Line == std::string::npos ? Want.size() : Line - Done + 1});
                    ASSERT_EQ(N, Expected);
                    Got.append(Text);
                    Done += N;
                }
                EXPECT_EQ(Got, Want);

                // Lines without their line ends, up to a limit; a longer line
                // is consumed whole and reported, never kept.
                DosFile ByLines = OpenOrFail(Path, ReadMode, Size);
                Got.clear();
                std::string Line;
                for (;;) {
                    const DosFile::LineRead Read = ByLines.ReadLine(Line, PieceMax);
                    if (Read == DosFile::LineRead::None) break;
                    const std::size_t End = std::min(Want.find('\n', Got.size()), Want.size());
                    const std::size_t Length = End - Got.size();
                    ASSERT_EQ(Read, Length <= PieceMax ? DosFile::LineRead::Whole
                                                       : DosFile::LineRead::TooLong);
                    Got +=
                        Read == DosFile::LineRead::Whole ? Line : Want.substr(Got.size(), Length);
                    if (Read == DosFile::LineRead::TooLong) {
                        EXPECT_EQ(Line, "");
                    }
                    if (!ByLines.AtEnd()) Got += '\n';
                }
                EXPECT_EQ(Got, Want);
            }
        }
    }
}

TEST_F(DosFileTest, EndStateComesWithTheFirstReadThatFindsNothingAndRewindClearsIt) {
    const std::string Path = Make("in", "ab\r\n\x1azz");
    DosFile File = OpenOrFail(Path, Mode::TextRead);
    EXPECT_EQ(File.ReadByte(), 'a');
    EXPECT_EQ(File.ReadByte(), 'b');
    EXPECT_EQ(File.ReadByte(), '\n');
    EXPECT_FALSE(File.AtEnd()) << "delivering the last character sets no end";
    EXPECT_EQ(File.ReadByte(), -1);
    EXPECT_TRUE(File.AtEnd());
    EXPECT_EQ(File.ReadByte(), -1) << "the end stays until the rewind";

    ASSERT_TRUE(File.Rewind());
    EXPECT_FALSE(File.AtEnd());
    std::array<char, 10> Piece{};
    ASSERT_EQ(File.ReadPiece(Piece), 3u);
    EXPECT_EQ(std::string_view(Piece.data(), 3), "ab\n");
    EXPECT_FALSE(File.AtEnd()) << "a piece that ends at its line end finds more to come";
    EXPECT_EQ(File.ReadPiece(Piece), 0u);
    EXPECT_TRUE(File.AtEnd());

    // A last line without a line end: the piece that delivers it meets the end.
    DosFile Open = OpenOrFail(Make("open", "x\ny"), Mode::TextRead);
    EXPECT_EQ(Open.ReadPiece(Piece), 2u);
    EXPECT_FALSE(Open.AtEnd());
    EXPECT_EQ(Open.ReadPiece(Piece), 1u);
    EXPECT_TRUE(Open.AtEnd());
}

TEST_F(DosFileTest, PiecesSplitLongLinesAndCarryNulBytes) {
    std::string Line(600, 'x');
    Line[0] = '\0';
    Line[300] = '\0';
    DosFile File = OpenOrFail(Make("in", Line + "\r\n"), Mode::TextRead, 100);
    std::array<char, 254> Piece{};
    std::string Got;
    std::vector<std::size_t> Sizes;
    while (const std::size_t N = File.ReadPiece(Piece)) {
        Sizes.push_back(N);
        Got.append(Piece.data(), N);
    }
    EXPECT_EQ(Sizes, (std::vector<std::size_t>{254, 254, 93}));
    EXPECT_EQ(Got, Line + "\n");
}

TEST_F(DosFileTest, LinesUpToTheLimitAreKeptLongerOnesConsumed) {
    using Read = DosFile::LineRead;
    const std::string Long(3 << 20, 'q');
    const std::string Path = Make("in", Long + "\r\n\r\nend");
    for (const std::size_t Limit : {Long.size(), Long.size() - 1}) {
        SCOPED_TRACE("limit " + std::to_string(Limit));
        DosFile File = OpenOrFail(Path, Mode::TextRead, 4096);
        std::string Line;
        if (Limit == Long.size()) {
            ASSERT_EQ(File.ReadLine(Line, Limit), Read::Whole);
            EXPECT_EQ(Line, Long) << "a line of exactly the limit is kept";
        } else {
            ASSERT_EQ(File.ReadLine(Line, Limit), Read::TooLong);
            EXPECT_EQ(Line, "");
            EXPECT_LE(Line.capacity(), 2 * Limit);
        }
        ASSERT_EQ(File.ReadLine(Line, Limit), Read::Whole);
        EXPECT_EQ(Line, "") << "an empty line is a line";
        EXPECT_FALSE(File.AtEnd());
        ASSERT_EQ(File.ReadLine(Line, Limit), Read::Whole);
        EXPECT_EQ(Line, "end");
        EXPECT_TRUE(File.AtEnd()) << "the last line had no line end";
        EXPECT_EQ(File.ReadLine(Line, Limit), Read::None);
        EXPECT_EQ(Line, "");
    }
    // A last line without a line end, one over the limit.
    DosFile Open = OpenOrFail(Make("open", "abcd"), Mode::TextRead, 3);
    std::string Line;
    EXPECT_EQ(Open.ReadLine(Line, 3), Read::TooLong);
    EXPECT_TRUE(Open.AtEnd());
    EXPECT_EQ(Open.ReadLine(Line, 3), Read::None);
}

TEST_F(DosFileTest, ReadErrorIsToldApartFromTheEnd) {
    auto Directory = DosFile::Open(Dir.string(), Mode::TextRead);
    ASSERT_TRUE(Directory) << "a directory opens for reading, its reads fail";
    EXPECT_EQ(Directory->ReadByte(), -1);
    EXPECT_TRUE(Directory->ReadFailed());
    EXPECT_FALSE(Directory->AtEnd());
    std::string Line;
    EXPECT_EQ(Directory->ReadLine(Line, 10), DosFile::LineRead::None);

    DosFile Empty = OpenOrFail(Make("empty", ""), Mode::ByteRead);
    EXPECT_EQ(Empty.ReadByte(), -1);
    EXPECT_TRUE(Empty.AtEnd());
    EXPECT_FALSE(Empty.ReadFailed());
}

TEST_F(DosFileTest, TextWritesTurnLineEndsIntoCrLfByteWritesPassAll) {
    const std::string Text = "PCB FILE 5\nline\0two\n\nlast"s;
    const std::string Dos = "PCB FILE 5\r\nline\0two\r\n\r\nlast"s;
    for (const std::size_t Size : BufferSizes) {
        SCOPED_TRACE("buffer " + std::to_string(Size));
        const std::string TextPath = Make("text", "old contents, longer than the new");
        DosFile TextOut = OpenOrFail(TextPath, Mode::TextWrite, Size);
        EXPECT_TRUE(TextOut.Write(Text.substr(0, 13)));
        EXPECT_TRUE(TextOut.WriteByte(static_cast<std::uint8_t>(Text[13])));
        EXPECT_TRUE(TextOut.Write(Text.substr(14)));
        EXPECT_TRUE(TextOut.WriteByte('\n'));
        EXPECT_TRUE(TextOut.Close());
        EXPECT_EQ(Contents(TextPath), Dos + "\r\n");

        const std::string BytePath = PathOf("bytes");
        DosFile ByteOut = OpenOrFail(BytePath, Mode::ByteWrite, Size);
        EXPECT_TRUE(ByteOut.Write(Text));
        EXPECT_TRUE(ByteOut.WriteByte('\n'));
        EXPECT_TRUE(ByteOut.WriteByte(0x1a));
        EXPECT_TRUE(ByteOut.Close());
        EXPECT_EQ(Contents(BytePath), Text + "\n\x1a");
    }
}

TEST_F(DosFileTest, CopyStreamsEverythingThroughBothModes) {
    struct Case {
        std::size_t BufferSize;
        std::size_t FileSize; // several buffers' worth, a Ctrl-Z at 90 %
    };
    std::mt19937 Random(7);
    for (const Case C :
         {Case{3, 30'000}, Case{4096, 3'000'000}, Case{DosFile::DefaultBufferSize, 3'000'000}}) {
        SCOPED_TRACE("buffer " + std::to_string(C.BufferSize));
        std::string Raw(C.FileSize, 'a');
        for (char& Byte : Raw) Byte = "abc\r\n\n\0"[Random() % 7];
        Raw[C.FileSize / 10 * 9] = '\x1a';
        const std::string In = Make("in", Raw);

        DosFile TextIn = OpenOrFail(In, Mode::TextRead, C.BufferSize);
        DosFile TextOut = OpenOrFail(PathOf("text"), Mode::TextWrite, C.BufferSize);
        EXPECT_TRUE(TextIn.CopyTo(TextOut));
        EXPECT_TRUE(TextIn.AtEnd());
        EXPECT_TRUE(TextOut.Close());
        std::string Dos;
        for (const char Byte : TextOf(Raw)) {
            if (Byte == '\n') Dos += '\r';
            Dos += Byte;
        }
        EXPECT_EQ(Contents(PathOf("text")), Dos);

        DosFile ByteIn = OpenOrFail(In, Mode::ByteRead, C.BufferSize);
        DosFile ByteOut = OpenOrFail(PathOf("bytes"), Mode::ByteWrite, C.BufferSize);
        EXPECT_TRUE(ByteIn.CopyTo(ByteOut));
        EXPECT_TRUE(ByteOut.Close());
        EXPECT_EQ(Contents(PathOf("bytes")), Raw);
    }
}

// Text mode to text mode: a file of CR LF lines comes through byte for byte
// (block by block, without a pass over its lines), and a byte that the two
// translations change, wherever it stands against the blocks and within
// them, comes out as from the line by line copy.
TEST_F(DosFileTest, CopyBetweenTextFilesKeepsDosLinesAndTranslatesTheRest) {
    constexpr std::size_t Block = 4096;
    std::mt19937 Random(11);
    std::string Clean;
    while (Clean.size() < 3 * Block) {
        Clean.append(Random() % 150, static_cast<char>('A' + Random() % 26));
        Clean += "\r\n";
    }
    struct Odd {
        const char* What;
        std::string Bytes;
    };
    const std::vector<Odd> Odds{
        {"nothing", ""},         {"a lone LF", "\n"}, {"a lone CR", "\r"},
        {"CR CR LF", "\r\r\n"},  {"LF CR", "\n\r"},   {"a Ctrl-Z", "\x1a"},
        {"CR Ctrl-Z", "\r\x1a"}, {"a NUL", "\0"s},    {"CR NUL LF", "\r\0\n"s},
    };
    // The start and end of a block, of a group of 128 bytes, and of the file.
    const std::vector<std::size_t> Places{0,
                                          1,
                                          127,
                                          128,
                                          129,
                                          Block - 2,
                                          Block - 1,
                                          Block,
                                          Block + 1,
                                          2 * Block,
                                          Clean.size() - 1,
                                          Clean.size()};
    for (const Odd& O : Odds) {
        for (const std::size_t Place : Places) {
            SCOPED_TRACE(std::string(O.What) + " at " + std::to_string(Place));
            std::string Raw = Clean;
            Raw.insert(Place, O.Bytes);
            std::string Dos;
            for (const char Byte : TextOf(Raw)) {
                if (Byte == '\n') Dos += '\r';
                Dos += Byte;
            }
            const std::string In = Make("in", Raw);
            // Copied whole, and after a first piece read and written as text.
            for (const bool PieceFirst : {false, true}) {
                DosFile TextIn = OpenOrFail(In, Mode::TextRead, Block);
                DosFile TextOut = OpenOrFail(PathOf("out"), Mode::TextWrite, Block);
                if (PieceFirst) {
                    std::array<char, 254> Piece{};
                    const std::size_t Length = TextIn.ReadPiece(Piece);
                    EXPECT_TRUE(TextOut.Write(std::string_view(Piece.data(), Length)));
                }
                EXPECT_TRUE(TextIn.CopyTo(TextOut));
                EXPECT_TRUE(TextIn.AtEnd());
                EXPECT_TRUE(TextOut.Close());
                ASSERT_EQ(Contents(PathOf("out")), Dos) << (PieceFirst ? "piece first" : "whole");
            }
            if (O.Bytes.empty()) {
                EXPECT_EQ(Dos, Raw);
            }
        }
    }
}

TEST_F(DosFileTest, FailedWritesAreReportedByWriteFlushAndClose) {
    // Small writes wait in the buffer: the full disk shows at the flush.
    DosFile Small = OpenOrFail("/dev/full", Mode::TextWrite);
    EXPECT_TRUE(Small.Write("PCB FILE 5\n"));
    EXPECT_FALSE(Small.Flush());
    EXPECT_FALSE(Small.Flush()) << "a failed stream stays failed";
    EXPECT_FALSE(Small.Write("more")) << "a failed stream stays failed";
    EXPECT_FALSE(Small.Close());

    DosFile AtClose = OpenOrFail("/dev/full", Mode::ByteWrite);
    EXPECT_TRUE(AtClose.WriteByte('x'));
    EXPECT_FALSE(AtClose.Close()) << "close writes out the buffer and reports it";

    // Writes of more than a buffer fail on the spot.
    DosFile Big = OpenOrFail("/dev/full", Mode::ByteWrite, 64);
    EXPECT_FALSE(Big.Write(std::string(1000, 'x')));
    DosFile In = OpenOrFail(Make("in", std::string(1000, 'y')), Mode::TextRead, 64);
    DosFile CopyOut = OpenOrFail("/dev/full", Mode::TextWrite, 64);
    EXPECT_FALSE(In.CopyTo(CopyOut));
}

TEST_F(DosFileTest, OpeningFailsWithoutTouchingAnotherFile) {
    EXPECT_FALSE(DosFile::Open(PathOf("missing"), Mode::TextRead));
    EXPECT_FALSE(DosFile::Open(PathOf("missing"), Mode::ByteRead));
    EXPECT_FALSE(DosFile::Open("", Mode::TextRead));
    EXPECT_FALSE(DosFile::Open(PathOf("no/such/dir"), Mode::TextWrite));
    EXPECT_FALSE(fs::exists(PathOf("missing")));

    // A name is used whole: one that holds a NUL is not cut to its first part.
    const std::string Keep = Make("keep", "precious");
    EXPECT_FALSE(DosFile::Open(Keep + "\0.out"s, Mode::ByteWrite));
    EXPECT_FALSE(DosFile::Open(Keep + "\0.out"s, Mode::TextRead));
    EXPECT_EQ(Contents(Keep), "precious");

    // Write modes create a missing file.
    auto Created = DosFile::Open(PathOf("new"), Mode::ByteWrite);
    ASSERT_TRUE(Created);
    EXPECT_TRUE(Created->Close());
    EXPECT_TRUE(fs::exists(PathOf("new")));
}

TEST_F(DosFileTest, IdentityIsSharedByEveryNameOfOneFile) {
    const std::string Path = Make("one", "x");
    Make("other", "x");
    fs::create_hard_link(Path, PathOf("hard"));
    fs::create_symlink(Path, PathOf("soft"));
    const DosFile File = OpenOrFail(Path, Mode::TextRead);
    for (const std::string& Name :
         {"one"s, "./one"s, "hard"s, "soft"s, "../" + Dir.filename().string() + "/one"}) {
        SCOPED_TRACE(Name);
        ASSERT_TRUE(FileIdentity(PathOf(Name)));
        EXPECT_EQ(*FileIdentity(PathOf(Name)), File.Identity());
    }
    EXPECT_NE(*FileIdentity(PathOf("other")), File.Identity());
    EXPECT_FALSE(FileIdentity(PathOf("missing")));
}

TEST_F(DosFileTest, MovedStreamCarriesOnWhereItWas) {
    DosFile First = OpenOrFail(Make("in", "abc"), Mode::ByteRead, 2);
    EXPECT_EQ(First.ReadByte(), 'a');
    DosFile Second = std::move(First);
    EXPECT_EQ(Second.ReadByte(), 'b');
    EXPECT_FALSE(First.Close()); // NOLINT(bugprone-use-after-move): holds no file
    First = std::move(Second);
    EXPECT_EQ(First.ReadByte(), 'c');
    EXPECT_EQ(First.ReadByte(), -1);
    EXPECT_TRUE(First.AtEnd());
}

} // namespace
