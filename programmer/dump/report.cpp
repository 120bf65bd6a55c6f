/*
 * Turns one or more reads of a chip into a report: Vote merges the reads bit by bit, recording
 * each location where they disagree, and the merged bytes are then sized, summed and hashed.
 * Unless the image is empty or every byte is the same, the address and data line checks add
 * findings about lines that look open or unused. ReportLines renders the report as text, with a
 * line for each unstable location when more than one read was given.
 */
#include "programmer/dump/report.h"

#include "platform/format.h"
#include "programmer/dump/hashes.h"

#include <algorithm>
#include <stdexcept>

namespace dump {

namespace {

// Bit by bit, the value most reads gave; a tie keeps the first read's bit.
std::vector<std::uint8_t> Vote(std::span<const std::span<const std::uint8_t>> Reads,
                               std::vector<UnstableLocation>& Unstable) {
    // Needs at least one read and all reads of one size; ReportReads checks both before calling.
    const std::span<const std::uint8_t> First = Reads.front();
    std::vector<std::uint8_t> Kept(First.begin(), First.end());
    if (Reads.size() == 1) return Kept;
    const auto Count = static_cast<int>(Reads.size());
    for (std::size_t Address = 0; Address < First.size(); ++Address) {
        // Flipping gathers every bit where some later read differs from the first; a location with
        // none is not recorded.
        std::uint8_t Flipping = 0;
        for (const auto& Read : Reads.subspan(1))
            Flipping = static_cast<std::uint8_t>(Flipping | (Read[Address] ^ First[Address]));
        if (Flipping == 0) continue;
        UnstableLocation Location;
        Location.Address = static_cast<std::uint32_t>(Address);
        Location.Flipping = Flipping;
        std::uint8_t Value = First[Address];
        for (int Bit = 0; Bit < 8; ++Bit) {
            const auto Mask = static_cast<std::uint8_t>(1U << Bit);
            if ((Flipping & Mask) == 0) continue;
            int Ones = 0;
            // Only flipping bits are counted, over all reads including the first. Example: 3 reads
            // giving a bit as 1, 0, 1 have Ones 2, and 4 > 3 sets it. With 4 reads and Ones 2 it
            // is a tie, marked in Ties, and the bit keeps the first read's value because Value
            // started as First[Address].
            for (const auto& Read : Reads) Ones += (Read[Address] & Mask) != 0 ? 1 : 0;
            Location.Ones[static_cast<std::size_t>(Bit)] = static_cast<std::uint8_t>(Ones);
            if (2 * Ones > Count) {
                Value = static_cast<std::uint8_t>(Value | Mask);
            } else if (2 * Ones < Count) {
                Value = static_cast<std::uint8_t>(Value & ~Mask);
            } else {
                Location.Ties = static_cast<std::uint8_t>(Location.Ties | Mask);
            }
        }
        Location.Majority = Value;
        Kept[Address] = Value;
        Unstable.push_back(Location);
    }
    return Kept;
}

// The address lines whose level makes no difference to what is read.
std::vector<int> DeadAddressLines(std::span<const std::uint8_t> Bytes) {
    std::vector<int> Lines;
    // Lines are tried while 2^Line is below the size, so 8192 bytes tests A0 to A12. Each address
    // with the line low is compared with the same address with it high; pairs whose upper address
    // is past the end are skipped, so sizes that are not powers of two still get a partial test.
    for (int Line = 0; (std::size_t{1} << Line) < Bytes.size(); ++Line) {
        const std::size_t Mask = std::size_t{1} << Line;
        bool Same = true;
        for (std::size_t Address = 0; Same && Address < Bytes.size(); ++Address) {
            if ((Address & Mask) != 0 || (Address | Mask) >= Bytes.size()) continue;
            Same = Bytes[Address] == Bytes[Address | Mask];
        }
        if (Same) Lines.push_back(Line);
    }
    return Lines;
}

// Joins names in the order given, as "A12", "A12 and A11" or "A12, A11 and A3".
std::string LineNames(const std::vector<int>& Lines, char Letter) {
    std::string Names;
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        if (I != 0) Names += I + 1 == Lines.size() ? " and " : ", ";
        Names += Formatted("%c%d", Letter, Lines[I]);
    }
    return Names;
}

void FindAddressLines(std::span<const std::uint8_t> Bytes, std::vector<std::string>& Findings) {
    std::vector<int> Dead = DeadAddressLines(Bytes);
    if (Dead.empty()) return;
    std::reverse(Dead.begin(), Dead.end()); // the highest first, as the halves are read
    // The lines that make no difference at the top of a part whose size is a
    // power of two: its upper half (quarter, ...) repeats the lower, as a
    // smaller part's image does in a larger socket.
    const std::size_t Size = Bytes.size();
    const bool Whole = (Size & (Size - 1)) == 0;
    std::size_t Top = 0;
    int Expected = 0;
    while (Whole && (std::size_t{1} << (Expected + 1)) <= Size) ++Expected;
    --Expected; // the part's highest address line
    while (Top < Dead.size() && Whole && Dead[Top] == Expected - static_cast<int>(Top)) ++Top;
    const std::vector<int> Upper(Dead.begin(), Dead.begin() + static_cast<std::ptrdiff_t>(Top));
    const std::vector<int> Others(Dead.begin() + static_cast<std::ptrdiff_t>(Top), Dead.end());
    if (!Upper.empty()) {
        // Example: 8192 bytes with two upper lines dead gives 2048, which PartOfSize names 2716; a
        // size it does not know is given in bytes.
        const std::size_t Smaller = Size >> Upper.size();
        const std::string Part = PartOfSize(Smaller);
        const std::string Image =
            Part.empty() ? Formatted("an image of %zu bytes", Smaller) : "a " + Part + "'s image";
        Findings.push_back(Formatted("%s make%s no difference: %s, or %s open",
                                     LineNames(Upper, 'A').c_str(), Upper.size() == 1 ? "s" : "",
                                     Image.c_str(), LineNames(Upper, 'A').c_str()));
    }
    if (!Others.empty()) {
        Findings.push_back(Formatted("%s make%s no difference: unused by the image, or open",
                                     LineNames(Others, 'A').c_str(),
                                     Others.size() == 1 ? "s" : ""));
    }
}

void FindDataLines(std::span<const std::uint8_t> Bytes, std::vector<std::string>& Findings) {
    // AllOnes keeps the bits set in every byte and AnyOne those set in any; a bit cleared in
    // AllOnes but set in AnyOne varies and gives no finding.
    std::uint8_t AllOnes = 0xFF;
    std::uint8_t AnyOne = 0;
    for (const std::uint8_t Byte : Bytes) {
        AllOnes &= Byte;
        AnyOne |= Byte;
    }
    for (int Bit = 7; Bit >= 0; --Bit) {
        if ((AllOnes >> Bit & 1) != 0) {
            Findings.push_back(
                Formatted("D%d is 1 at every location: unused by the image, or open", Bit));
        } else if ((AnyOne >> Bit & 1) == 0) {
            Findings.push_back(
                Formatted("D%d is 0 at every location: unused by the image, or held low", Bit));
        }
    }
}

// Lists the flipping bits from D7 down, each with the count of ones Vote stored and a note where
// that count was a tie.
std::string Votes(const UnstableLocation& Location, int Reads) {
    std::string Text;
    for (int Bit = 7; Bit >= 0; --Bit) {
        if ((Location.Flipping >> Bit & 1) == 0) continue;
        if (!Text.empty()) Text += ", ";
        Text += Formatted("D%d 1 in %d of %d reads", Bit,
                          Location.Ones[static_cast<std::size_t>(Bit)], Reads);
        if ((Location.Ties >> Bit & 1) != 0) Text += " (a tie: the first read's kept)";
    }
    return Text;
}

} // namespace

