// Motorola S-record and Intel HEX loaders: one algorithm, two record layouts.
#include "DOZID/dozid.h"
#include "DOZID/hexlex.h"
#include "DOZID/imagefiles.h"

#include "platform/console.h"
#include "platform/dosfile.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string_view>

namespace {

// A count that stops at its largest value instead of overflowing.
void CountUp(std::int32_t& Count) {
    if (Count < std::numeric_limits<std::int32_t>::max()) ++Count;
}

// Reads the hex number at Offset of the line text: blanks before the first
// digit are skipped and do not count, then at most MaxDigits digits of either
// case. Nothing past the line text is read. When no digit is found, Value
// keeps what it held. True when a digit was found.
template <typename Number>
bool ConvertField(std::string_view LineText, std::size_t Offset, int MaxDigits, Number& Value) {
    std::size_t At = Offset;
    while (At < LineText.size() && IsBlank(LineText[At])) ++At;
    std::int32_t Found = 0;
    int Digits = 0;
    while (Digits < MaxDigits && At < LineText.size()) {
        const int Digit = HexValue(LineText[At]);
        if (Digit < 0) break;
        Found = Found * 16 + Digit;
        ++Digits;
        ++At;
    }
    if (Digits > 0) Value = static_cast<Number>(Found);
    return Digits > 0;
}

// True when the Count characters at Offset are all hex digits.
bool HexDigitsAt(std::string_view LineText, std::size_t Offset, std::size_t Count) {
    if (LineText.size() < Offset + Count) return false;
    return std::all_of(LineText.begin() + static_cast<std::ptrdiff_t>(Offset),
                       LineText.begin() + static_cast<std::ptrdiff_t>(Offset + Count), IsHexDigit);
}

// Working state of one load. A field without digits keeps the value of the
// previous record of the same load; the first record of a load finds 0.
struct Load {
    std::span<std::uint8_t> Image; // the buffer loaded
    std::int32_t Top = -1;         // its highest address
    std::int32_t Length = 0;       // data bytes of the record not yet handled
    std::int32_t ReadAddress = 0;  // buffer address of the next data byte
    std::int16_t ValueRead = 0;    // last data byte read from the text
    std::int32_t BytesRead = 0;    // stored in the buffer
    std::int32_t OutOfRange = 0;   // addressed above Top
    bool Dots = true;              // a dot per byte stored, as the menu shows
    std::int32_t TooLong = 0;      // lines longer than any record, skipped
    // Intel HEX: the address the last segment (type 02) or linear (type 04)
    // address record set, added to every data record's address field.
    std::int64_t Base = 0;
};

// Intel HEX record types the loader acts on; a type field without digits
// counts as data.
constexpr int DataRecord = 0x00;
constexpr int SegmentAddressRecord = 0x02;
constexpr int LinearAddressRecord = 0x04;

// A record that is not data stores nothing and leaves the load as it was,
// except that a well-formed address record (count 2, four digits of
// address) sets the base of the data records after it. False for a data
// record.
bool AddressRecord(std::string_view LineText, const RecordLayout& Layout, Load& State) {
    int Type = DataRecord;
    ConvertField(LineText, Layout.TypeOffset, 2, Type);
    if (Type == DataRecord) return false;
    std::int32_t Count = 0;
    ConvertField(LineText, Layout.CountOffset, 2, Count);
    if ((Type == SegmentAddressRecord || Type == LinearAddressRecord) && Count == 2 &&
        HexDigitsAt(LineText, Layout.DataOffset, 4)) {
        std::int64_t Value = 0;
        ConvertField(LineText, Layout.DataOffset, 4, Value);
        State.Base = Type == SegmentAddressRecord ? Value * 16 : Value * 65536;
    }
    return true;
}

void ExamineLine(std::string_view LineText, const RecordLayout& Layout, Load& State) {
    if (LineText.size() <= Layout.MarkOffset || LineText[Layout.MarkOffset] != Layout.Mark) return;
    if (Layout.TypeOffset != 0 && AddressRecord(LineText, Layout, State)) return;
    ConvertField(LineText, Layout.CountOffset, 2, State.Length);
    std::int32_t Field = 0;
    if (ConvertField(LineText, Layout.AddressOffset, 4, Field)) {
        // Above the 32-bit count an address only needs to stay above the top.
        State.ReadAddress = static_cast<std::int32_t>(
            std::min<std::int64_t>(State.Base + Field, std::numeric_limits<std::int32_t>::max()));
    }
    // A count below the adjustment leaves a negative length: nothing loads.
    // Every S1 count field without digits subtracts again, so the subtraction
    // stops short of the smallest value instead of overflowing.
    if (State.Length >= std::numeric_limits<std::int32_t>::min() + Layout.CountAdjust) {
        State.Length -= Layout.CountAdjust;
    }
    std::size_t DummyString = Layout.DataOffset;
    while (State.Length > 0) {
        if (DummyString >= LineText.size()) {
            // The record promised more than its line holds.
            State.Length = 0;
            break;
        }
        if (State.ReadAddress > State.Top) {
            CountUp(State.OutOfRange);
        } else {
            CountUp(State.BytesRead);
            if (State.Dots) FormatOut(".");
            ConvertField(LineText, DummyString, 2, State.ValueRead);
            State.Image[static_cast<std::size_t>(State.ReadAddress)] =
                static_cast<std::uint8_t>(State.ValueRead & 0xFF);
        }
        // Addresses count up without wrapping; past the top they only need to
        // stay past it.
        if (State.ReadAddress < std::numeric_limits<std::int32_t>::max()) ++State.ReadAddress;
        --State.Length;
        DummyString += 2;
    }
}

void ReadRecordFile(const RecordLayout& Layout) {
    const std::string FileName = AskFileName();
    auto FileHandle = DosFile::Open(FileName, DosFile::Mode::TextRead);
    if (!FileHandle) {
        LineOut("Cant Find File");
        return;
    }
    LoadRecords(*FileHandle, FileImage(), Layout);
}

} // namespace

