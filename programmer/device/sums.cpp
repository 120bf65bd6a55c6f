/*
 * Computes the two image sums: CRC-32 a byte at a time through a 256-entry table built at compile
 * time, and SHA-1 by padding a copy of the input into 64-byte blocks and running each through 80
 * rounds. The two functions share no state beyond that constant table.
 */
#include "programmer/device/sums.h"

#include <array>
#include <cstdio>
#include <vector>

namespace {

// Entry Value is that byte pushed through eight reflected shift-and-xor steps, so Crc32 needs one
// lookup per byte instead of eight bit steps.
constexpr std::array<std::uint32_t, 256> CrcTable = [] {
    std::array<std::uint32_t, 256> Table{};
    for (std::uint32_t Value = 0; Value < 256; ++Value) {
        std::uint32_t Crc = Value;
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc & 1U) != 0 ? 0xEDB88320U ^ (Crc >> 1) : Crc >> 1;
        Table[Value] = Crc;
    }
    return Table;
}();

// Bits must stay between 1 and 31, since a shift by 32 is undefined; the callers use only 1, 5 and
// 30.
std::uint32_t Rotate(std::uint32_t Value, int Bits) {
    return (Value << Bits) | (Value >> (32 - Bits));
}

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> Bytes) {
    std::uint32_t Crc = 0xFFFFFFFFU;
    // The low byte of the running CRC, xored with the input byte, picks the entry; the other 24
    // bits move down by 8.
    for (const std::uint8_t Byte : Bytes) Crc = CrcTable[(Crc ^ Byte) & 0xFF] ^ (Crc >> 8);
    return Crc ^ 0xFFFFFFFFU;
}

std::string Sha1Hex(std::span<const std::uint8_t> Bytes) {
    std::array<std::uint32_t, 5> H = {0x67452301U, 0xEFCDAB89U, 0x98BADCFEU, 0x10325476U,
                                      0xC3D2E1F0U};
    // The message, a 1 bit, zeros, and its length in bits: whole 64-byte blocks.
    std::vector<std::uint8_t> Message(Bytes.begin(), Bytes.end());
    const std::uint64_t BitLength = static_cast<std::uint64_t>(Bytes.size()) * 8;
    Message.push_back(0x80);
    while (Message.size() % 64 != 56) Message.push_back(0);
    for (int Shift = 56; Shift >= 0; Shift -= 8) {
        Message.push_back(static_cast<std::uint8_t>(BitLength >> Shift));
    }
    std::array<std::uint32_t, 80> W{};
    for (std::size_t Block = 0; Block < Message.size(); Block += 64) {
        for (std::size_t I = 0; I < 16; ++I) {
            const std::uint8_t* P = &Message[Block + 4 * I];
            // Each 32-bit word is read big-endian from four message bytes.
            W[I] = static_cast<std::uint32_t>(P[0]) << 24 | static_cast<std::uint32_t>(P[1]) << 16 |
                   static_cast<std::uint32_t>(P[2]) << 8 | P[3];
        }
        for (std::size_t I = 16; I < 80; ++I)
            W[I] = Rotate(W[I - 3] ^ W[I - 8] ^ W[I - 14] ^ W[I - 16], 1);
        std::uint32_t A = H[0], B = H[1], C = H[2], D = H[3], E = H[4];
        for (std::size_t I = 0; I < 80; ++I) {
            std::uint32_t F = 0;
            std::uint32_t K = 0;
            if (I < 20) {
                F = (B & C) | (~B & D);
                K = 0x5A827999U;
            } else if (I < 40) {
                F = B ^ C ^ D;
                K = 0x6ED9EBA1U;
            } else if (I < 60) {
                F = (B & C) | (B & D) | (C & D);
                K = 0x8F1BBCDCU;
            } else {
                F = B ^ C ^ D;
                K = 0xCA62C1D6U;
            }
            const std::uint32_t Next = Rotate(A, 5) + F + E + K + W[I];
            E = D;
            D = C;
            C = Rotate(B, 30);
            B = A;
            A = Next;
        }
        H[0] += A;
        H[1] += B;
        H[2] += C;
        H[3] += D;
        H[4] += E;
    }
    std::string Hex;
    char Word[9];
    for (const std::uint32_t Value : H) {
        // Word holds 8 digits plus the terminator; %08x keeps leading zeros, so the result is
        // always 40 digits.
        std::snprintf(Word, sizeof Word, "%08x", Value);
        Hex += Word;
    }
    return Hex;
}
