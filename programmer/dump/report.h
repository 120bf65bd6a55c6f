// What a read of a part shows, worked out from its bytes alone: the sums
// that name and label it, and what the contents point at (an erased or
// constant part, an address line that makes no difference, a data line
// that never changes, locations whose reads differ). No board here: the
// device code hands in what it read, `--identify` a file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dump {

// A location whose reads did not all agree.
struct UnstableLocation {
    std::uint32_t Address = 0;
    std::uint8_t Majority = 0;          // the value kept: each bit by majority of the reads
    std::uint8_t Flipping = 0;          // the bits that differ between the reads
    std::array<std::uint8_t, 8> Ones{}; // for each bit, the reads that gave 1
    std::uint8_t Ties = 0; // flipping bits with as many 1s as 0s: the first read's kept
};

struct ReadReport {
    std::size_t Size = 0;
    std::uint32_t Crc = 0;
    std::string Sha1;
    std::uint16_t Sum = 0;
    int Reads = 1;
    std::vector<std::uint8_t> Bytes; // the image the sums are of (the majority with several reads)
    std::vector<UnstableLocation> Unstable;
    std::vector<std::string> Findings; // what the contents show, one sentence each
};

// The reads must all be as long as the first; between 1 and MaxReads of them.
inline constexpr int MaxReads = 16;
ReadReport ReportReads(std::span<const std::span<const std::uint8_t>> Reads);
ReadReport ReportRead(std::span<const std::uint8_t> Bytes);

// The report as the lines a run prints: sums, findings, and each unstable
// location ("1A2F reads 25: D5 1 in 3 of 5 reads, D0 1 in 1 of 5 reads").
std::vector<std::string> ReportLines(const ReadReport& Report);

// The part a size is the whole of ("2764" for 8 KiB), empty for none.
std::string PartOfSize(std::size_t Size);

} // namespace dump
