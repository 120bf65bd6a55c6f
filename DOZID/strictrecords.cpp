// Intel HEX and Motorola S-records as the published formats define them: a
// strict load that refuses a file instead of guessing at it, the test that
// tells whether a line is one whole record, and the two formats written out.
//
// The menu's loaders (records.cpp) load what they can of any text; a script
// that trusts an exit status needs every record checked instead: its
// checksum, its type, its length, and every line of the file a record.
#include "DOZID/hexlex.h"
#include "DOZID/imagefiles.h"

#include "platform/dosfile.h"
#include "platform/format.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A UTF-8 byte-order mark, which some editors put before the first line.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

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
        Problem = Formatted("unknown record type %02X", Got.Type);
        return std::nullopt;
    }
    if (Counts[static_cast<std::size_t>(Got.Type)] >= 0 &&
        static_cast<int>(Count) != Counts[static_cast<std::size_t>(Got.Type)]) {
        Problem = Formatted("a type %02X record with %zu data bytes", Got.Type, Count);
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
    std::span<std::uint8_t> Image; // the buffer loaded
    std::uint64_t Offset = 0;      // the file address of its address 0
    // Intel HEX: the base of the data records, and whether it came from a
    // linear address record (addresses run on) or not (they stay inside
    // their 64 KiB segment).
    std::uint64_t Base = 0;
    bool Linear = false;
    std::uint32_t DataRecords = 0; // S1, S2, S3, for the S5 and S6 counts
    bool Ended = false;
    std::int32_t EndLine = 0;         // the line of the end record
    bool Counted = false;             // the last record so far is an S5 or S6 count
    std::int32_t HeaderAfterData = 0; // an S0 header after data records: its line
    std::int32_t LineNumber = 0;      // the line being read, from 1
    // The buffer addresses a record has given a byte so far.
    std::vector<bool> Given;
};

// Stores one data byte. A byte the file gives again must be the same: two
// values for one address leave the image to a guess. The problem when it
// is not.
std::optional<std::string> Store(StrictLoad& State, std::uint64_t FileAddress, std::uint8_t Byte) {
    StrictSummary& Data = State.Summary;
    if (Data.BytesRead == 0 && Data.OutOfRange == 0) {
        Data.DataLow = Data.DataHigh = FileAddress;
    } else {
        Data.DataLow = std::min(Data.DataLow, FileAddress);
        Data.DataHigh = std::max(Data.DataHigh, FileAddress);
    }
    if (FileAddress < State.Offset || FileAddress - State.Offset >= State.Image.size()) {
        StrictSummary& Sum = State.Summary;
        if (Sum.OutOfRange == 0) {
            Sum.BeyondLow = Sum.BeyondHigh = FileAddress;
            Sum.BeyondOneSpan = true;
        } else if (FileAddress + 1 >= Sum.BeyondLow && FileAddress <= Sum.BeyondHigh + 1) {
            Sum.BeyondLow = std::min(Sum.BeyondLow, FileAddress);
            Sum.BeyondHigh = std::max(Sum.BeyondHigh, FileAddress);
        } else {
            Sum.BeyondOneSpan = false;
        }
        if (Sum.OutOfRange < std::numeric_limits<std::int32_t>::max()) ++Sum.OutOfRange;
        return std::nullopt;
    }
    const std::uint64_t Address = FileAddress - State.Offset;
    if (State.Given[Address]) {
        if (State.Image[Address] == Byte) return std::nullopt;
        return Formatted("a second, different byte for address %04X (%02X, then %02X)",
                         static_cast<unsigned>(Address), State.Image[Address], Byte);
    }
    State.Given[Address] = true;
    State.Image[Address] = Byte;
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
            State.EndLine = State.LineNumber;
            return std::nullopt;
        case 0x02:
        case 0x04:
            // As srec_cat reads them: the base is in the data, and an
            // address field that is not 0000 says the record is not what
            // it seems.
            if (Got.Address != 0) {
                return Formatted("the address field of a type %02X record must be 0000, not %04X",
                                 Got.Type, static_cast<unsigned>(Got.Address));
            }
            if (Got.Type == 0x04) {
                State.Base = static_cast<std::uint64_t>(Got.Data[0] << 8 | Got.Data[1]) << 16;
                State.Linear = true;
                return std::nullopt;
            }
            State.Base = static_cast<std::uint64_t>(Got.Data[0] << 8 | Got.Data[1]) * 16;
            State.Linear = false;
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
            std::string Problem = "the record count says " + std::to_string(Got.Address) +
                                  " data records, the file has " +
                                  std::to_string(State.DataRecords) + " before it";
            if (State.HeaderAfterData != 0) {
                Problem += "; line " + std::to_string(State.HeaderAfterData) +
                           " starts another file with its header (two files joined?)";
            }
            return Problem;
        }
        State.Counted = true;
        return std::nullopt;
    case 7:
    case 8:
    case 9:
        State.Ended = true;
        State.EndLine = State.LineNumber;
        return std::nullopt;
    default: // S0, the header
        if (State.DataRecords > 0 && State.HeaderAfterData == 0) {
            State.HeaderAfterData = State.LineNumber;
        }
        return std::nullopt;
    }
}

