// ROM lists in the XML DAT format of ROM managers and emulators
// (<datafile> with <game> or <machine> entries holding
// <rom name= size= crc= sha1=/>, and an emulator's -listxml output), read
// as a stream with expat, and an image named by them.
//
// A list is data from strangers: no DTD or external entity is ever loaded,
// a list that declares an entity is refused (a ROM list needs none, and
// that is where the entity bombs are), nothing reaches the network, and
// the memory a list takes is one buffer and the entry being read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace dump {

struct DatRom {
    std::string Set;  // the <game> or <machine> it belongs to
    std::string Name; // its name=
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
    std::string Sha1; // 40 lower-case hex digits, or empty where the list gives none
};

// What is wrong with a list, as "FILE:LINE: what" (or "FILE: what").
class DatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Every <rom> of the list that has a CRC-32 (a ROM listed as not dumped has
// none and is passed over), in the order of the file. Throws DatError.
void ReadDat(const std::string& Path, const std::function<void(const DatRom&)>& Visit);

// One form of an image to look up: the whole file, or what a
// transformation of it gives.
struct Candidate {
    std::string Form; // "" for the whole file, else how it was taken ("Byte-swapped")
    std::vector<std::uint8_t> Bytes;
    std::uint32_t Crc = 0;
    std::string Sha1;
};

// The whole image first, then: its bytes K, K+N, ... for N 2 and 4 (one
// part of an interleaved pair or set of four), byte-swapped, and its lower
// half or quarter when the rest repeats it (mirrored halves).
std::vector<Candidate> Candidates(std::span<const std::uint8_t> Image);

struct Match {
    std::string Set;
    std::string Name;
};

struct Identity {
    std::string Form;
    std::vector<Match> Matches; // the first few, in list order
    std::size_t Count = 0;      // every matching entry
    std::size_t Sets = 0;       // the different sets among them
};

// Each candidate that matches some entry of the lists (size and CRC-32, and
// SHA-1 where the list gives one). Throws DatError for the first bad list.
std::vector<Identity> Identify(std::span<const std::uint8_t> Image,
                               const std::vector<std::string>& Lists);

// "pacman.6e of pacman (and 12 sets more)" and the like, one line each; a
// file that matches nothing says so, and what its transformations match.
std::vector<std::string> IdentityLines(const std::vector<Identity>& Found);

} // namespace dump
