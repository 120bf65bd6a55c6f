// Recognising dozid's input formats, with the core's test of a record.
#include "formats.h"

#include "imagefiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool IsBlank(unsigned char Character) {
    return Character == ' ' || Character == '\t' || Character == '\n' || Character == '\r' ||
           Character == '\v' || Character == '\f';
}

// More than the longest record line: a first line this long is no record.
constexpr std::size_t LineLimit = 600;

} // namespace

Format Recognise(int Fd, int& Code) {
    std::array<unsigned char, 4096> Block;
    off_t At = 0;
    std::string Line; // the line being read, without carriage returns
    bool First = true;
    // The verdict on a whole line; nothing when it is blank.
    const auto Judge = [&]() -> std::optional<Format> {
        std::string_view Text = Line;
        if (First && Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
        First = false;
        if (std::all_of(Text.begin(), Text.end(), [](char Character) {
                return IsBlank(static_cast<unsigned char>(Character));
            })) {
            Line.clear();
            return std::nullopt;
        }
        const auto Found = RecogniseFirstLine(Text);
        if (!Found) return Format::Raw;
        return *Found == RecordFormat::IntelHex ? Format::IntelHex : Format::SRecord;
    };
    for (;;) {
        const ssize_t Got = pread(Fd, Block.data(), Block.size(), At);
        if (Got < 0) {
            if (errno == EINTR) continue;
            Code = errno;
            return Format::Raw;
        }
        if (Got == 0) return Judge().value_or(Format::Raw);
        for (ssize_t Index = 0; Index < Got; ++Index) {
            const unsigned char Character = Block[static_cast<std::size_t>(Index)];
            // A text file ends at a Ctrl-Z; its line ends may be CR LF.
            if (Character == 0x1A) return Judge().value_or(Format::Raw);
            if (Character == '\r') continue;
            if (Character == '\n') {
                if (const auto Found = Judge()) return *Found;
                continue;
            }
            Line.push_back(static_cast<char>(Character));
            if (Line.size() > LineLimit) return Format::Raw;
        }
        At += Got;
    }
}

Format FormatByName(const std::string& File) {
    const auto Dot = File.rfind('.');
    const auto Slash = File.rfind('/');
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return Format::Raw;
    std::string Extension = File.substr(Dot + 1);
    std::transform(Extension.begin(), Extension.end(), Extension.begin(),
                   [](unsigned char Character) { return std::tolower(Character); });
    for (const char* Each : {"hex", "ihx", "ihex"}) {
        if (Extension == Each) return Format::IntelHex;
    }
    for (const char* Each : {"s19", "srec", "mot", "s"}) {
        if (Extension == Each) return Format::SRecord;
    }
    return Format::Raw;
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
