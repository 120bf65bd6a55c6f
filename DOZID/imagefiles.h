// Inside the core: the file part of the image file operations, on a stream
// that is already open, and the layouts of the two record formats. The public
// operations (dozid.h) ask for the name and open the file; the fuzz targets
// hand over streams of their own.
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
};

// Motorola S1 records: "S1ccaaaadd...ss"; the count covers address, data and
// checksum.
inline constexpr RecordLayout S19Layout{1, '1', 2, 4, 8, 3};
// Intel HEX records: ":ccaaaatt dd...ss"; the count covers the data alone.
inline constexpr RecordLayout HEXLayout{0, ':', 1, 3, 9, 0};

// The prompt for a file name and the name typed, used whole.
std::string AskFileName();

// Loads every record line of FileHandle (text mode) into the image buffer,
// closes the file and prints the summary.
void LoadRecords(DosFile& FileHandle, const RecordLayout& Layout);

// Loads FileHandle (byte mode) into the image buffer from address 0, closes
// the file and prints the summary.
void LoadRaw(DosFile& FileHandle);
