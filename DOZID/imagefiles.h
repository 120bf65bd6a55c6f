// Public, beside dozid.h: the file part of the image file operations, on a
// stream that is already open and a buffer the caller gives, and the layouts
// of the two record formats, for programs and tools that hand over streams
// and buffers of their own (dozid's command line, the fuzz targets). The
// menu's operations (dozid.h) ask for the name, open the file and pass the
// core's buffer (FileImage). Byte n of a buffer is device address n; the
// loads and saves never reach outside the buffer they are given.
#pragma once

#include "platform/dosfile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Where the fields of one record line lie, and how its byte count becomes the
// number of data bytes. Offsets count from 0 at the first character of the
// line.
struct RecordLayout {
    std::size_t MarkOffset;    // a line is a record when the character here...
    char Mark;                 // ...is this one
    std::size_t CountOffset;   // byte count, 2 hex digits
    std::size_t AddressOffset; // load address of the first data byte, 4 hex digits
    std::size_t DataOffset;    // first data digit, 2 hex digits per byte
    std::int32_t CountAdjust;  // count bytes that are no data bytes
    std::size_t TypeOffset;    // record type, 2 hex digits; 0: the format has none
};

// Motorola S1 records: "S1ccaaaadd...ss"; the count covers address, data and
// checksum.
inline constexpr RecordLayout S19Layout{1, '1', 2, 4, 8, 3, 0};
// Intel HEX records: ":ccaaaatt dd...ss"; the count covers the data alone.
// Type 00 (or a type field without digits) is data, placed at the base plus
// its address field; types 02 and 04 with two bytes of address set the base
// (the address x 16, or x 65536); every other type stores nothing.
inline constexpr RecordLayout HEXLayout{0, ':', 1, 3, 9, 0, 7};

// The prompt for a file name and the name typed, used whole.
std::string AskFileName();

// The core's image buffer EPROM up to FileTop(): what the menu's operations
// load and save.
std::span<std::uint8_t> FileImage();

// How a load reports: Console prints what the menu shows (a dot per record
// byte stored, the summary, "Error Reading File"); Quiet prints nothing and
// leaves the report to the caller.
enum class LoadReport : std::uint8_t { Console, Quiet };

// What a load found.
struct LoadSummary {
    std::int32_t BytesRead = 0;  // stored in the buffer
    std::int32_t OutOfRange = 0; // record data bytes addressed beyond the buffer
    std::int32_t TooLong = 0;    // lines longer than any record, skipped
    bool Beyond = false;         // raw, quiet: the file goes on past the buffer
    bool ReadFailed = false;     // the load stopped because the file could not be read
};

// Loads every record line of FileHandle (text mode) into Image and closes
// the file.
LoadSummary LoadRecords(DosFile& FileHandle, std::span<std::uint8_t> Image,
                        const RecordLayout& Layout, LoadReport Report = LoadReport::Console);

// Loads FileHandle (byte mode) into Image from address 0 and closes the
// file. A console load stops at a full buffer without looking further; a
// quiet one reads one byte more to tell whether the file goes on.
LoadSummary LoadRaw(DosFile& FileHandle, std::span<std::uint8_t> Image,
                    LoadReport Report = LoadReport::Console);

// Writes Image whole to FileHandle (byte mode) where it stands and closes
// it; false when a write or the close failed.
bool SaveRaw(DosFile& FileHandle, std::span<const std::uint8_t> Image);

// ---- The published record formats, strictly --------------------------------

enum class RecordFormat : std::uint8_t { IntelHex, SRecord };

// "Intel HEX" or "S-record".
const char* RecordFormatName(RecordFormat Format);

// What a strict load found. ErrorLine is 0 when every line was a record that
// loaded; otherwise the load stopped at that line (counted from 1) and Error
// says what is wrong with it.
struct StrictSummary {
    std::int32_t BytesRead = 0;  // stored in the buffer
    std::int32_t OutOfRange = 0; // data bytes addressed outside the part
    // The file addresses of the data outside the part: lowest and highest,
    // and whether they make one span without a gap (in the order read).
    std::uint64_t BeyondLow = 0;
    std::uint64_t BeyondHigh = 0;
    bool BeyondOneSpan = false;
    // The lowest and highest file address of all the data, in the part or
    // not (both 0 when there is none).
    std::uint64_t DataLow = 0;
    std::uint64_t DataHigh = 0;
    bool ReadFailed = false;
    std::int32_t ErrorLine = 0;
    std::string Error;
};

// Loads FileHandle (text mode) as the format defines it and closes the file.
// Every line but blank ones must be a record of the format with a right
// checksum. Intel HEX: types 00 to 05, data placed by the segment (02) and
// linear (04) address records. S-records: S0 passed over, S1, S2 and S3
// data at 16, 24 and 32-bit addresses, S5 and S6 counts checked, S7, S8 and
// S9 end the file (lines after them are not read). A file with data must
// close with its end record (Intel HEX) or an end or count record
// (S-records): one cut short at a line end has neither. A byte given again
// for a buffer address must be the same; BytesRead counts each address
// once. A UTF-8 byte-order mark before the first line is passed over.
// After the end record the rest of the file is read for data records only:
// one there is refused (two files joined), and a line longer than any
// record stops the reading. Intel HEX address records (02, 04) need the
// address field 0000. A line longer than any record is refused as soon as
// it is that long, so memory and time stay bounded whatever the input.
// Offset is the file address of Image's address 0: data below it, or at
// Image's size above it or further, is out of range. Nothing is printed.
StrictSummary LoadRecordsStrict(DosFile& FileHandle, std::span<std::uint8_t> Image,
                                RecordFormat Format, std::uint64_t Offset = 0);

// True when Line, blanks around it aside, is one whole valid record of
// Format, checksum included.
bool IsRecord(std::string_view Line, RecordFormat Format);

// The format of which the first line that is not blank is a valid record
// (a byte-order mark before it passed over); nothing when it is neither.
std::optional<RecordFormat> RecogniseFirstLine(std::string_view Line);

// Image, address 0 first at file address Offset, as
// records of Format with LF line ends: 16 data bytes a record, none across
// a 64 KiB boundary. Intel HEX: type 00 records (a type 04 record wherever
// the upper 16 bits of the address change from 0), then ":00000001FF".
// S-records: an S0 header, data records of type DataType (1, 2 or 3; wider
// when the addresses need it), an S5 count (S6) and the matching end (S9,
// S8, S7).
std::string RecordText(std::span<const std::uint8_t> Image, RecordFormat Format,
                       std::uint64_t Offset = 0, int DataType = 1);