LoadSummary LoadRecords(DosFile& FileHandle, std::span<std::uint8_t> Image,
                        const RecordLayout& Layout, LoadReport Report) {
    FileHandle.Rewind();
    Load State;
    State.Image = Image;
    // Addresses and counts are 32-bit: a larger buffer is loaded up to there.
    constexpr std::size_t Largest = std::numeric_limits<std::int32_t>::max();
    State.Top = static_cast<std::int32_t>(std::min(Image.size(), Largest)) - 1;
    State.Dots = Report == LoadReport::Console;
    // Each line without its line end, up to the longest record: a longer
    // line is no record and is skipped; ExamineLine never looks past that
    // length anyway.
    std::string LineRead;
    LineRead.reserve(LongestRecordLine);
    for (;;) {
        const auto Got = FileHandle.ReadLine(LineRead, LongestRecordLine);
        if (Got == DosFile::LineRead::None) break;
        if (Got == DosFile::LineRead::TooLong) {
            CountUp(State.TooLong);
        } else {
            ExamineLine(LineRead, Layout, State);
        }
    }
    const bool Failed = FileHandle.ReadFailed();
    FileHandle.Close();
    if (Report == LoadReport::Console) {
        FormatOut("\n%4d Bytes read, %4d Bytes out of range\n", State.BytesRead, State.OutOfRange);
        if (State.TooLong > 0) FormatOut("%4d Lines too long, skipped\n", State.TooLong);
        if (Failed) LineOut("Error Reading File");
    }
    return {.BytesRead = State.BytesRead,
            .OutOfRange = State.OutOfRange,
            .TooLong = State.TooLong,
            .ReadFailed = Failed};
}

void ReadS19File() {
    ReadRecordFile(S19Layout);
}

void ReadHEXFile() {
    ReadRecordFile(HEXLayout);
}