// A data record: one that puts bytes into the image.
bool IsData(const Record& Got, RecordFormat Format) {
    return Format == RecordFormat::IntelHex ? Got.Type == 0x00 : Got.Type >= 1 && Got.Type <= 3;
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

StrictSummary LoadRecordsStrict(DosFile& FileHandle, std::span<std::uint8_t> Image,
                                RecordFormat Format, std::uint64_t Offset) {
    FileHandle.Rewind();
    StrictLoad State;
    State.Image = Image;
    State.Offset = Offset;
    State.Given.assign(Image.size(), false);
    // One line and its line end, and one character more: a line that fills
    // it is longer than any record, and is refused there, without reading
    // on to its end (a file of one endless line, such as /dev/zero).
    std::array<char, LongestRecordLine + ByteOrderMark.size() + 2> Piece;
    for (;;) {
        const std::size_t Limit =
            LongestRecordLine + (State.LineNumber == 0 ? ByteOrderMark.size() : 0) + 1;
        const std::size_t Got = FileHandle.ReadPiece(std::span<char>(Piece.data(), Limit + 1));
        if (Got == 0) break;
        if (State.LineNumber < std::numeric_limits<std::int32_t>::max()) ++State.LineNumber;
        std::string_view Line(Piece.data(), Got);
        if (State.LineNumber == 1 && Line.starts_with(ByteOrderMark)) {
            Line.remove_prefix(ByteOrderMark.size());
        }
        const bool Whole = Line.ends_with('\n') || Got < Limit + 1;
        if (Line.ends_with('\n')) Line.remove_suffix(1);
        std::string Problem;
        if (!Whole || Line.size() > LongestRecordLine) {
            // After the end record, no more records: the reading stops.
            if (State.Ended) break;
            Problem = "longer than any record";
        } else {
            Line = Trimmed(Line);
            if (Line.empty()) continue;
            const auto Parsed = Parse(Line, Format, Problem);
            if (State.Ended) {
                // After the end record only another file's data is looked
                // for: what followed the end was never read before.
                Problem.clear();
                if (Parsed && IsData(*Parsed, Format)) {
                    Problem = "a data record after the end record on line " +
                              std::to_string(State.EndLine) + " (two files joined?)";
                }
            } else if (Parsed) {
                if (auto Refused = Apply(*Parsed, Format, State)) Problem = *Refused;
            }
        }
        if (!Problem.empty()) {
            State.Summary.ErrorLine = State.LineNumber;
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
        State.Summary.ErrorLine = State.LineNumber < std::numeric_limits<std::int32_t>::max()
                                      ? State.LineNumber + 1
                                      : State.LineNumber;
        State.Summary.Error =
            Format == RecordFormat::IntelHex
                ? "the file ends without its end record (:00000001FF); was it cut short?"
                : "the file ends without a count (S5, S6) or end record (S7, S8, S9); was it "
                  "cut short?";
    }
    FileHandle.Close();
    return State.Summary;
}

std::string RecordText(std::span<const std::uint8_t> Image, RecordFormat Format,
                       std::uint64_t Offset, int DataType) {
    constexpr std::uint64_t PerRecord = 16;
    const std::uint64_t Size = Image.size();
    const std::uint64_t Last = Offset + Size - 1; // the highest file address
    std::string Text;
    // A byte as two upper-case hex digits.
    const auto AddHex = [&](unsigned Byte) {
        constexpr std::string_view Digits = "0123456789ABCDEF";
        Text += Digits[(Byte >> 4) & 0xF];
        Text += Digits[Byte & 0xF];
    };
    const auto Add = [&](const std::vector<std::uint8_t>& Bytes, const char* Start, bool Intel) {
        unsigned Sum = 0;
        Text += Start;
        for (const std::uint8_t Byte : Bytes) {
            AddHex(Byte);
            Sum += Byte;
        }
        AddHex(Intel ? (0x100 - (Sum & 0xFF)) & 0xFF : ~Sum & 0xFF);
        Text += '\n';
    };
    // 16 bytes a record, none across a 64 KiB boundary of the file's
    // addresses.
    const auto Count = [&](std::uint64_t At) {
        const std::uint64_t Address = Offset + At;
        return static_cast<std::uint8_t>(
            std::min({PerRecord, Size - At, 0x10000 - (Address & 0xFFFF)}));
    };
    if (Format == RecordFormat::IntelHex) {
        std::uint64_t Upper = 0; // the extended linear address in force
        for (std::uint64_t At = 0; At < Size; At += Count(At)) {
            const std::uint64_t Address = Offset + At;
            // An extended linear address record wherever the upper 16 bits
            // change.
            if (Address >> 16 != Upper) {
                Upper = Address >> 16;
                Add({2, 0, 0, 4, static_cast<std::uint8_t>(Upper >> 8),
                     static_cast<std::uint8_t>(Upper)},
                    ":", true);
            }
            const std::uint8_t Bytes = Count(At);
            std::vector<std::uint8_t> Record = {Bytes, static_cast<std::uint8_t>(Address >> 8),
                                                static_cast<std::uint8_t>(Address), 0};
            const auto Data = Image.subspan(At, Bytes);
            Record.insert(Record.end(), Data.begin(), Data.end());
            Add(Record, ":", true);
        }
        Text += ":00000001FF\n";
        return Text;
    }
    // S0 header; S1, S2 or S3 data (the type asked for, or a wider one that
    // the addresses need); S5 (S6) count; S9, S8 or S7 end.
    const int Type = std::max(DataType, Last > 0xFFFFFF ? 3 : Last > 0xFFFF ? 2 : 1);
    const auto AddressBytes = static_cast<std::uint8_t>(Type + 1);
    const char* const DataStart[] = {"S1", "S2", "S3"};
    Add({8, 0, 0, 'd', 'o', 'z', 'i', 'd'}, "S0", false);
    std::uint32_t Records = 0;
    for (std::uint64_t At = 0; At < Size; At += Count(At)) {
        const std::uint64_t Address = Offset + At;
        const std::uint8_t Bytes = Count(At);
        std::vector<std::uint8_t> Record = {static_cast<std::uint8_t>(Bytes + AddressBytes + 1)};
        for (int Shift = 8 * (AddressBytes - 1); Shift >= 0; Shift -= 8) {
            Record.push_back(static_cast<std::uint8_t>(Address >> Shift));
        }
        const auto Data = Image.subspan(At, Bytes);
        Record.insert(Record.end(), Data.begin(), Data.end());
        Add(Record, DataStart[Type - 1], false);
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
    // The end record: its address as wide as the data records'.
    std::vector<std::uint8_t> End = {static_cast<std::uint8_t>(AddressBytes + 1)};
    End.insert(End.end(), AddressBytes, 0);
    Add(End, Type == 3 ? "S7" : Type == 2 ? "S8" : "S9", false);
    return Text;
}
