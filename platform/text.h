#pragma once
// Names compared as a user types them, whatever their case: "27c128" names
// the 27C128. For the programs and the simulator alike.
#include <algorithm>
#include <cctype>
#include <string_view>

// The same character, whatever its case.
inline bool SameLetter(char Left, char Right) {
    return std::toupper(static_cast<unsigned char>(Left)) ==
           std::toupper(static_cast<unsigned char>(Right));
}

// The same text, whatever its case.
inline bool SameText(std::string_view Left, std::string_view Right) {
    return Left.size() == Right.size() &&
           std::equal(Left.begin(), Left.end(), Right.begin(), SameLetter);
}
