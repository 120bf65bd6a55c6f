// The characters of the two hexadecimal record formats as every reader of
// them takes them: the menu's loaders, the strict loader and dozid's format
// recognition. Hex digits of either case, the blanks around a line, and the
// length of the longest record line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Value of each character as a hex digit, -1 for none.
inline constexpr std::array<std::int8_t, 256> HexDigitValues = [] {
    std::array<std::int8_t, 256> Table{};
    Table.fill(-1);
    for (std::size_t Digit = 0; Digit < 10; ++Digit)
        Table['0' + Digit] = static_cast<std::int8_t>(Digit);
    for (std::size_t Digit = 0; Digit < 6; ++Digit) {
        Table['A' + Digit] = static_cast<std::int8_t>(10 + Digit);
        Table['a' + Digit] = static_cast<std::int8_t>(10 + Digit);
    }
    return Table;
}();

// The value of Character as a hex digit of either case; -1 when it is none.
constexpr int HexValue(char Character) {
    return HexDigitValues[static_cast<unsigned char>(Character)];
}

constexpr bool IsHexDigit(char Character) {
    return HexValue(Character) >= 0;
}

// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsBlank(char Character) {
    return Character == ' ' || Character == '\t' || Character == '\n' || Character == '\v' ||
           Character == '\f' || Character == '\r';
}

// Line without the blanks before and after it.
constexpr std::string_view Trimmed(std::string_view Line) {
    while (!Line.empty() && IsBlank(Line.front())) Line.remove_prefix(1);
    while (!Line.empty() && IsBlank(Line.back())) Line.remove_suffix(1);
    return Line;
}

// True when Line holds nothing but blanks.
constexpr bool IsBlankLine(std::string_view Line) {
    return Trimmed(Line).empty();
}

// The longest valid record line, with 255 bytes in its count: Intel HEX is
// ':' then count, two address bytes, type, 255 data bytes and checksum, two
// hex digits each; an S-record is its type ("S1") then the count and the 255
// bytes it counts (address, data, checksum).
inline constexpr std::size_t LongestHEXRecord = 1 + 2 * (1 + 2 + 1 + 255 + 1);
inline constexpr std::size_t LongestS19Record = 2 + 2 * (1 + 255);
inline constexpr std::size_t LongestRecordLine =
    LongestHEXRecord > LongestS19Record ? LongestHEXRecord : LongestS19Record;
static_assert(LongestRecordLine == 521);
