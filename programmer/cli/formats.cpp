// Recognising dozid's input formats, with the core's test of a record.
#include "programmer/cli/formats.h"

#include "DOZID/hexlex.h"
#include "DOZID/imagefiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

// More than the longest record line, blanks around it allowed: a first line
// this long is no record.
constexpr std::size_t LineLimit = 600;
static_assert(LineLimit > LongestRecordLine);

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
        if (IsBlankLine(Text)) {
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

namespace {

// The name's extension in lower case; empty when it has none.
std::string Extension(const std::string& File) {
    const auto Dot = File.rfind('.');
    const auto Slash = File.rfind('/');
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return {};
    std::string Found = File.substr(Dot + 1);
    std::transform(Found.begin(), Found.end(), Found.begin(),
                   [](unsigned char Character) { return std::tolower(Character); });
    return Found;
}

bool AllHex(std::string_view Text) {
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), IsHexDigit);
}

// A line that begins as a record does (":" and hex digits, or "S", a
// digit and hex digits), whether or not the rest of it is valid.
std::optional<Format> RecordLike(std::string_view Line) {
    while (!Line.empty() && IsBlank(Line.front())) {
        Line.remove_prefix(1);
    }
    if (Line.size() >= 2 && Line[0] == ':' && IsHexDigit(Line[1])) return Format::IntelHex;
    if (Line.size() >= 3 && (Line[0] == 'S' || Line[0] == 's') && Line[1] >= '0' &&
        Line[1] <= '9' && IsHexDigit(Line[2])) {
        return Format::SRecord;
    }
    return std::nullopt;
}

// A line of an assembler's listing: an address of 4 to 8 hex digits (a
// line number before it, a colon after it, may be there), then the bytes
// in hex.
bool ListingLine(std::string_view Line) {
    std::vector<std::string_view> Words;
    while (Words.size() < 3) {
        while (!Line.empty() && IsBlank(Line.front())) {
            Line.remove_prefix(1);
        }
        if (Line.empty()) break;
        std::size_t End = 0;
        while (End < Line.size() && !IsBlank(Line[End])) ++End;
        std::string_view Word = Line.substr(0, End);
        if (Word.ends_with(':')) Word.remove_suffix(1);
        Words.push_back(Word);
        Line.remove_prefix(End);
    }
    const auto Address = [](std::string_view Word) {
        return Word.size() >= 4 && Word.size() <= 8 && AllHex(Word);
    };
    const auto Bytes = [](std::string_view Word) {
        return Word.size() >= 2 && Word.size() <= 8 && Word.size() % 2 == 0 && AllHex(Word);
    };
    for (std::size_t At = 0; At + 1 < Words.size() && At < 2; ++At) {
        if (Address(Words[At]) && Bytes(Words[At + 1])) return true;
        // A line number may stand first.
        if (!std::all_of(Words[At].begin(), Words[At].end(),
                         [](char C) { return C >= '0' && C <= '9'; })) {
            break;
        }
    }
    return false;
}

} // namespace