// Maps exact sizes to the 27-series EPROM that holds them; any other size gives the empty string,
// which FindAddressLines takes as unknown.
std::string PartOfSize(std::size_t Size) {
    switch (Size) {
    case 2048:
        return "2716";
    case 4096:
        return "2732";
    case 8192:
        return "2764";
    case 16384:
        return "27128";
    case 32768:
        return "27256";
    case 65536:
        return "27512";
    default:
        return "";
    }
}

ReadReport ReportReads(std::span<const std::span<const std::uint8_t>> Reads) {
    // These checks guard Vote, which indexes every read with the first read's addresses.
    if (Reads.empty() || Reads.size() > static_cast<std::size_t>(MaxReads))
        throw std::invalid_argument("a read report takes 1 to 16 reads");
    for (const auto& Read : Reads) {
        if (Read.size() != Reads.front().size())
            throw std::invalid_argument("the reads of a report differ in size");
    }
    ReadReport Report;
    Report.Reads = static_cast<int>(Reads.size());
    Report.Bytes = Vote(Reads, Report.Unstable);
    const std::span<const std::uint8_t> Bytes = Report.Bytes;
    Report.Size = Bytes.size();
    Report.Crc = Crc32(Bytes);
    Report.Sha1 = Sha1Hex(Bytes);
    Report.Sum = ByteSum(Bytes);
    // An empty image gets only its size and sums, with no findings.
    if (Bytes.empty()) return Report;
    const std::uint8_t First = Bytes.front();
    if (std::all_of(Bytes.begin(), Bytes.end(), [First](std::uint8_t B) { return B == First; })) {
        // Every line says the same then: the one sentence is enough.
        Report.Findings.push_back(First == 0xFF ? "Every byte is FF: erased"
                                                : Formatted("Every byte is %02X", First));
        return Report;
    }
    FindAddressLines(Bytes, Report.Findings);
    FindDataLines(Bytes, Report.Findings);
    return Report;
}

// A single read is wrapped in a one-element array, so no location can be unstable.
ReadReport ReportRead(std::span<const std::uint8_t> Bytes) {
    const std::span<const std::uint8_t> Reads[] = {Bytes};
    return ReportReads(Reads);
}

// The byte sum is printed in upper-case hex and the CRC-32 in lower-case; the agreement lines
// appear only for more than one read. Example: two unstable locations over 3 reads give "2
// locations differ between the 3 reads; each bit kept by majority:".
std::vector<std::string> ReportLines(const ReadReport& Report) {
    std::vector<std::string> Lines;
    Lines.push_back(Formatted("Size %zu bytes", Report.Size));
    Lines.push_back(Formatted("Checksum %04X", Report.Sum));
    Lines.push_back(Formatted("CRC-32 %08x", Report.Crc));
    Lines.push_back("SHA-1 " + Report.Sha1);
    Lines.insert(Lines.end(), Report.Findings.begin(), Report.Findings.end());
    if (Report.Reads > 1) {
        if (Report.Unstable.empty()) {
            Lines.push_back(Formatted("All %d reads agree", Report.Reads));
        } else {
            Lines.push_back(Formatted("%zu location%s differ%s between the %d reads; each bit "
                                      "kept by majority:",
                                      Report.Unstable.size(),
                                      Report.Unstable.size() == 1 ? "" : "s",
                                      Report.Unstable.size() == 1 ? "s" : "", Report.Reads));
            for (const UnstableLocation& Location : Report.Unstable) {
                Lines.push_back(Formatted("%04X reads %02X: %s", Location.Address,
                                          Location.Majority,
                                          Votes(Location, Report.Reads).c_str()));
            }
        }
    }
    return Lines;
}

} // namespace dump
