#include "sim/models.h"

#include "platform/text.h"

#include <array>
#include <utility>

namespace sim {

namespace {

constexpr auto U = PinUse::Vpp;
constexpr auto OE = PinUse::OutputEnable;
constexpr auto OEV = PinUse::OutputEnableVpp;
constexpr auto P = PinUse::Program;
constexpr auto A = PinUse::Address;
constexpr auto NC = PinUse::NotConnected;

// From the makers' datasheets: the 12.5 V parts take 12.5 V +- 0.3 V and
// VCC 6 V +- 0.25 V; the 12.75 V CMOS ones 12.75 V and 6.25 V, each
// +- 0.25 V; the 13 V ones 13 V and 6.5 V, each +- 0.25 V; the NMOS 21 V
// ones 21 V +- 0.5 V at VCC 5 V. The 1 ms parts keep their bytes with four
// times their need (the final pulse); the 100 us ones once they verify.
// Longest pulses: the 21 V parts' 50 ms pulse within 55 ms; the 1 ms parts'
// overprogram pulse (tOPW) at most 78.75 ms; the 100 us parts' tPW at most
// 105 us. Read timings: the slowest grades (the -45 ones: tACC 450 ns, tOE
// 150 ns), so that a read that keeps them keeps every grade's.
constexpr std::array<PartModel, 22> Models = {{
    // Name, Size, pin1, p22, p26, p27, /CE pulse, VPP low/high, VCC low/high,
    // need, margin, longest pulse, tACC, tOE, most pulses at a location (the
    // 1 ms parts: ST's 25 unit pulses and the final one; the 100 us parts 25;
    // the NMC27C64 20; Microchip's 27C256 10; Atmel's 1 and 10 more)
    {"2764", 8192, U, OE, NC, P, false, 20500, 21500, 4750, 5250, 50000, 4, 55000, 450, 150, 1},
    {"2764A", 8192, U, OE, NC, P, false, 12200, 12800, 5750, 6250, 1000, 4, 78750, 450, 150, 26},
    {"27128", 16384, U, OE, A, P, false, 20500, 21500, 4750, 5250, 50000, 4, 55000, 450, 150, 1},
    {"27C128", 16384, U, OE, A, P, false, 12200, 12800, 5750, 6250, 1000, 4, 78750, 450, 150, 26},
    {"27256", 32768, U, OE, A, A, true, 12200, 12800, 5750, 6250, 1000, 4, 78750, 450, 150, 26},
    {"27C256", 32768, U, OE, A, A, true, 12500, 13000, 6000, 6500, 100, 1, 105, 450, 150, 25},
    {"27512", 65536, A, OEV, A, A, true, 12200, 12800, 5750, 6250, 1000, 4, 78750, 450, 150, 26},
    {"27C512", 65536, A, OEV, A, A, true, 12500, 13000, 6000, 6500, 100, 1, 105, 450, 150, 25},
    {"27C512A", 65536, A, OEV, A, A, true, 12750, 13250, 6250, 6750, 100, 1, 105, 450, 150, 25},
    // The CMOS 27C64 and 27C128 of the makers whose algorithm is 100 us
    // pulses at 12.75 V and 6.25 V (AMD's, Fairchild's): the 27C128's pins,
    // the 27C256's levels and pulses.
    {"AM27C64", 8192, U, OE, NC, P, false, 12500, 13000, 6000, 6500, 100, 1, 105, 450, 150, 25},
    {"AM27C128", 16384, U, OE, A, P, false, 12500, 13000, 6000, 6500, 100, 1, 105, 450, 150, 25},
    // National's and Fairchild's NMC27C64: 0.45 to 0.55 ms pulses at VPP
    // 12.2 to 13.3 V, at most 20, no final pulse; VCC while programming was
    // not in the pages read (6 V +- 0.25 V as the family's).
    {"NMC27C64", 8192, U, OE, NC, P, false, 12200, 13300, 5750, 6250, 500, 1, 550, 450, 150, 20},
    // Intel's CMOS 27C64 and 27C128, whose sheets were not found: the
    // 2764A's and 27128A's pins and levels.
    {"D27C64", 8192, U, OE, NC, P, false, 12200, 12800, 5750, 6250, 1000, 4, 78750, 450, 150, 26},
    {"D27C128", 16384, U, OE, A, P, false, 12200, 12800, 5750, 6250, 1000, 4, 78750, 450, 150, 26},
    // The 13 V parts of 16K and 32K: VPP 13 V and VCC 6.5 V, each +- 0.25 V,
    // 100 us pulses (Atmel's tPW 95 to 105 us). Read timings: TI's slowest
    // grade (-25: tACC 250 ns, tOE 100 ns); where the slowest grade was not
    // found, the -45 figures, which hold every faster grade too.
    {"MCHP27C64", 8192, U, OE, NC, P, false, 12750, 13250, 6250, 6750, 100, 1, 105, 450, 150, 25},
    {"TMS27C128", 16384, U, OE, A, P, false, 12750, 13250, 6250, 6750, 100, 1, 105, 250, 100, 25},
    {"MCHP27C128", 16384, U, OE, A, P, false, 12750, 13250, 6250, 6750, 100, 1, 105, 450, 150, 25},
    {"AT27C256R", 32768, U, OE, A, A, true, 12750, 13250, 6250, 6750, 100, 1, 105, 450, 150, 11},
    {"MCHP27C256", 32768, U, OE, A, A, true, 12750, 13250, 6250, 6750, 100, 1, 105, 450, 150, 10},
    {"TMS27C256", 32768, U, OE, A, A, true, 12750, 13250, 6250, 6750, 100, 1, 105, 250, 100, 25},
    {"AT27C512R", 65536, A, OEV, A, A, true, 12750, 13250, 6250, 6750, 100, 1, 105, 450, 150, 11},
    // Winbond's W27C512 and W27E512: erased electrically at 14 V, programmed
    // at 12 V on /OE-VPP.
    {"W27C512", 65536, A, OEV, A, A, true, 11500, 12500, 6000, 6500, 100, 1, 105, 450, 150, 25},
}};

// The same die under its other names.
constexpr std::pair<std::string_view, std::string_view> Aliases[] = {
    {"27C64", "2764A"},       {"M2764A", "2764A"},    {"M27C64A", "2764A"},
    {"27128A", "27C128"},     {"M27128A", "27C128"},  {"M27C128A", "27C128"},
    {"M27256", "27256"},      {"ST27256P", "27256"},  {"M27512", "27512"},
    {"NM27C128", "AM27C128"}, {"AM27C256", "27C256"}, {"NM27C256", "27C256"},
    {"M27C256B", "27C256"},   {"M27C512", "27C512"},  {"AM27C512", "27C512"},
    {"W27E512", "W27C512"},
};

} // namespace

const PartModel* FindModel(std::string_view Name) {
    for (const auto& [Other, Die] : Aliases) {
        if (SameText(Name, Other)) Name = Die;
    }
    for (const PartModel& Model : Models) {
        if (SameText(Model.Name, Name)) return &Model;
    }
    return nullptr;
}

const PartModel& DefaultModel() {
    return Models[3];
}

std::string_view ModelNames() {
    return "2764, 2764A, 27C64, M2764A, M27C64A, 27128, 27128A, M27128A, M27C128A, 27C128, "
           "27256, M27256, ST27256P, 27C256, 27512, M27512, 27C512, M27C512, AM27C512, 27C512A, "
           "AM27C64, NMC27C64, D27C64, D27C128, AM27C128, NM27C128, AM27C256, NM27C256, "
           "M27C256B, MCHP27C64, TMS27C128, MCHP27C128, AT27C256R, MCHP27C256, TMS27C256, "
           "AT27C512R, W27C512, W27E512";
}

} // namespace sim