TextVerdict LooksLikeText(int Fd, std::uint64_t Limit, int& Code) {
    std::array<unsigned char, 4096> Block;
    TextVerdict Verdict;
    std::uint64_t At = 0;
    int Continuations = 0; // of a UTF-8 character still to come
    bool CtrlZ = false;    // the text has ended: only Ctrl-Z may follow
    bool LineEnd = false;
    std::int32_t LineNumber = 1;
    std::string Line;                // the line so far, its first LineLimit characters
    std::optional<Format> FirstLine; // the first line that is not blank: record-like?
    bool FirstSeen = false;
    std::int32_t Listed = 0;   // listing lines
    std::int32_t NonBlank = 0; // lines that are not blank
    const auto EndOfLine = [&] {
        if (!IsBlankLine(Line)) {
            ++NonBlank;
            if (!FirstSeen) {
                FirstSeen = true;
                FirstLine = RecordLike(Line);
            }
            if (Verdict.FirstValid == 0 && Line.size() <= LineLimit) {
                if (const auto Found = RecogniseFirstLine(Line)) {
                    Verdict.FirstValid = LineNumber;
                    Verdict.Records =
                        *Found == RecordFormat::IntelHex ? Format::IntelHex : Format::SRecord;
                }
            }
            if (Line.size() <= LineLimit && ListingLine(Line)) {
                if (Listed++ == 0) Verdict.Example = LineNumber;
            }
        }
        Line.clear();
        if (LineNumber < std::numeric_limits<std::int32_t>::max()) ++LineNumber;
    };
    while (At < Limit) {
        const ssize_t Got = pread(Fd, Block.data(), Block.size(), static_cast<off_t>(At));
        if (Got < 0) {
            if (errno == EINTR) continue;
            Code = errno;
            return {};
        }
        if (Got == 0) break;
        for (ssize_t Index = 0; Index < Got; ++Index) {
            const unsigned char Character = Block[static_cast<std::size_t>(Index)];
            if (CtrlZ) {
                if (Character != 0x1A) return {};
                continue;
            }
            if (Continuations > 0) {
                if (Character < 0x80 || Character > 0xBF) return {};
                --Continuations;
            } else if (Character >= 0xC2 && Character <= 0xDF) {
                Continuations = 1;
            } else if (Character >= 0xE0 && Character <= 0xEF) {
                Continuations = 2;
            } else if (Character >= 0xF0 && Character <= 0xF4) {
                Continuations = 3;
            } else if (Character == '\n') {
                LineEnd = true;
                EndOfLine();
                continue;
            } else if (Character == 0x1A) {
                CtrlZ = true;
                continue;
            } else if (Character != '\t' && Character != '\r' && Character != '\f' &&
                       (Character < 0x20 || Character > 0x7E)) {
                return {};
            }
            if (Line.size() <= LineLimit) Line.push_back(static_cast<char>(Character));
        }
        At += static_cast<std::uint64_t>(Got);
    }
    if (Continuations > 0 || !LineEnd) return {};
    if (!Line.empty()) EndOfLine();
    if (FirstLine || Verdict.FirstValid != 0) {
        Verdict.Looks = TextVerdict::Kind::Records;
        if (FirstLine) Verdict.Records = *FirstLine;
    } else if (Listed >= 3 || (Listed > 0 && Listed == NonBlank)) {
        Verdict.Looks = TextVerdict::Kind::Listing;
    } else {
        Verdict.Looks = TextVerdict::Kind::Text;
    }
    return Verdict;
}

Format FormatByName(const std::string& File) {
    const std::string Found = Extension(File);
    for (const char* Each : {"hex", "ihx", "ihex", "h86", "mcs"}) {
        if (Found == Each) return Format::IntelHex;
    }
    for (const char* Each : {"s19", "s28", "s37", "s1", "s2", "s3", "sx", "srec", "mot", "s"}) {
        if (Found == Each) return Format::SRecord;
    }
    return Format::Raw;
}

int SRecordTypeByName(const std::string& File) {
    const std::string Found = Extension(File);
    if (Found == "s28" || Found == "s2") return 2;
    if (Found == "s37" || Found == "s3") return 3;
    return 1;
}

std::optional<FormatChoice> FormatByOption(std::string_view Value) {
    struct Name {
        std::string_view Text;
        FormatChoice Choice;
    };
    static constexpr std::array<Name, 12> Names = {{
        {"raw", {Format::Raw, 0}},
        {"bin", {Format::Raw, 0}},
        {"binary", {Format::Raw, 0}},
        {"ihex", {Format::IntelHex, 0}},
        {"hex", {Format::IntelHex, 0}},
        {"intel", {Format::IntelHex, 0}},
        {"srec", {Format::SRecord, 0}},
        {"s19", {Format::SRecord, 1}},
        {"s28", {Format::SRecord, 2}},
        {"s37", {Format::SRecord, 3}},
        {"mot", {Format::SRecord, 0}},
        {"motorola", {Format::SRecord, 0}},
    }};
    for (const Name& Each : Names) {
        if (Each.Text == Value) return Each.Choice;
    }
    return std::nullopt;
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
