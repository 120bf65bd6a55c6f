// A read's sums against the standard tools (crc32, sha1sum, and the
// label's byte sum by od and awk).
#include "programmer/dump/hashes.h"

#include "tests/support/files.h"
#include "tests/support/images.h"
#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const std::string& Text) {
    return std::vector<std::uint8_t>(Text.begin(), Text.end());
}

std::string Trimmed(std::string Text) {
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) Text.pop_back();
    return Text;
}

TEST(DumpHashes, AgreeWithTheStandardTools) {
    TempDir Dir;
    for (const std::size_t Size : {std::size_t{0}, std::size_t{1}, std::size_t{55}, std::size_t{64},
                                   std::size_t{8192}, std::size_t{65536}, std::size_t{100003}}) {
        SCOPED_TRACE(Size);
        const std::string Image = NoiseImage(static_cast<std::uint32_t>(Size), Size);
        WriteFile(Dir / "image", Image);
        ASSERT_EQ(Shell("cd " + Dir.Path() +
                        " && crc32 image > crc && sha1sum < image | cut -c1-40 > sha1 && "
                        "od -An -v -tu1 image | awk '{for (i = 1; i <= NF; i++) s += $i} "
                        "END {printf \"%04X\\n\", s % 65536}' > sum"),
                  0);
        const std::vector<std::uint8_t> Data = Bytes(Image);
        char Crc[9];
        std::snprintf(Crc, sizeof Crc, "%08x", Crc32(Data));
        EXPECT_EQ(Crc, Trimmed(ReadFile(Dir / "crc")));
        EXPECT_EQ(Sha1Hex(Data), Trimmed(ReadFile(Dir / "sha1")));
        char Sum[5];
        std::snprintf(Sum, sizeof Sum, "%04X", ByteSum(Data));
        EXPECT_EQ(Sum, Trimmed(ReadFile(Dir / "sum")));
    }
}

} // namespace
