// The sums ROM images are named and labelled by: CRC-32 (zip's and
// gzip's, from zlib), SHA-1 (as sha1sum prints it, from nettle) and the
// 16-bit sum of the bytes that goes on a chip's label.
#pragma once

#include <cstdint>
#include <span>
#include <string>

std::uint32_t Crc32(std::span<const std::uint8_t> Bytes);
std::string Sha1Hex(std::span<const std::uint8_t> Bytes);   // 40 lower-case hex digits
std::uint16_t ByteSum(std::span<const std::uint8_t> Bytes); // the bytes added, modulo 65536
