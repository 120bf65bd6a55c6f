// The input formats of dozid's -w and -m, and how a file's first characters
// tell them apart when no format is given.
#pragma once

#include <cstdint>

enum class Format : std::uint8_t { Recognise, Raw, IntelHex, SRecord };

// The format the file's first characters name: the first that is not blank
// is ':' for Intel HEX, 'S' followed by a digit for an S-record; anything
// else is raw. Reads from the file's start without moving it; Code is set
// when a read fails.
Format Recognise(int Fd, int& Code);

// The format as messages name it.
const char* FormatName(Format Kind);
