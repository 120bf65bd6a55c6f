// A read's report: its sums against the standard tools (crc32, sha1sum,
// and the label's byte sum by od and awk), and a table of dumps with what the
// report says of each.
#include "programmer/dump/hashes.h"
#include "programmer/dump/report.h"

#include "tests/support/files.h"
#include "tests/support/images.h"
#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Copies each char of the text as one byte, so a NoiseImage string and the byte vector handed to
// the hash functions hold the same contents.
std::vector<std::uint8_t> Bytes(const std::string& Text) {
    return std::vector<std::uint8_t>(Text.begin(), Text.end());
}

// Strips the newline (and any spaces) the shell tools leave at the end, so their output compares
// equal to the text formatted here.
std::string Trimmed(std::string Text) {
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) Text.pop_back();
    return Text;
}

// For each size, writes one noise image to disk, hashes it with crc32, sha1sum and an od/awk byte
// sum, and compares each result with Crc32, Sha1Hex and ByteSum on the same bytes.
TEST(DumpHashes, AgreeWithTheStandardTools) {
    TempDir Dir;
    // Sizes cover the empty image, one byte, and 55 and 64 bytes either side of SHA-1's one-block
    // padding limit (55 + 1 + 8 = 64), plus larger sizes that are and are not multiples of 64.
    for (const std::size_t Size : {std::size_t{0}, std::size_t{1}, std::size_t{55}, std::size_t{64},
                                   std::size_t{8192}, std::size_t{65536}, std::size_t{100003}}) {
        SCOPED_TRACE(Size);
        // Using the size as the seed gives each size different contents.
        const std::string Image = NoiseImage(static_cast<std::uint32_t>(Size), Size);
        WriteFile(Dir / "image", Image);
        // cut keeps the 40 hex digits that sha1sum prints before its file marker. od -v prints
        // every line, so repeated lines are not collapsed into '*'. awk adds each unsigned byte
        // and prints the total modulo 65536 as four uppercase hex digits. A failing pipeline ends
        // the whole test, not just this size.
        ASSERT_EQ(Shell("cd " + Dir.Path() +
                        " && crc32 image > crc && sha1sum < image | cut -c1-40 > sha1 && "
                        "od -An -v -tu1 image | awk '{for (i = 1; i <= NF; i++) s += $i} "
                        "END {printf \"%04X\\n\", s % 65536}' > sum"),
                  0);
        const std::vector<std::uint8_t> Data = Bytes(Image);
        // Eight lowercase hex digits plus the terminator, the form crc32 prints.
        char Crc[9];
        std::snprintf(Crc, sizeof Crc, "%08x", Crc32(Data));
        EXPECT_EQ(Crc, Trimmed(ReadFile(Dir / "crc")));
        EXPECT_EQ(Sha1Hex(Data), Trimmed(ReadFile(Dir / "sha1")));
        // Four uppercase hex digits plus the terminator; bytes FF and 02, for example, give 0101.
        char Sum[5];
        std::snprintf(Sum, sizeof Sum, "%04X", ByteSum(Data));
        EXPECT_EQ(Sum, Trimmed(ReadFile(Dir / "sum")));
    }
}

// Firmware-like contents in which every line is used.
std::vector<std::uint8_t> Firmware(std::size_t Size, std::uint32_t Seed = 7) {
    // The fixed default seed makes equal sizes give equal contents, which is how the three
    // agreeing reads below come to match.
    return Bytes(NoiseImage(Seed, Size));
}

using ReadList = std::vector<std::vector<std::uint8_t>>;

// Reads builds a case's reads when the test runs; Findings is the exact list the report must give,
// in order, and empty means no finding.
struct DumpCase {
    const char* Name;
    std::function<ReadList()> Reads;
    std::vector<std::string> Findings;
};

