// The board's address bit scrambling and its inverse.
#include "DOZID/dozid.h"

#include <array>

namespace {

// Where each address bit goes when scrambled: bit n of a plain address
// becomes bit ScrambledBit[n]. Bits 0, 3, 14 and 15 stay in place.
constexpr std::array<std::uint8_t, 16> ScrambledBit = {0, 10, 11, 3, 5, 9, 8,  13,
                                                       6, 7,  12, 4, 1, 2, 14, 15};

// The inverse permutation, derived so that the two can never disagree.
constexpr std::array<std::uint8_t, 16> PlainBit = [] {
    std::array<std::uint8_t, 16> Inverse{};
    for (std::uint8_t Bit = 0; Bit < 16; ++Bit) Inverse[ScrambledBit[Bit]] = Bit;
    return Inverse;
}();

std::int16_t MoveBits(std::int16_t AddressIn, const std::array<std::uint8_t, 16>& To) {
    const auto In = static_cast<std::uint16_t>(AddressIn);
    std::uint16_t DummyAddress = 0;
    for (std::uint8_t Bit = 0; Bit < 16; ++Bit) {
        if ((In & (1U << Bit)) != 0) DummyAddress |= static_cast<std::uint16_t>(1U << To[Bit]);
    }
    return static_cast<std::int16_t>(DummyAddress);
}

} // namespace

std::int16_t Jumble(std::int16_t AddressIn) {
    return MoveBits(AddressIn, ScrambledBit);
}

std::int16_t UnJumble(std::int16_t AddressIn) {
    return MoveBits(AddressIn, PlainBit);
}
