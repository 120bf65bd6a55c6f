// The image file operations on rigcheck's two-byte buffer.
#include "DOZID/dozid.h"
#include "tests/support/image_run.h"
#include "tests/support/pty.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RigRawLoad, ShortAndLongFiles) {
    const struct {
        std::string File;
        int Read;
        Image After;
    } Cases[] = {
        {"", 0, {0x11, 0x22}},
        {"\xA0", 1, {0xA0, 0x22}},
        {"\xA0\xB1", 2, {0xA0, 0xB1}},
        {"\xA0\xB1\xC2", 2, {0xA0, 0xB1}},
        {std::string(1000, '\x0D'), 2, {0x0D, 0x0D}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File.size());
        TempDir Dir;
        WriteFile(Dir / "rom.bin", C.File);
        const ImageRun Run = RunImageOps({0x11, 0x22}, Dir / "rom.bin" + "\n", ReadRAWFile);
        EXPECT_EQ(Run.Output, Prompt + RawSummary(C.Read));
        EXPECT_EQ(Run.Buffer, C.After);
    }
}

TEST(RigRecords, BytesAboveTheTopAreCountedNotStored) {
    const std::string Sixteen = "000102030405060708090A0B0C0D0E0F";
    const struct {
        void (*Load)();
        std::string File;
        int Read, Out;
        Image After;
    } Cases[] = {
        {ReadS19File, "S1130000" + Sixteen + "00\nS9030000FC\n", 2, 14, {0x00, 0x01}},
        {ReadHEXFile, ":10000000" + Sixteen + "00\n:00000001FF\n", 2, 14, {0x00, 0x01}},
        {ReadHEXFile, ":10000200" + Sixteen + "00\n", 0, 16, {0x11, 0x22}},
        {ReadHEXFile, ":03000100AABBCC00\n", 1, 2, {0x11, 0xAA}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        TempDir Dir;
        WriteFile(Dir / "rom.txt", C.File);
        const ImageRun Run = RunImageOps({0x11, 0x22}, Dir / "rom.txt" + "\n", C.Load);
        EXPECT_EQ(Run.Output, RecordLoadOutput(C.Read, C.Out));
        EXPECT_EQ(Run.Buffer, C.After);
    }
}

} // namespace
