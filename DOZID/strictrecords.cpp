// Intel HEX and Motorola S-records as the published formats define them: a
// strict load that refuses a file instead of guessing at it, the test that
// tells whether a line is one whole record, and the two formats written out.
//
// The menu's loaders (records.cpp) load what they can of any text; a script
// that trusts an exit status needs every record checked instead: its
// checksum, its type, its length, and every line of the file a record.
#include "DOZID/dozid.h"
#include "DOZID/imagefiles.h"

#include "platform/dosfile.h"

#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The longest valid record line (records.cpp counts it the same way).
constexpr std::size_t LongestLine = 1 + 2 * (1 + 2 + 1 + 255 + 1);

// A UTF-8 byte-order mark, which some editors put before the first line.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

int HexValue(char Character) {
    if (Character >= '0' && Character <= '9') return Character - '0';
    if (Character >= 'A' && Character <= 'F') return Character - 'A' + 10;
    if (Character >= 'a' && Character <= 'f') return Character - 'a' + 10;
    return -1;
}

bool IsBlank(char Character) {
    return Character == ' ' || Character == '\t' || Character == '\v' || Character == '\f' ||
           Character == '\r' || Character == '\n';
}

std::string_view Trimmed(std::string_view Line) {
    while (!Line.empty() && IsBlank(Line.front())) Line.remove_prefix(1);
    while (!Line.empty() && IsBlank(Line.back())) Line.remove_suffix(1);
    return Line;
}

