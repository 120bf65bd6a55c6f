// Recognising dozid's input formats, beside the core's record loaders.
#include "formats.h"

#include <array>
#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool IsBlank(unsigned char Character) {
    return Character == ' ' || Character == '\t' || Character == '\n' || Character == '\r' ||
           Character == '\v' || Character == '\f';
}

} // namespace

Format Recognise(int Fd, int& Code) {
    std::array<unsigned char, 4096> Block;
    off_t At = 0;
    bool SeenS = false;
    for (;;) {
        const ssize_t Got = pread(Fd, Block.data(), Block.size(), At);
        if (Got < 0) {
            if (errno == EINTR) continue;
            Code = errno;
            return Format::Raw;
        }
        if (Got == 0) return Format::Raw; // nothing but blanks
        for (ssize_t Index = 0; Index < Got; ++Index) {
            const unsigned char Character = Block[static_cast<std::size_t>(Index)];
            if (SeenS) return Character >= '0' && Character <= '9' ? Format::SRecord : Format::Raw;
            if (IsBlank(Character)) continue;
            if (Character == ':') return Format::IntelHex;
            if (Character != 'S') return Format::Raw;
            SeenS = true;
        }
        At += Got;
    }
}

const char* FormatName(Format Kind) {
    switch (Kind) {
    case Format::IntelHex:
        return "Intel HEX";
    case Format::SRecord:
        return "S-record";
    default:
        return "raw";
    }
}