const std::vector<DumpCase> DumpCases = {
    {"firmware", [] { return ReadList{Firmware(0x4000)}; }, {}},
    {"erased",
     [] { return ReadList{std::vector<std::uint8_t>(0x4000, 0xFF)}; },
     {"Every byte is FF: erased"}},
    {"constant",
     [] { return ReadList{std::vector<std::uint8_t>(0x8000, 0x00)}; },
     {"Every byte is 00"}},
    {"mirrored halves",
     [] {
         // The 8 KiB image is doubled, so every address with bit 0x2000 set holds the same byte as
         // the one without it.
         auto Image = Firmware(0x2000);
         Image.insert(Image.end(), Image.begin(), Image.end());
         return ReadList{Image};
     },
     {"A13 makes no difference: a 2764's image, or A13 open"}},
    {"mirrored quarters",
     [] {
         // Three more copies of the first 8 KiB make 32 KiB in which neither 0x2000 nor 0x4000
         // changes the byte read.
         auto Image = Firmware(0x2000);
         for (int I = 0; I < 3; ++I)
             Image.insert(Image.end(), Image.begin(), Image.begin() + 0x2000);
         return ReadList{Image};
     },
     {"A14 and A13 make no difference: a 2764's image, or A14 and A13 open"}},
    {"open low address line",
     [] {
         auto Image = Firmware(0x4000);
         // Each odd address copies the even one below it, so bit 0 of the address never changes
         // the contents.
         for (std::size_t A = 0; A < Image.size(); A += 2) Image[A + 1] = Image[A];
         return ReadList{Image};
     },
     {"A0 makes no difference: unused by the image, or open"}},
    {"dead data line",
     [] {
         auto Image = Firmware(0x4000);
         // Setting bit 0x20 in every byte gives the D5-stuck-high case.
         for (auto& Byte : Image) Byte |= 0x20;
         return ReadList{Image};
     },
     {"D5 is 1 at every location: unused by the image, or open"}},
    {"data line held low",
     [] {
         auto Image = Firmware(0x4000);
         // Clearing bit 0x80 in every byte gives the D7-held-low case.
         for (auto& Byte : Image) Byte &= 0x7F;
         return ReadList{Image};
     },
     {"D7 is 0 at every location: unused by the image, or held low"}},
    {"three agreeing reads",
     [] {
         return ReadList{Firmware(0x400), Firmware(0x400), Firmware(0x400)};
     },
     {}},
};

TEST(DumpReport, SaysWhatTheContentsShow) {
    for (const DumpCase& Case : DumpCases) {
        SCOPED_TRACE(Case.Name);
        const auto Reads = Case.Reads();
        // The spans only view the vectors in Reads, which stay alive through ReportReads.
        std::vector<std::span<const std::uint8_t>> Spans(Reads.begin(), Reads.end());
        const dump::ReadReport Report = dump::ReportReads(Spans);
        EXPECT_EQ(Report.Findings, Case.Findings);
        EXPECT_EQ(Report.Size, Reads.front().size());
        EXPECT_EQ(Report.Crc, Crc32(Report.Bytes));
        EXPECT_EQ(Report.Reads, static_cast<int>(Reads.size()));
    }
}