// The bytes that the hex digits of Digits spell; nothing when there is a
// character that is no hex digit, or an odd number of digits.
std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view Digits) {
    if (Digits.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> Bytes;
    Bytes.reserve(Digits.size() / 2);
    for (std::size_t At = 0; At < Digits.size(); At += 2) {
        const int High = HexValue(Digits[At]);
        const int Low = HexValue(Digits[At + 1]);
        if (High < 0 || Low < 0) return std::nullopt;
        Bytes.push_back(static_cast<std::uint8_t>(High * 16 + Low));
    }
    return Bytes;
}

// One record taken apart: its type, its address (for S-records and Intel
// HEX data records), and the bytes after the address.
struct Record {
    int Type = 0; // Intel HEX: 0x00..0x05; S-record: 0..9
    std::uint32_t Address = 0;
    std::vector<std::uint8_t> Data;
};

// An Intel HEX line taken apart and checked; the problem when it is none.
std::optional<Record> ParseIntel(std::string_view Line, std::string& Problem) {
    if (Line.empty() || Line.front() != ':') {
        Problem = "not an Intel HEX record";
        return std::nullopt;
    }
    const auto Bytes = HexBytes(Line.substr(1));
    if (!Bytes || Bytes->size() < 5) {
        Problem = "not an Intel HEX record";
        return std::nullopt;
    }
    const std::size_t Count = (*Bytes)[0];
    if (Bytes->size() != Count + 5) {
        Problem = "its length does not match its byte count";
        return std::nullopt;
    }
    unsigned Sum = 0;
    for (const std::uint8_t Byte : *Bytes) Sum += Byte;
    if ((Sum & 0xFF) != 0) {
        Problem = "bad checksum";
        return std::nullopt;
    }
    Record Got;
    Got.Type = (*Bytes)[3];
    Got.Address = static_cast<std::uint32_t>((*Bytes)[1] << 8 | (*Bytes)[2]);
    Got.Data.assign(Bytes->begin() + 4, Bytes->end() - 1);
    // The byte count each type takes: data any, end 0, address 2, start 4.
    constexpr std::array<int, 6> Counts = {-1, 0, 2, 4, 2, 4};
    if (Got.Type > 5) {
        char Text[48];
        std::snprintf(Text, sizeof Text, "unknown record type %02X", Got.Type);
        Problem = Text;
        return std::nullopt;
    }
    if (Counts[static_cast<std::size_t>(Got.Type)] >= 0 &&
        static_cast<int>(Count) != Counts[static_cast<std::size_t>(Got.Type)]) {
        char Text[64];
        std::snprintf(Text, sizeof Text, "a type %02X record with %zu data bytes", Got.Type, Count);
        Problem = Text;
        return std::nullopt;
    }
    return Got;
}

// Address bytes of each S-record type; 0 for S4, which is reserved.
constexpr std::array<std::size_t, 10> SAddressBytes = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

// An S-record line taken apart and checked; the problem when it is none.
std::optional<Record> ParseS(std::string_view Line, std::string& Problem) {
    if (Line.size() < 2 || (Line[0] != 'S' && Line[0] != 's') || Line[1] < '0' || Line[1] > '9') {
        Problem = "not an S-record";
        return std::nullopt;
    }
    const auto Bytes = HexBytes(Line.substr(2));
    if (!Bytes || Bytes->empty()) {
        Problem = "not an S-record";
        return std::nullopt;
    }
    const int Type = Line[1] - '0';
    const std::size_t AddressBytes = SAddressBytes[static_cast<std::size_t>(Type)];
    if (AddressBytes == 0) {
        Problem = "S4 is no record type";
        return std::nullopt;
    }
    const std::size_t Count = (*Bytes)[0];
    if (Bytes->size() != Count + 1 || Count < AddressBytes + 1) {
        Problem = "its length does not match its byte count";
        return std::nullopt;
    }
    unsigned Sum = 0;
    for (std::size_t At = 0; At + 1 < Bytes->size(); ++At) Sum += (*Bytes)[At];
    if ((~Sum & 0xFF) != Bytes->back()) {
        Problem = "bad checksum";
        return std::nullopt;
    }
    Record Got;
    Got.Type = Type;
    for (std::size_t At = 1; At <= AddressBytes; ++At)
        Got.Address = Got.Address << 8 | (*Bytes)[At];
    Got.Data.assign(Bytes->begin() + 1 + static_cast<std::ptrdiff_t>(AddressBytes),
                    Bytes->end() - 1);
    return Got;
}

std::optional<Record> Parse(std::string_view Line, RecordFormat Format, std::string& Problem) {
    return Format == RecordFormat::IntelHex ? ParseIntel(Line, Problem) : ParseS(Line, Problem);
}

// Where a strict load stands.
struct StrictLoad {
    StrictSummary Summary;
    // Intel HEX: the base of the data records, and whether it came from a
    // linear address record (addresses run on) or not (they stay inside
    // their 64 KiB segment).
    std::uint64_t Base = 0;
    bool Linear = false;
    std::uint32_t DataRecords = 0; // S1, S2, S3, for the S5 and S6 counts
    bool Ended = false;
    bool Counted = false; // the last record so far is an S5 or S6 count
    // The buffer addresses a record has given a byte so far.
    std::vector<bool> Given = std::vector<bool>(static_cast<std::size_t>(TopAddress) + 1);
};

// Stores one data byte. A byte the file gives again must be the same: two
// values for one address leave the image to a guess. The problem when it
// is not.
std::optional<std::string> Store(StrictLoad& State, std::uint64_t Address, std::uint8_t Byte) {
    if (Address > static_cast<std::uint64_t>(FileTop())) {
        if (State.Summary.OutOfRange < std::numeric_limits<std::int32_t>::max()) {
            ++State.Summary.OutOfRange;
        }
        return std::nullopt;
    }
    if (State.Given[Address]) {
        if (EPROM[Address] == Byte) return std::nullopt;
        char Text[80];
        std::snprintf(Text, sizeof Text,
                      "a second, different byte for address %04X (%02X, then %02X)",
                      static_cast<unsigned>(Address), EPROM[Address], Byte);
        return Text;
    }
    State.Given[Address] = true;
    EPROM[Address] = Byte;
    ++State.Summary.BytesRead; // at most once an address
    return std::nullopt;
}

// Acts on one record; the problem when it cannot be loaded.
std::optional<std::string> Apply(const Record& Got, RecordFormat Format, StrictLoad& State) {
    if (Format == RecordFormat::IntelHex) {
        switch (Got.Type) {
        case 0x00: {
            if (!State.Linear && Got.Address + Got.Data.size() > 0x10000) {
                return "the record runs past the end of its 64 KiB segment";
            }
            for (std::size_t At = 0; At < Got.Data.size(); ++At) {
                if (auto Refused = Store(State, State.Base + Got.Address + At, Got.Data[At])) {
                    return Refused;
                }
            }
            return std::nullopt;
        }
        case 0x01:
            State.Ended = true;
            return std::nullopt;
        case 0x02:
            State.Base = static_cast<std::uint64_t>(Got.Data[0] << 8 | Got.Data[1]) * 16;
            State.Linear = false;
            return std::nullopt;
        case 0x04:
            State.Base = static_cast<std::uint64_t>(Got.Data[0] << 8 | Got.Data[1]) << 16;
            State.Linear = true;
            return std::nullopt;
        default: // start addresses: nothing to store
            return std::nullopt;
        }
    }
    switch (Got.Type) {
    case 1:
    case 2:
    case 3:
        ++State.DataRecords;
        State.Counted = false;
        for (std::size_t At = 0; At < Got.Data.size(); ++At) {
            if (auto Refused =
                    Store(State, static_cast<std::uint64_t>(Got.Address) + At, Got.Data[At])) {
                return Refused;
            }
        }
        return std::nullopt;
    case 5:
    case 6:
        if (Got.Address != State.DataRecords) {
            return "the record count says " + std::to_string(Got.Address) +
                   " data records, the file has " + std::to_string(State.DataRecords) +
                   " before it";
        }
        State.Counted = true;
        return std::nullopt;
    case 7:
    case 8:
    case 9:
        State.Ended = true;
        return std::nullopt;
    default: // S0, the header
        return std::nullopt;
    }
}

} // namespace

