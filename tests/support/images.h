// Random images for the parts, the one maker of them for every test: runs of
// random bytes and runs of erased ones (0xFF), as firmware looks; every
// byte random; or a few random locations in an erased part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Size bytes: runs of 1 to 600 bytes, a quarter of them erased; byte 0 is 0.
std::string RandomImage(std::uint32_t Seed, std::size_t Size = 0x4000);

// Size bytes, every one of them random (noise, as no firmware looks).
std::string NoiseImage(std::uint32_t Seed, std::size_t Size);

// Size erased bytes with Programmed random locations given random values
// other than 0xFF (a location may be drawn twice).
std::string SparseImage(std::uint32_t Seed, std::size_t Size, std::size_t Programmed);