TEST(DumpReport, ListsUnstableLocationsWithTheirVotes) {
    const auto Image = Firmware(0x400);
    std::vector Reads(5, Image);
    // Bit 5 at 0x123 is flipped in two of five reads, so three reads outvote them and the image's
    // bit is kept.
    Reads[1][0x123] ^= 0x20;
    Reads[3][0x123] ^= 0x20;
    // Bits 7 and 0 at 0x2A0 are flipped in reads 1 to 4, so the flipped value wins four to one.
    for (std::size_t R = 1; R < 5; ++R) Reads[R][0x2A0] ^= 0x81;
    const std::vector<std::span<const std::uint8_t>> Spans(Reads.begin(), Reads.end());
    const dump::ReadReport Report = dump::ReportReads(Spans);
    // The majority: the image, but 0x2A0 as the four later reads had it.
    auto Expected = Image;
    Expected[0x2A0] ^= 0x81;
    EXPECT_EQ(Report.Bytes, Expected);
    EXPECT_EQ(Report.Sha1, Sha1Hex(Expected));
    const auto Lines = dump::ReportLines(Report);
    const auto Has = [&Lines](const std::string& Line) {
        return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
    };
    const std::uint8_t At123 = Image[0x123];
    // If the image's bit is 1, reads 0, 2 and 4 have it (3); otherwise only reads 1 and 3 do (2).
    const int D5Ones = (At123 & 0x20) != 0 ? 3 : 2;
    const std::uint8_t At2A0 = Expected[0x2A0];
    // The voted bit is the four-read value, so a 1 there is in 4 reads, and a 0 leaves only read 0
    // with a 1.
    const int D7Ones = (At2A0 & 0x80) != 0 ? 4 : 1;
    const int D0Ones = (At2A0 & 0x01) != 0 ? 4 : 1;
    EXPECT_TRUE(Has("2 locations differ between the 5 reads; each bit kept by majority:"));
    char Line[120];
    std::snprintf(Line, sizeof Line, "0123 reads %02X: D5 1 in %d of 5 reads", At123, D5Ones);
    EXPECT_TRUE(Has(Line)) << Line;
    std::snprintf(Line, sizeof Line,
                  "02A0 reads %02X: D7 1 in %d of 5 reads, D0 1 in %d of 5 reads", At2A0, D7Ones,
                  D0Ones);
    EXPECT_TRUE(Has(Line)) << Line;
    ASSERT_EQ(Report.Unstable.size(), 2U);

    // Two reads that disagree: a tie, the first read's bit kept and said.
    std::vector Two(2, Image);
    // One of two reads differs at 0x10, so bit 2 ties one to one and the first read's byte, the
    // image's, is kept; the line says "1 in 1 of 2" whichever read holds the 1.
    Two[1][0x10] ^= 0x04;
    const std::vector<std::span<const std::uint8_t>> TwoSpans(Two.begin(), Two.end());
    const auto Tie = dump::ReportReads(TwoSpans);
    EXPECT_EQ(Tie.Bytes, Image);
    std::snprintf(Line, sizeof Line,
                  "0010 reads %02X: D2 1 in 1 of 2 reads (a tie: the first read's kept)",
                  Image[0x10]);
    const auto TieLines = dump::ReportLines(Tie);
    EXPECT_NE(std::find(TieLines.begin(), TieLines.end(), Line), TieLines.end()) << Line;
}

TEST(DumpReport, PrintsTheSumsALabelAndAListCarry) {
    const auto Image = Firmware(0x2000);
    // The first four lines come in a fixed order: decimal size, uppercase four-digit checksum,
    // lowercase CRC-32, then SHA-1.
    const auto Lines = dump::ReportLines(dump::ReportRead(Image));
    ASSERT_GE(Lines.size(), 4U);
    EXPECT_EQ(Lines[0], "Size 8192 bytes");
    char Sum[20];
    std::snprintf(Sum, sizeof Sum, "Checksum %04X", ByteSum(Image));
    EXPECT_EQ(Lines[1], Sum);
    char Crc[20];
    std::snprintf(Crc, sizeof Crc, "CRC-32 %08x", Crc32(Image));
    EXPECT_EQ(Lines[2], Crc);
    EXPECT_EQ(Lines[3], "SHA-1 " + Sha1Hex(Image));
}

// Reads of 16 and 17 bytes are refused, as are 17 reads, while 16 reads are accepted, so 16 is the
// most ReportReads takes.
TEST(DumpReport, RefusesReadsOfDifferentSizesOrTooMany) {
    const std::vector<std::uint8_t> A(16), B(17);
    const std::vector<std::span<const std::uint8_t>> Unequal = {A, B};
    EXPECT_THROW(dump::ReportReads(Unequal), std::invalid_argument);
    const std::vector<std::span<const std::uint8_t>> Many(17, std::span<const std::uint8_t>(A));
    EXPECT_THROW(dump::ReportReads(Many), std::invalid_argument);
    const std::vector<std::span<const std::uint8_t>> Sixteen(16, std::span<const std::uint8_t>(A));
    EXPECT_NO_THROW(dump::ReportReads(Sixteen));
}

} // namespace
