// Inside the core: the file part of the image file operations, on a stream
// that is already open, and the layouts of the two record formats. The public
// operations (dozid.h) ask for the name and open the file; the fuzz targets
// and dozid's command line hand over streams of their own.
#pragma once

#include "dosfile.h"

#include <cstddef>
#include <cstdint>
#include <string>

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

// How a load reports: Console prints what the menu shows (a dot per record
// byte stored, the summary, "Error Reading File"); Quiet prints nothing and
// leaves the report to the caller.
enum class LoadReport : std::uint8_t { Console, Quiet };

// What a load found.
struct LoadSummary {
    std::int32_t BytesRead = 0;  // stored in the buffer
    std::int32_t OutOfRange = 0; // record data bytes addressed above TopAddress
    std::int32_t TooLong = 0;    // lines longer than any record, skipped
    bool Beyond = false;         // raw, quiet: the file goes on past the buffer
    bool ReadFailed = false;     // the load stopped because the file could not be read
};

// Loads every record line of FileHandle (text mode) into the image buffer
// and closes the file.
LoadSummary LoadRecords(DosFile& FileHandle, const RecordLayout& Layout,
                        LoadReport Report = LoadReport::Console);

// Loads FileHandle (byte mode) into the image buffer from address 0 and
// closes the file. A console load stops at a full buffer without looking
// further; a quiet one reads one byte more to tell whether the file goes on.
LoadSummary LoadRaw(DosFile& FileHandle, LoadReport Report = LoadReport::Console);

// Writes the whole buffer, TopAddress + 1 bytes, to FileHandle (byte mode)
// where it stands and closes it; false when a write or the close failed.
bool SaveRaw(DosFile& FileHandle);
