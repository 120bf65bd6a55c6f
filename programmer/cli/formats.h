// The file formats of dozid's command line: how the input of -w and -m is
// recognised when no format is given, and which format -r writes by the
// output file's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class Format : std::uint8_t { Recognise, Raw, IntelHex, SRecord };

// Intel HEX or S-records when the first line that is not blank (a UTF-8
// byte-order mark before it passed over) is one whole valid record of that
// format, checksum included; anything else is raw. Reads from the file's
// start without moving it; Code is set when a read fails.
Format Recognise(int Fd, int& Code);

// The format File's name says (either case): Intel HEX for .hex .ihx .ihex
// .h86 .mcs, S-records for .s19 .s28 .s37 .s1 .s2 .s3 .sx .srec .mot .s,
// raw for any other name and for standard input or output ("-"). A file so
// named is loaded as that format, and -r writes that format to it.
Format FormatByName(const std::string& File);

// The S-record data type a name asks for: 2 (S2, 24-bit addresses) for .s28
// and .s2, 3 (S3, 32-bit) for .s37 and .s3, 1 (S1) for any other.
int SRecordTypeByName(const std::string& File);

// A value of -f: the format and, for the S-record names that say one, the
// data record type (0: none said).
struct FormatChoice {
    Format Kind;
    int SRecordType;
};
// raw bin binary, ihex hex intel, srec s19 s28 s37 mot motorola; nothing
// for any other.
std::optional<FormatChoice> FormatByOption(std::string_view Value);

// What a file that would be taken as raw looks like when it is text: every
// byte printable ASCII, a tab, form feed, carriage return or line feed (or
// part of a UTF-8 character), with at least one line end; Ctrl-Z only at
// its end.
struct TextVerdict {
    enum class Kind : std::uint8_t {
        NotText,
        Records, // records of Records, its first record-like line damaged
        Listing, // lines of an address and bytes, as an assembler lists them
        Text,    // any other text
    };
    Kind Looks = Kind::NotText;
    Format Records = Format::Raw;
    std::int32_t FirstValid = 0; // the first line that is a valid record; 0: none
    std::int32_t Example = 0;    // Listing: a line that shows it
};
// Reads Fd from its start without moving it, a block at a time, to the
// first byte that is no text, or at most Limit bytes; Code is set when a
// read fails.
TextVerdict LooksLikeText(int Fd, std::uint64_t Limit, int& Code);

// The format as messages name it.
const char* FormatName(Format Kind);
