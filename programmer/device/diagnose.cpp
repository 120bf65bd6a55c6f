// What a read says of a part or a board that is not as assumed: the size
// warnings of a read at 5 V, and what the differences of a failed verify
// point at (where they lie, a data or address line, a part not erased, the
// board's address order).
#include "DOZID/dozid.h"
#include "programmer/device/device.h"
#include "programmer/device/eprom_internal.h"
#include "programmer/parts/parts.h"
#include "programmer/socket/socket.h"

#include "platform/console.h"
#include "platform/format.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace socket27;

namespace eprom {

const char* OrderName(AddressOrder Order) {
    return WordsOf(Order).Name;
}

// What a read at 5 V tells of a part that is not the one chosen: an 8K part
// ignores A13, so its two copies in a pass must agree; a bigger part whose
// two halves are identical (and not one byte throughout) is probably a
// smaller one, or holds an image of half its size twice. Warnings only.
void SizeWarnings(const std::vector<std::uint8_t>& ByPlace, const std::vector<std::uint8_t>& Part) {
    const parts::Part& Chosen = Row();
    if (ByPlace.size() > Chosen.Size) {
        std::uint32_t Differ = 0;
        for (std::uint32_t Place = 0; Place < ByPlace.size(); ++Place) {
            const std::uint32_t Lines = LinesAt(Place);
            if (Lines >= Chosen.Size && ByPlace[Place] != Part[Lines % Chosen.Size]) ++Differ;
        }
        if (Differ != 0) {
            const std::string Name(parts::ChosenName);
            FormatOut("Warning: %u bytes read differently with A13 high: a %s ignores A13, so "
                      "the part in the socket is not a %s\n",
                      Differ, Name.c_str(), Name.c_str());
        }
        return;
    }
    // Halves of one byte throughout (erased, or all 00) tell nothing.
    const std::uint32_t Half = Chosen.Size / 2;
    bool Uniform = true;
    for (std::uint32_t Address = 0; Address < Half; ++Address) {
        if (Part[Address] != Part[Address + Half]) return;
        Uniform = Uniform && Part[Address] == Part[0];
    }
    if (Uniform) return;
    const std::string Name(parts::ChosenName);
    FormatOut("Warning: the two %u KiB halves of the part are identical and not blank: probably a "
              "smaller part than the %s chosen, or an image of %u KiB twice\n",
              Half / 1024, Name.c_str(), Half / 1024);
}

int ConstantByte(const std::vector<std::uint8_t>& Part) {
    if (Part.empty() || Part.front() == 0xFF) return -1;
    const std::uint8_t First = Part.front();
    const bool Same =
        std::all_of(Part.begin(), Part.end(), [&](std::uint8_t Byte) { return Byte == First; });
    return Same ? First : -1;
}

void RefuseConstant(std::uint8_t Byte, bool Programming) {
    const std::string Lines = LineNames(static_cast<std::uint8_t>(~Byte));
    const bool One = Lines.find(' ') == std::string::npos;
    FormatOut("Error in hardware: data line%s %s read%s 0 at every location\n", One ? "" : "s",
              Lines.c_str(), One ? "s" : "");
    FormatOut("Every location reads %02X%s, as an erased part does through %s stuck at 0 "
              "between the board and the socket, or an empty socket whose data lines rest at "
              "%02X: a verify would pass wherever the image holds %02X, without a part holding "
              "it. %s: check that a part is seated, and the socket and its wiring (a part that "
              "really holds %02X everywhere cannot be told from these by a read: erase it)\n",
              Byte, Programming ? " before programming" : "", One ? "a data line" : "data lines",
              Byte, Byte, Programming ? "Nothing was programmed, no VPP" : "Nothing was compared",
              Byte);
    LastOutcome = DeviceOutcome::StuckLine;
    ClearPins();
}

// What the differences of a failed verify point at, one line each: where
// they lie, a data line or an address line that would explain them, a part
// that was not erased.
std::string ImageName() {
    return ImageFromFile ? "file" : "buffer";
}

std::string FileAddress(std::uint32_t Address) {
    if (!ImageFromFile || ImageOffset == 0) return {};
    return Formatted(" (file address %04llX)",
                     static_cast<unsigned long long>(ImageOffset + Address));
}

void ListDifferences(const std::vector<std::uint8_t>& Part, const char* Where) {
    std::uint32_t Differ = 0;
    for (std::uint32_t Address = 0; Address < Part.size(); ++Address) {
        if (Part[Address] != Wanted(Address)) ++Differ;
    }
    // Under --offset the file's own addresses stand beside the part's.
    const bool Offset = ImageFromFile && ImageOffset != 0;
    FormatOut("%s%s; address,%s %s, part:\n",
              Counted(Differ, "byte differs", "bytes differ").c_str(), Where,
              Offset ? " file address," : "", ImageName().c_str());
    std::uint32_t Shown = 0;
    for (std::uint32_t Address = 0; Address < Part.size() && Shown < 8; ++Address) {
        const std::uint8_t Want = Wanted(Address);
        if (Part[Address] == Want) continue;
        if (Offset) {
            FormatOut("%04X %04llX %02X %02X\n", Address,
                      static_cast<unsigned long long>(ImageOffset + Address), Want, Part[Address]);
        } else {
            FormatOut("%04X %02X %02X\n", Address, Want, Part[Address]);
        }
        ++Shown;
    }
}

void Diagnose(const std::vector<std::uint8_t>& Part) {
    const auto Size = static_cast<std::uint32_t>(Part.size());
    std::vector<std::uint16_t> Differ;
    for (std::uint32_t Address = 0; Address < Size; ++Address) {
        if (Part[Address] != Wanted(Address)) Differ.push_back(static_cast<std::uint16_t>(Address));
    }
    const auto Count = static_cast<std::uint32_t>(Differ.size());

    // The runs of differing addresses, merged.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> Runs;
    for (const std::uint16_t Address : Differ) {
        if (!Runs.empty() && Runs.back().second + 1 == Address) {
            Runs.back().second = Address;
        } else {
            Runs.emplace_back(Address, Address);
        }
    }
    std::string Ranges;
    constexpr std::size_t RangesShown = 8;
    for (std::size_t Index = 0; Index < Runs.size() && Index < RangesShown; ++Index) {
        if (Runs[Index].first == Runs[Index].second) {
            Ranges += Formatted(" %04X", Runs[Index].first);
        } else {
            Ranges += Formatted(" %04X-%04X", Runs[Index].first, Runs[Index].second);
        }
    }
    if (Runs.size() > RangesShown) Ranges += " ...";
    FormatOut(
        "%s in %s:%s\n", Counted(Count, "byte differs", "bytes differ").c_str(),
        Counted(static_cast<std::uint32_t>(Runs.size()), "address range", "address ranges").c_str(),
        Ranges.c_str());

    // A few differences say nothing about a line; a fault on one shows at
    // many locations.
    constexpr std::uint32_t Evidence = 4;
    if (Count < Evidence) return;

    // A part that reads FF at every difference was not programmed there
    // (a blank part, a run that stopped): the buffer's erased bytes and its
    // bits that are 0 throughout (bit 7 of text) would match a line fault
    // by chance, so no line is named.
    if (std::all_of(Differ.begin(), Differ.end(),
                    [&](std::uint16_t Address) { return Part[Address] == 0xFF; })) {
        FormatOut("the part reads FF at every difference: not programmed there?\n");
        return;
    }

    // The same one data bit wrong, the same way, and nothing else wrong, at
    // every differing location, or at all but a tenth of them: that data
    // line stuck at the level the part shows. Several such bits are no
    // single line.
    std::vector<std::pair<int, int>> Stuck;
    for (int Bit = 0; Bit < 8; ++Bit) {
        const auto Mask = static_cast<std::uint8_t>(1U << Bit);
        for (const int Level : {0, 1}) {
            std::uint32_t Hits = 0;
            for (const std::uint16_t Address : Differ) {
                const bool PartBit = (Part[Address] & Mask) != 0;
                const bool OnlyThisBit = (Part[Address] ^ Wanted(Address)) == Mask;
                if (PartBit == (Level != 0) && OnlyThisBit) ++Hits;
            }
            if (static_cast<std::uint64_t>(Hits) * 10 >= static_cast<std::uint64_t>(Count) * 9) {
                Stuck.emplace_back(Bit, Level);
            }
        }
    }
    const bool DataLine = Stuck.size() == 1;
    if (DataLine) FormatOut("data line D%d stuck at %d?\n", Stuck[0].first, Stuck[0].second);

    // Differences that follow one address bit: every differing location has
    // it set, or holds the buffer's byte of the address with it flipped.
    std::vector<int> Lines;
    for (int Bit = 0; (1U << Bit) < Size; ++Bit) {
        const auto Mask = static_cast<std::uint16_t>(1U << Bit);
        const bool AllSet = std::all_of(Differ.begin(), Differ.end(), [&](std::uint16_t Address) {
            return (Address & Mask) != 0;
        });
        const bool Flipped = std::all_of(Differ.begin(), Differ.end(), [&](std::uint16_t Address) {
            return Part[Address] == Wanted(static_cast<std::uint16_t>(Address ^ Mask));
        });
        // A line fault touches most of the locations the line selects; a few
        // differences in one block share many address bits by chance.
        const bool Dense = static_cast<std::uint64_t>(Count) * 4 >= Size / 2;
        if ((AllSet && Dense) || Flipped) Lines.push_back(Bit);
    }
    // More candidates than that is no pattern of one line.
    if (!Lines.empty() && Lines.size() <= 3) {
        std::string Names;
        for (const int Bit : Lines) Names += (Names.empty() ? "A" : " or A") + std::to_string(Bit);
        FormatOut("address line %s?\n", Names.c_str());
    }

    // Only 1 bits the buffer wants where the part holds 0: the part holds
    // something older, and programming cannot raise a bit.
    const bool OnlyRaise = std::all_of(Differ.begin(), Differ.end(), [&](std::uint16_t Address) {
        return (Part[Address] & ~Wanted(Address) & 0xFF) == 0;
    });
    if (OnlyRaise && !DataLine) FormatOut("the part was not erased\n");
}

// A part that holds the buffer exactly, but in another address order,
// shows a board wired otherwise than dozid assumes: ByPlace is a read by
// place.
void DiagnoseOrder(const std::vector<std::uint8_t>& ByPlace) {
    const std::uint32_t Size = Row().Size;
    for (const AddressOrderWords& Each : AddressOrders) {
        const AddressOrder Order = Each.Order;
        if (Order == Settings.BoardAddressOrder) continue;
        bool Same = true;
        for (std::uint32_t Place = 0; Place < ByPlace.size() && Same; ++Place) {
            Same = ByPlace[Place] == Wanted(LinesAt(Order, Place) % Size);
        }
        if (Same) {
            FormatOut("The part holds the %s in the %s address order: this board's address "
                      "wiring differs from the one assumed (%s); --address-order %s reads the "
                      "part in that order\n",
                      ImageName().c_str(), OrderName(Order), OrderName(Settings.BoardAddressOrder),
                      Each.Option);
        }
    }
}

} // namespace eprom
