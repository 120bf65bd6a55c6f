// libFuzzer target for one image file loader: the input is the file. Built
// three times, FUZZ_LOADER choosing the S-record, Intel HEX or raw loader.
// The loaders run on a stream opened on a scratch file and fill a heap block
// of exactly TopAddress + 1 bytes, so that AddressSanitizer sees any access
// outside it. Standard output (dots and summaries) goes to /dev/null.
#include "DOZID/dozid.h"
#include "DOZID/imagefiles.h"

#include "platform/dosfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#define FUZZ_S19 1
#define FUZZ_HEX 2
#define FUZZ_RAW 3

namespace {

std::string ScratchName;
int ScratchFd = -1;

void RemoveScratch() {
    if (!ScratchName.empty()) unlink(ScratchName.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    const char* Tmp = std::getenv("TMPDIR");
    std::string Pattern = std::string(Tmp != nullptr ? Tmp : "/tmp") + "/dozid-fuzz-XXXXXX";
    ScratchFd = mkstemp(Pattern.data());
    if (ScratchFd < 0) std::abort();
    ScratchName = Pattern;
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (ftruncate(ScratchFd, 0) != 0) std::abort();
    if (Size > 0 && pwrite(ScratchFd, Data, Size, 0) != static_cast<ssize_t>(Size)) std::abort();

    // Stream buffers of 1 to 64 bytes put buffer boundaries inside lines,
    // between CR and LF and next to Ctrl-Z.
    const std::size_t BufferSize = 1 + Size % 64;
    auto FileHandle = DosFile::Open(
        ScratchName, FUZZ_LOADER == FUZZ_RAW ? DosFile::Mode::ByteRead : DosFile::Mode::TextRead,
        BufferSize);
    if (!FileHandle) std::abort();

    std::vector<std::uint8_t> Image(static_cast<std::size_t>(TopAddress) + 1, 0xA5);
#if FUZZ_LOADER == FUZZ_S19 || FUZZ_LOADER == FUZZ_HEX
    constexpr bool Intel = FUZZ_LOADER == FUZZ_HEX;
    LoadRecords(*FileHandle, Image, Intel ? HEXLayout : S19Layout);
    // The strict load of the same file, into the same buffer: it stays
    // inside it, and a file it accepts whole loads again the same way from
    // the records it writes.
    auto Again = DosFile::Open(ScratchName, DosFile::Mode::TextRead, BufferSize);
    if (!Again) std::abort();
    const RecordFormat Format = Intel ? RecordFormat::IntelHex : RecordFormat::SRecord;
    const StrictSummary Strict = LoadRecordsStrict(*Again, Image, Format);
    if (Strict.ErrorLine == 0 && !Strict.ReadFailed) {
        const std::vector<std::uint8_t> Loaded = Image;
        const std::string Text = RecordText(Image, Format);
        if (ftruncate(ScratchFd, 0) != 0) std::abort();
        if (pwrite(ScratchFd, Text.data(), Text.size(), 0) != static_cast<ssize_t>(Text.size())) {
            std::abort();
        }
        auto Written = DosFile::Open(ScratchName, DosFile::Mode::TextRead, BufferSize);
        if (!Written) std::abort();
        std::fill(Image.begin(), Image.end(), 0x00);
        const StrictSummary Back = LoadRecordsStrict(*Written, Image, Format);
        if (Back.ErrorLine != 0 || Image != Loaded) std::abort();
    }
#else
    LoadRaw(*FileHandle, Image);
    // The raw load takes the file's first bytes unchanged and leaves the rest.
    const std::size_t Loaded = Size < Image.size() ? Size : Image.size();
    if (std::memcmp(Image.data(), Data, Loaded) != 0) std::abort();
    for (std::size_t At = Loaded; At < Image.size(); ++At) {
        if (Image[At] != 0xA5) std::abort();
    }
#endif
    return 0;
}
