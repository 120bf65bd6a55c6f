// The text loaders against independent tools: random binaries turned into
// S-records and Intel HEX by srec_cat and objcopy, loaded, saved raw and
// compared with the binary byte for byte. Built once for a 16 KiB and once
// for a 64 KiB image buffer.
#include "dozid.h"
#include "support/image_run.h"
#include "support/pty.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using Loader = void (*)();

// Where the binary goes: above address 0, so that the first bytes of the
// buffer show what no data record reaches; up to 4 KiB past the top of the
// buffer where 16-bit addresses allow it.
constexpr std::int32_t Offset = 0x123;
const std::int32_t End = std::min<std::int32_t>(TopAddress + 1 + 0x1000, 0x10000);

struct ToolCase {
    const char* Tool;
    Loader Load;
    int PerRecord;
    // Command with the placeholders {in}, {out}, {n} (data bytes per record).
    std::string Command;
};

std::string Fill(std::string Text, const std::string& Key, const std::string& Value) {
    for (std::size_t At = Text.find(Key); At != std::string::npos; At = Text.find(Key, At)) {
        Text.replace(At, Key.size(), Value);
        At += Value.size();
    }
    return Text;
}

std::vector<ToolCase> Cases() {
    std::vector<ToolCase> All;
    for (const int N : {16, 32, 64, 128, 250}) {
        // S0 header, S1 data, S5 count and S9 termination.
        All.push_back({"srec_cat S19", ReadS19File, N,
                       "srec_cat {in} -binary -offset 0x123 -execution-start-address=0 -o {out} "
                       "-motorola -address-length=2 -obs={n} -output-block-packing"});
        All.push_back({"srec_cat HEX", ReadHEXFile, N,
                       "srec_cat {in} -binary -offset 0x123 -o {out} -intel -address-length=2 "
                       "-obs={n} -output-block-packing"});
        // S0, S1 and S9 with CR LF line ends.
        All.push_back(
            {"objcopy S19", ReadS19File, N,
             "objcopy -I binary -O srec --srec-len={n} --change-addresses 0x123 {in} {out}"});
    }
    // Without -address-length=2 a type 04 record comes first: it sets the
    // base (0) and stores nothing.
    All.push_back(
        {"srec_cat HEX with type 04", ReadHEXFile, 16,
         "srec_cat {in} -binary -offset 0x123 -o {out} -intel -obs={n} -output-block-packing"});
    // objcopy writes 16 data bytes a record whatever it is asked, and a type
    // 03 record for the start address 0x123, which stores nothing.
    All.push_back({"objcopy HEX", ReadHEXFile, 16,
                   "objcopy -I binary -O ihex --change-addresses 0x123 {in} {out}"});
    return All;
}

TEST(DIFF_SUITE, LoadedImageSavesAsTheBinary) {
    std::mt19937 Random(20240501U);
    for (const ToolCase& C : Cases()) {
        SCOPED_TRACE(std::string(C.Tool) + ", " + std::to_string(C.PerRecord) + " a record");
        TempDir Dir;
        std::string Binary(static_cast<std::size_t>(End - Offset), '\0');
        for (char& Byte : Binary) Byte = static_cast<char>(Random() & 0xFF);
        WriteFile(Dir / "image.bin", Binary);
        const std::string Records = Dir / "image.rec";
        const std::string Command =
            Fill(Fill(Fill(C.Command, "{in}", Dir / "image.bin"), "{out}", Records), "{n}",
                 std::to_string(C.PerRecord)) +
            " 2>&1";
        ASSERT_EQ(Shell(Command), 0) << Command;

        Image Expected(static_cast<std::size_t>(TopAddress) + 1, 0xFF);
        const std::int32_t InRange = std::min(End, TopAddress + 1) - Offset;
        std::copy_n(Binary.begin(), InRange, Expected.begin() + Offset);
        const int Read = InRange;
        const int Out = End - Offset - InRange;

        const ImageRun Run = RunImageOps(Image(Expected.size(), 0xFF),
                                         Records + "\n" + (Dir / "saved.bin") + "\n", [&] {
                                             C.Load();
                                             WriteRAWFile();
                                         });
        EXPECT_EQ(Run.Status, 0);
        EXPECT_EQ(Run.Output, RecordLoadOutput(Read, Out) + Prompt + "File Written");
        const std::string Saved = ReadFile(Dir / "saved.bin");
        EXPECT_TRUE(Saved == std::string(Expected.begin(), Expected.end()))
            << "saved " << Saved.size() << " bytes";
    }
}

// Files placed above 64 KiB by their address records (srec_cat writes type
// 04, or type 02 with -address-length=3; objcopy type 02 and a type 03
// start record): every byte lands above the buffer's top, nothing is stored.
TEST(DIFF_SUITE, AddressRecordsPlaceDataAbove64K) {
    const std::string Commands[] = {
        "srec_cat {in} -binary -offset 0x10100 -o {out} -intel",
        "objcopy -I binary -O ihex --change-addresses 0x10100 {in} {out}",
        "srec_cat {in} -binary -offset 0x10100 -o {out} -intel -address-length=3",
    };
    for (const std::string& Each : Commands) {
        SCOPED_TRACE(Each);
        TempDir Dir;
        WriteFile(Dir / "image.bin", std::string(300, '\x5A'));
        const std::string Command =
            Fill(Fill(Each, "{in}", Dir / "image.bin"), "{out}", Dir / "image.hex") + " 2>&1";
        ASSERT_EQ(Shell(Command), 0) << Command;
        const Image Start(static_cast<std::size_t>(TopAddress) + 1, 0xEE);
        const ImageRun Run = RunImageOps(Start, Dir / "image.hex" + "\n", ReadHEXFile);
        EXPECT_EQ(Run.Output, RecordLoadOutput(0, 300));
        EXPECT_TRUE(Run.Buffer == Start);
    }
}

// A record that starts just below the top stores its first bytes; the rest
// count as out of range and do not wrap round to address 0.
TEST(DIFF_SUITE, RecordsRunPastTheTopWithoutWrapping) {
    char Address[8];
    std::snprintf(Address, sizeof Address, "%04X", static_cast<unsigned>(TopAddress - 1));
    const struct {
        Loader Load;
        std::string Line;
    } Lines[] = {
        {ReadHEXFile, std::string(":04") + Address + "00A1B2C3D400\n"},
        {ReadS19File, std::string("S107") + Address + "A1B2C3D400\n"},
    };
    for (const auto& L : Lines) {
        SCOPED_TRACE(L.Line);
        TempDir Dir;
        WriteFile(Dir / "top", L.Line);
        Image Start(static_cast<std::size_t>(TopAddress) + 1, 0x5A);
        const ImageRun Run = RunImageOps(Start, Dir / "top" + "\n", L.Load);
        EXPECT_EQ(Run.Output, RecordLoadOutput(2, 2));
        Image Expected = Start;
        Expected[static_cast<std::size_t>(TopAddress) - 1] = 0xA1;
        Expected[static_cast<std::size_t>(TopAddress)] = 0xB2;
        EXPECT_TRUE(Run.Buffer == Expected);
    }
}

} // namespace
