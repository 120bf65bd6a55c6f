#include "tests/support/images.h"

#include <random>

std::string RandomImage(std::uint32_t Seed, std::size_t Size) {
    std::mt19937 Random(Seed);
    std::string Image(Size, '\xFF');
    for (std::size_t At = 0; At < Size;) {
        const std::size_t Run = 1 + Random() % 600;
        const bool Erased = Random() % 4 == 0;
        for (std::size_t Each = 0; Each < Run && At < Size; ++Each, ++At) {
            if (!Erased) Image[At] = static_cast<char>(Random());
        }
    }
    if (Size != 0) Image[0] = '\0';
    return Image;
}

std::string NoiseImage(std::uint32_t Seed, std::size_t Size) {
    std::mt19937 Random(Seed);
    std::string Image(Size, '\0');
    for (char& Byte : Image) Byte = static_cast<char>(Random() & 0xFF);
    return Image;
}

std::string SparseImage(std::uint32_t Seed, std::size_t Size, std::size_t Programmed) {
    std::mt19937 Random(Seed);
    std::string Image(Size, '\xFF');
    for (std::size_t At = 0; At < Programmed; ++At) {
        Image[Random() % Size] = static_cast<char>(Random() % 255);
    }
    return Image;
}