const char* RecordFormatName(RecordFormat Format) {
    return Format == RecordFormat::IntelHex ? "Intel HEX" : "S-record";
}

bool IsRecord(std::string_view Line, RecordFormat Format) {
    std::string Problem;
    return Parse(Trimmed(Line), Format, Problem).has_value();
}

std::optional<RecordFormat> RecogniseFirstLine(std::string_view Line) {
    if (Line.starts_with(ByteOrderMark)) Line.remove_prefix(ByteOrderMark.size());
    for (const RecordFormat Format : {RecordFormat::IntelHex, RecordFormat::SRecord}) {
        if (IsRecord(Line, Format)) return Format;
    }
    return std::nullopt;
}

StrictSummary LoadRecordsStrict(DosFile& FileHandle, RecordFormat Format) {
    FileHandle.Rewind();
    StrictLoad State;
    std::string LineRead;
    LineRead.reserve(LongestLine);
    std::int32_t LineNumber = 0;
    while (!State.Ended) {
        const auto Got = FileHandle.ReadLine(LineRead, LongestLine);
        if (Got == DosFile::LineRead::None) break;
        if (LineNumber < std::numeric_limits<std::int32_t>::max()) ++LineNumber;
        std::string_view Line = LineRead;
        if (LineNumber == 1 && Line.starts_with(ByteOrderMark)) {
            Line.remove_prefix(ByteOrderMark.size());
        }
        std::string Problem;
        if (Got == DosFile::LineRead::TooLong) {
            Problem = "longer than any record";
        } else {
            Line = Trimmed(Line);
            if (Line.empty()) continue;
            if (const auto Parsed = Parse(Line, Format, Problem)) {
                if (auto Refused = Apply(*Parsed, Format, State)) Problem = *Refused;
            }
        }
        if (!Problem.empty()) {
            State.Summary.ErrorLine = LineNumber;
            State.Summary.Error = Problem;
            break;
        }
    }
    State.Summary.ReadFailed = FileHandle.ReadFailed();
    // An Intel HEX file closes with its end record; an S-record file with an
    // end record or, where the tool had no start address to give (srec_cat
    // from a binary image), with the count of its data records. Data
    // without either is most likely a file cut short at a line end (a copy
    // or download that stopped), and a part programmed from it would verify
    // against what is missing. A file with no data at all is said to be that
    // instead.
    const bool Data = State.Summary.BytesRead > 0 || State.Summary.OutOfRange > 0;
    if (State.Summary.Error.empty() && !State.Summary.ReadFailed && !State.Ended &&
        !State.Counted && Data) {
        State.Summary.ErrorLine =
            LineNumber < std::numeric_limits<std::int32_t>::max() ? LineNumber + 1 : LineNumber;
        State.Summary.Error =
            Format == RecordFormat::IntelHex
                ? "the file ends without its end record (:00000001FF); was it cut short?"
                : "the file ends without a count (S5, S6) or end record (S7, S8, S9); was it "
                  "cut short?";
    }
    FileHandle.Close();
    return State.Summary;
}

