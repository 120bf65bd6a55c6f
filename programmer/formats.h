// The file formats of dozid's command line: how the input of -w and -m is
// recognised when no format is given, and which format -r writes by the
// output file's name.
#pragma once

#include <cstdint>
#include <string>

enum class Format : std::uint8_t { Recognise, Raw, IntelHex, SRecord };

// Intel HEX or S-records when the first line that is not blank (a UTF-8
// byte-order mark before it passed over) is one whole valid record of that
// format, checksum included; anything else is raw. Reads from the file's
// start without moving it; Code is set when a read fails.
Format Recognise(int Fd, int& Code);

// The format -r writes to File: Intel HEX for .hex, .ihx and .ihex,
// S-records for .s19, .srec, .mot and .s (either case), raw for any other
// name and for standard output ("-").
Format FormatByName(const std::string& File);

// The format as messages name it.
const char* FormatName(Format Kind);
