/*
 * Computes the three sums of a byte span: zlib's CRC-32 fed in pieces, nettle's SHA-1 written as
 * lower-case hex, and the byte total cut to 16 bits.
 */
#include "programmer/dump/hashes.h"

#include <nettle/sha1.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

std::uint32_t Crc32(std::span<const std::uint8_t> Bytes) {
    // zlib's crc32 with a null buffer returns the starting value for a new CRC.
    uLong Crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt's worth at a time.
    while (!Bytes.empty()) {
        // Pieces of at most the largest uInt keep the cast below exact where size_t is wider.
        const std::size_t Chunk =
            std::min<std::size_t>(Bytes.size(), std::numeric_limits<uInt>::max());
        Crc = crc32(Crc, Bytes.data(), static_cast<uInt>(Chunk));
        Bytes = Bytes.subspan(Chunk);
    }
    return static_cast<std::uint32_t>(Crc);
}

std::string Sha1Hex(std::span<const std::uint8_t> Bytes) {
    sha1_ctx Context;
    sha1_init(&Context);
    sha1_update(&Context, Bytes.size(), Bytes.data());
    std::array<std::uint8_t, SHA1_DIGEST_SIZE> Digest{};
    sha1_digest(&Context, Digest.size(), Digest.data());
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Hex;
    Hex.reserve(2 * Digest.size());
    for (const std::uint8_t Octet : Digest) {
        Hex += Digits[Octet >> 4];
        Hex += Digits[Octet & 0x0F];
    }
    return Hex;
}

std::uint16_t ByteSum(std::span<const std::uint8_t> Bytes) {
    std::uint32_t Sum = 0;
    // The 32-bit total may wrap on huge inputs, but 2^32 is a multiple of 65536, so the low 16
    // bits stay right.
    for (const std::uint8_t Value : Bytes) Sum += Value;
    return static_cast<std::uint16_t>(Sum);
}