std::string RecordText(RecordFormat Format) {
    constexpr std::uint32_t PerRecord = 16;
    const std::uint64_t Size = static_cast<std::uint64_t>(FileTop()) + 1;
    std::string Text;
    char Line[80];
    const auto Add = [&](const std::vector<std::uint8_t>& Bytes, const char* Start, bool Intel) {
        unsigned Sum = 0;
        std::string Out = Start;
        for (const std::uint8_t Byte : Bytes) {
            std::snprintf(Line, sizeof Line, "%02X", Byte);
            Out += Line;
            Sum += Byte;
        }
        std::snprintf(Line, sizeof Line, "%02X\n",
                      Intel ? (0x100 - (Sum & 0xFF)) & 0xFF : ~Sum & 0xFF);
        Text += Out + Line;
    };
    if (Format == RecordFormat::IntelHex) {
        for (std::uint64_t At = 0; At < Size; At += PerRecord) {
            // Above 64 KiB, an extended linear address record at each 64 KiB.
            if (Size > 0x10000 && At % 0x10000 == 0) {
                Add({2, 0, 0, 4, static_cast<std::uint8_t>(At >> 24),
                     static_cast<std::uint8_t>(At >> 16)},
                    ":", true);
            }
            const auto Count =
                static_cast<std::uint8_t>(std::min<std::uint64_t>(PerRecord, Size - At));
            std::vector<std::uint8_t> Bytes = {Count, static_cast<std::uint8_t>(At >> 8),
                                               static_cast<std::uint8_t>(At), 0};
            Bytes.insert(Bytes.end(), EPROM + At, EPROM + At + Count);
            Add(Bytes, ":", true);
        }
        Text += ":00000001FF\n";
        return Text;
    }
    // S0 header, S1 (S2 above 64 KiB) data, S5 (S6) count, S9 (S8) end.
    const bool Wide = Size > 0x10000;
    Add({8, 0, 0, 'd', 'o', 'z', 'i', 'd'}, "S0", false);
    std::uint32_t Records = 0;
    for (std::uint64_t At = 0; At < Size; At += PerRecord) {
        const auto Count = static_cast<std::uint8_t>(std::min<std::uint64_t>(PerRecord, Size - At));
        std::vector<std::uint8_t> Bytes = {static_cast<std::uint8_t>(Count + (Wide ? 4 : 3))};
        if (Wide) Bytes.push_back(static_cast<std::uint8_t>(At >> 16));
        Bytes.push_back(static_cast<std::uint8_t>(At >> 8));
        Bytes.push_back(static_cast<std::uint8_t>(At));
        Bytes.insert(Bytes.end(), EPROM + At, EPROM + At + Count);
        Add(Bytes, Wide ? "S2" : "S1", false);
        ++Records;
    }
    if (Records <= 0xFFFF) {
        Add({3, static_cast<std::uint8_t>(Records >> 8), static_cast<std::uint8_t>(Records)}, "S5",
            false);
    } else {
        Add({4, static_cast<std::uint8_t>(Records >> 16), static_cast<std::uint8_t>(Records >> 8),
             static_cast<std::uint8_t>(Records)},
            "S6", false);
    }
    if (Wide) {
        Add({4, 0, 0, 0}, "S8", false);
    } else {
        Add({3, 0, 0}, "S9", false);
    }
    return Text;
}
