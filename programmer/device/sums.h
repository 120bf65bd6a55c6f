// The sums people compare ROM images by: CRC-32 (the one of zip and gzip)
// and SHA-1, as sha1sum prints it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

std::uint32_t Crc32(std::span<const std::uint8_t> Bytes);
std::string Sha1Hex(std::span<const std::uint8_t> Bytes); // 40 lower-case hex digits
