// The parts table: one list of rows, each named once in it. The 27C128's
// row is a part in full; every other row names the row it is most like (its
// parent) and says what differs.
#include "programmer/parts/parts.h"

#include "platform/format.h"
#include "platform/text.h"

#include <algorithm>
#include <cstddef>

namespace parts {

namespace {

constexpr std::string_view SimulatedOnly = "simulated only";

// Where the sheets were read (pages of their text, through the project's
// document search): ST's M27128A, datasheetbank.com (html.datasheetbank.com,
// datasheet 460538); ST's M27C512 and M27C256B, datasheet.live and
// datasheetq.com; ST's M27C64A, manualmachine.com; Atmel's AT27C256R and
// AT27C512R, Microchip's online documents; Microchip's 27C512A (DS11173E),
// beike2008.cn; Microchip's 27C64 (DS11107L), dtsheet.com/doc/914878; TI's
// TMS27C128 (SMLS128E), dtsheet.com/doc/47217, and TMS27C256 (SMLS256G),
// beike2008.cn; National's and Fairchild's NMC27C64 (DS008634),
// dtsheet.com/doc/25510; Fairchild's NM27C128 (DS011329) and NM27C256
// (DS010833), dtsheet.com; AMD's Am27C64, en.eeworld.com/datasheet/view/
// 122759.html; Winbond's W27C512 and W27E512, manualmachine.com and
// vdocuments.us.

// The CMOS parts of several makers that program at VPP 12.75 V and VCC
// 6.25 V, each +-0.25 V, with 100 us pulses (tPW 95 to 105 us), at most
// 25, and no final pulse: the verify at 6.25 V gives the margin, and the
// whole part is then checked at VCC 6 V (and 4.2 V, beyond the board).
constexpr void Cmos1275(Part& Row) {
    Row.Kind = "CMOS, 12.75 V";
    Row.ProgramVcc = {6250, 250};
    Row.ProgramVpp = {12750, 250};
    Row.UnitMicros = 100;
    Row.MostUnits = 25;
    Row.FinalFactor = 0;
    Row.FastProgram = false;
    Row.LongestPulse = 105;
    Row.SheetLimits = "";
    Row.FinalCheck = "every byte at VCC 6 V, then 4.2 V (the board gives 6 V only)";
}

// The 13 V CMOS parts of 8K, 16K and 32K: VPP 13 V and VCC 6.5 V, each
// +-0.25 V, beyond the board's 12.5 V and 6 V.
constexpr void Cmos13(Part& Row) {
    Row.Kind = "CMOS, 13 V";
    Row.ProgramVcc = {6500, 250};
    Row.ProgramVpp = {13000, 250};
    Row.Board = Can::ReadOnly;
    Row.Why = "programs at VPP 13 V and VCC 6.5 V; the board gives 12.5 V and 6 V";
    Row.Limit = "VPP 13 V";
    Row.SheetLimits = "";
    Row.InputsToVcc = false;
}

// TI's 13 V parts: SNAP! Pulse programming at VCC 6.5 V and VPP 13 V; the
// read timings of the slowest grade, -25.
constexpr void Snap13(Part& Row) {
    Cmos13(Row);
    Row.Why = "programs with SNAP! Pulse at VPP 13 V and VCC 6.5 V; the board gives 12.5 V and 6 V";
    Row.Limit = "SNAP! 13 V";
    Row.AccessNanos = 250; // the -25 grade
    Row.Maker = "TI";
    Row.FinalCheck = "";
}

// One row of the table: a part in full (no Parent), or the row whose first
// name is Parent with what Change makes different.
struct Entry {
    std::string_view Parent = {};
    Part Full{};
    void (*Change)(Part&) = nullptr;
};

// Every part, in the order the list shows them.
constexpr Entry Entries[] = {
    // The first 2764 and 27128 are NMOS parts that program at VPP 21 V with
    // one 50 ms pulse at VCC 5 V: beyond the board's 12.5 V supply.
    {.Parent = "2764A",
     .Change =
         [](Part& Row) {
             Row.Names = {"2764"};
             Row.Kind = "NMOS, 21 V";
             Row.Program.Vcc = Row.Verify.Vcc = 5;
             Row.ProgramVcc = {5000, 250};
             Row.ProgramVpp = {21000, 500};
             Row.UnitMicros = 50000;
             Row.MostUnits = 1;
             Row.FinalFactor = 0;
             Row.FastProgram = false;
             Row.LongestPulse = 55000;
             Row.Board = Can::ReadOnly;
             Row.Why = "programs at VPP 21 V; the board gives 12.5 V";
             Row.Limit = "VPP 21 V";
             Row.Maker = "Intel";
             Row.Datasheet = "Intel 2764 (NMOS)";
             Row.SheetLimits = "";
         }},
    // The 2764A and 27C64: the 27128A's pins but A13, so pin 26 is not
    // connected and a 16K pass sees the part twice. ST's CMOS M27C64A
    // programs at 12.5 V +- 0.25 V with its "high speed programming" (the
    // figures beyond that were not in the pages read).
    {.Parent = "27C128",
     .Change =
         [](Part& Row) {
             Row.Names = {"2764A", "27C64", "M2764A", "M27C64A"};
             Row.Size = 8192;
             Row.Pin26 = "NC";
             Row.Datasheet = "Intel 2764A; SGS-Thomson M2764A, M27C64A";
             Row.SheetLimits = "the program's own fast sequence, within the limits of ST's "
                               "M27128A sheet of the same algorithm: at most 25 unit pulses, "
                               "final 3 x their time";
         }},
    {.Parent = "2764",
     .Change =
         [](Part& Row) {
             Row.Names = {"27128"};
             Row.Size = 16384;
             Row.Pin26 = "A13";
             Row.Datasheet = "Intel 27128 (NMOS)";
         }},
    // The 27128A and 27C128: /PGM on pin 27 carries the program pulse;
    // program verify is /CE and /OE low with VPP still at 12.5 V. 1 ms unit
    // pulses at VCC 6 V and VPP 12.5 V until the location verifies, at most
    // 12, then a final pulse of 4 x their time: the program's own fast
    // sequence, within ST's M27128A sheet's limits (at most 25 unit pulses
    // of 0.95 to 1.05 ms, then a final pulse of 3 x their time: 2.85 to
    // 78.75 ms). ST's CMOS M27C128A is a 12.5 V part of the same pins; its
    // sheet was not read (ST's support forum gives VCC 6 V for it).
    {.Full =
         {
             .Names = {"27C128", "27128A", "M27128A", "M27C128A"},
             .Kind = "12.5 V",
             .Size = 16384,
             .Pin1 = "VPP",
             .Pin20 = "/CE",
             .Pin22 = "/OE",
             .Pin26 = "A13",
             .Pin27 = "/PGM",
             .VppSwitch = Switch::Up,
             .Read = {Level::Low, Level::Low, Level::High, 5, 5},
             .Program = {Level::Low, Level::High, Level::High, 6, 12},
             .Verify = {Level::Low, Level::Low, Level::High, 6, 12},
             .Pulse = Strobe::A14PGM,
             .ProgramVcc = {6000, 250},
             .ProgramVpp = {12500, 300},
             .UnitMicros = 1000,
             .MostUnits = 12,
             .FinalFactor = 4,
             .FastProgram = true,
             .LongestPulse = 78750, // tOPW: 3 x 25 unit pulses of at most 1.05 ms
             .DataSetup = 2,
             .DataHold = 2,
             .OutputEnableSetup = 2,
             .AccessNanos = 450, // the -45 grades
             .Board = Can::Program,
             .Why = "",
             .Limit = "",
             .Maker = "Intel, SGS-Thomson/ST",
             .Datasheet = "Intel 27128A; SGS-Thomson M27128A",
             .SheetLimits = "the program's own fast sequence, within ST's M27128A sheet: at most "
                            "25 unit pulses, final 3 x their time (2.85 to 78.75 ms)",
             .FinalCheck = "",
             .InputsToVcc = false,
             .Confirmed = SimulatedOnly,
         }},
    // The 27256: pin 27 is A14, held for each 16K bank; the program pulse is
    // on /CE with /OE high, and program verify is /CE high, /OE low, VPP
    // 12.5 V. SGS-Thomson's UV part is the M27256; the ST27256P is its
    // one-time (plastic) part of the same algorithm.
    {.Parent = "27C128",
     .Change =
         [](Part& Row) {
             Row.Names = {"27256", "M27256", "ST27256P"};
             Row.Kind = "NMOS, 12.5 V";
             Row.Size = 32768;
             Row.Pin27 = "A14";
             Row.Read = {Level::Low, Level::Low, Level::A14, 5, 5};
             Row.Program = {Level::High, Level::High, Level::A14, 6, 12};
             Row.Verify = {Level::High, Level::Low, Level::A14, 6, 12};
             Row.Pulse = Strobe::CEPGM;
             Row.Datasheet = "Intel 27256; SGS-Thomson M27256, ST27256P";
             Row.SheetLimits = "the program's own fast sequence, within the limits of ST's "
                               "M27128A sheet of the same algorithm: at most 25 unit pulses, "
                               "final 3 x their time";
         }},
    // The CMOS 27C256: a 12.75 V part. The board's 12.5 V and 6 V are the
    // bottom of its tolerance. ST's M27C256B sheet gives the figures (Presto
    // II: tPW 95 to 105 us, 25 pulses, all bytes checked at 6 V and 4.2 V);
    // AMD's and Fairchild's 27C256 program at the same levels with 100 us
    // pulses. AMD rates its inputs against VCC.
    {.Parent = "27256",
     .Change =
         [](Part& Row) {
             Row.Names = {"27C256", "M27C256B", "AM27C256", "NM27C256"};
             Cmos1275(Row);
             Row.Maker = "ST, AMD, Fairchild";
             Row.Datasheet = "ST M27C256B; AMD Am27C256 (Flashrite); Fairchild NM27C256 (DS010833)";
             Row.InputsToVcc = true;
         }},
    // The 27512: pin 1 is A15 and pin 22 is /OE and VPP in one (the switch
    // down). In read mode the VPP line is /OE: 0 V puts the outputs on, 5 V
    // off. Programming needs it to swing between 0 V (verify) and 12.5 V
    // (pulse) around every pulse.
    {.Parent = "27256",
     .Change =
         [](Part& Row) {
             Row.Names = {"27512", "M27512"};
             Row.Size = 65536;
             Row.Pin1 = "A15";
             Row.Pin22 = "/OE-VPP";
             Row.VppSwitch = Switch::Down;
             Row.Read = {Level::Low, Level::A15, Level::A14, 5, 0};
             Row.Program = {Level::High, Level::A15, Level::A14, 6, 12};
             Row.Verify = {Level::Low, Level::A15, Level::A14, 6, 0};
             Row.Board = Can::ReadOnly;
             Row.Why = "VPP shares pin 22 with /OE and must swing between 0 V and 12.5 V around "
                       "every pulse, faster than the board's VPP switching can be trusted to";
             Row.Limit = "VPP on /OE";
             Row.Datasheet = "Intel 27512; SGS-Thomson M27512";
             Row.SheetLimits = "";
         }},
    {.Parent = "27512",
     .Change =
         [](Part& Row) {
             Row.Names = {"27C512", "M27C512", "AM27C512"};
             Cmos1275(Row);
             Row.Maker = "ST, AMD";
             Row.Datasheet = "ST M27C512; AMD Am27C512 (Flashrite)";
             Row.InputsToVcc = true;
         }},
    // The 13 V parts: beyond the board's supplies whatever the switch.
    {.Parent = "27C512",
     .Change =
         [](Part& Row) {
             Row.Names = {"27C512A"};
             Row.Kind = "CMOS, 13 V";
             Row.ProgramVcc = {6500, 250};
             Row.ProgramVpp = {13000, 250};
             Row.Why = "programs at VPP 13 V and VCC 6.5 V; the board gives 12.5 V and 6 V";
             Row.Limit = "VPP 13 V";
             Row.Maker = "Microchip";
             Row.Datasheet = "Microchip 27C512A (DS11173E)";
             Row.FinalCheck = "";
             Row.InputsToVcc = false;
         }},
    {.Parent = "AM27C128",
     .Change =
         [](Part& Row) {
             Row.Names = {"AM27C64"};
             Row.Size = 8192;
             Row.Pin26 = "NC";
             Row.Maker = "AMD";
             Row.Datasheet = "AMD Am27C64 (Flashrite); count and tPW from ST's M27C256B";
         }},
    // National's (later Fairchild's) NMC27C64: its own algorithm, 0.5 ms
    // pulses (0.45 to 0.55 ms) at VPP 12.2 to 13.3 V until the location
    // verifies, at most 20, no final pulse. The board's 12.5 V is within
    // that range. The sheet's VCC during programming was not in the pages
    // read: 6 V +- 0.25 V, as every other 12.5 V algorithm of the family, is
    // assumed.
    {.Parent = "AM27C64",
     .Change =
         [](Part& Row) {
             Row.Names = {"NMC27C64"};
             Row.Kind = "CMOS, 12.2-13.3 V";
             Row.ProgramVcc = {6000, 250};
             Row.ProgramVpp = {12750, 550};
             Row.UnitMicros = 500;
             Row.MostUnits = 20;
             Row.FinalFactor = 0;
             Row.LongestPulse = 550;
             Row.AccessNanos = 450;
             Row.Maker = "National, Fairchild";
             Row.Datasheet =
                 "National/Fairchild NMC27C64 (DS008634); VCC while programming not read";
             Row.FinalCheck = "";
             Row.InputsToVcc = false;
         }},
    // AMD's CMOS 27C128 and 27C64 and Fairchild's NM27C128: the 27C128's pins
    // (the pulse on /PGM), the 27C256's levels and 100 us pulses. AMD's
    // sheets (Flashrite) give 100 us pulses at VCC 6.25 V and VPP 12.75 V
    // until the location verifies, no overprogram pulse; the count and tPW's
    // maximum were not in the pages found: 25 and 105 us as ST's sheets give
    // for the same algorithm. Fairchild's NM27C128 sheet (DS011329) names a
    // "turbo" algorithm of its own at the same levels, whose figures were
    // not found; this row's pulses are shorter than those of every 12.75 V
    // algorithm found but ST's M27C801 (50 us).
    {.Parent = "27C128",
     .Change =
         [](Part& Row) {
             Row.Names = {"AM27C128", "NM27C128"};
             Cmos1275(Row);
             Row.Maker = "AMD, Fairchild";
             Row.Datasheet = "AMD Am27C128 (Flashrite); Fairchild NM27C128 (DS011329); count and "
                             "tPW from ST's M27C256B";
             Row.InputsToVcc = true;
         }},
    // Intel's CMOS 27C64 and 27C128 (marked D27C64, D27C128 on the ceramic
    // package): their sheets were not found, so their algorithm is not known
    // here, and the board does not guess.
    {.Parent = "2764A",
     .Change =
         [](Part& Row) {
             Row.Names = {"D27C64"};
             Row.Kind = "CMOS";
             Row.Board = Can::ReadOnly;
             Row.Why = "Intel's 27C64 sheet was not found, so its algorithm and levels are not "
                       "known here";
             Row.Limit = "sheet not read";
             Row.Maker = "Intel";
             Row.Datasheet = "none found";
             Row.SheetLimits = "";
         }},
    {.Parent = "27C128",
     .Change =
         [](Part& Row) {
             Row.Names = {"D27C128"};
             Row.Kind = "CMOS";
             Row.Board = Can::ReadOnly;
             Row.Why = "Intel's 27C128 sheet was not found, so its algorithm and levels are not "
                       "known here";
             Row.Limit = "sheet not read";
             Row.Maker = "Intel";
             Row.Datasheet = "none found";
             Row.SheetLimits = "";
         }},
    // Atmel's AT27C256R: 100 us pulses on /CE (tPW 95 to 105 us), at most 10
    // after the first, at VCC 6.5 V and VPP 13 V; then every byte at VCC =
    // VPP = 5 V.
    {.Parent = "27C256",
     .Change =
         [](Part& Row) {
             Row.Names = {"AT27C256R"};
             Cmos13(Row);
             Row.MostUnits = 11;
             Row.Maker = "Atmel";
             Row.Datasheet = "Atmel AT27C256R (0014O-EPROM-10/11)";
             Row.FinalCheck = "every byte at VCC = VPP = 5 V";
         }},
    {.Parent = "27C512A",
     .Change =
         [](Part& Row) {
             Row.Names = {"AT27C512R"};
             Row.Maker = "Atmel";
             Row.Datasheet = "Atmel AT27C512R (VCC 6.5 V, OE/VPP 13 V)";
         }},
    // Microchip prints the bare numbers 27C64, 27C128 and 27C256 with its
    // logo; here they are named by the maker's prefix MCHP so that the bare
    // numbers keep the other makers' algorithm ("express": 100 us pulses at
    // VPP 13 V and VCC 6.5 V, at most 10 for the 27C256, no overprogram
    // pulse; then every byte at VCC 4.5 V and 5.5 V).
    {.Parent = "AM27C64",
     .Change =
         [](Part& Row) {
             Row.Names = {"MCHP27C64"};
             Cmos13(Row);
             Row.Maker = "Microchip (its logo and 27C64)";
             Row.Datasheet = "Microchip 27C64 (DS11107L)";
             Row.FinalCheck = "";
         }},
    {.Parent = "AM27C128",
     .Change =
         [](Part& Row) {
             Row.Names = {"MCHP27C128"};
             Cmos13(Row);
             Row.Maker = "Microchip (its logo and 27C128)";
             Row.Datasheet = "Microchip 27C128 (DS11003K); levels from its 27C512A (DS11173E)";
             Row.FinalCheck = "every byte at VCC 4.5 V and 5.5 V";
         }},
    {.Parent = "27C256",
     .Change =
         [](Part& Row) {
             Row.Names = {"MCHP27C256"};
             Cmos13(Row);
             Row.MostUnits = 10;
             Row.Maker = "Microchip (its logo and 27C256)";
             Row.Datasheet = "Microchip 27C256 (DS11001L)";
             Row.FinalCheck = "every byte at VCC 4.5 V and 5.5 V";
         }},
    // TI's TMS27C256 and TMS27C128: SNAP! Pulse programming at VCC 6.5 V and
    // VPP 13 V (the TMS27C128's sheet names a 12 to 13 V supply; its
    // programming characteristics are at 13 V as the TMS27C256's).
    {.Parent = "AM27C128",
     .Change =
         [](Part& Row) {
             Row.Names = {"TMS27C128"};
             Snap13(Row);
             Row.Datasheet = "TI TMS27C128 (SMLS128E)";
         }},
    {.Parent = "27C256",
     .Change =
         [](Part& Row) {
             Row.Names = {"TMS27C256"};
             Snap13(Row);
             Row.Datasheet = "TI TMS27C256 (SMLS256G)";
         }},
    // Winbond's W27C512 and W27E512 are erased electrically at 14 V on
    // /OE-VPP (no window) and program at 12 V there: the board gives neither.
    {.Parent = "27C512",
     .Change =
         [](Part& Row) {
             Row.Names = {"W27C512", "W27E512"};
             Row.Kind = "CMOS, electrical erase";
             Row.ProgramVpp = {12000, 500};
             Row.Why = "is erased electrically at 14 V on /OE-VPP and programs at 12 V there; the "
                       "board gives neither";
             Row.Limit = "erase 14 V";
             Row.Maker = "Winbond";
             Row.Datasheet = "Winbond W27C512, W27E512";
             Row.FinalCheck = "";
             Row.InputsToVcc = false;
         }},
};

constexpr std::size_t RowCount = std::size(Entries);

// The rows in full: each parent's row, changed. A parent the table does not
// have stops the build.
constexpr std::array<Part, RowCount> Resolved() {
    std::array<Part, RowCount> Out{};
    std::array<bool, RowCount> Done{};
    for (std::size_t Pass = 0; Pass < RowCount; ++Pass) {
        for (std::size_t Index = 0; Index < RowCount; ++Index) {
            const Entry& Each = Entries[Index];
            if (Done[Index]) continue;
            if (Each.Parent.empty()) {
                Out[Index] = Each.Full;
                Done[Index] = true;
                continue;
            }
            for (std::size_t Parent = 0; Parent < RowCount; ++Parent) {
                if (!Done[Parent] || Out[Parent].Name() != Each.Parent) continue;
                Out[Index] = Out[Parent];
                Each.Change(Out[Index]);
                Done[Index] = true;
                break;
            }
        }
    }
    for (const bool Whole : Done) {
        if (!Whole) throw "a row's parent is not in the table";
    }
    return Out;
}

constexpr std::array<Part, RowCount> Rows = Resolved();

// The row a name names, by position.
constexpr std::size_t RowNamed(std::string_view Name) {
    for (std::size_t Index = 0; Index < RowCount; ++Index) {
        if (Rows[Index].Name() == Name) return Index;
    }
    throw "no such row";
}

constexpr std::size_t DefaultRow = RowNamed("27C128");

// The bare numbers that makers print with different algorithms, and what a
// programming run under one says before any voltage.
struct BareNumber {
    std::string_view Number;
    std::string_view Note;
};

constexpr std::array<BareNumber, 4> BareNumbers = {{
    {"27C64",
     "the 27C64 row is for Intel's 2764A and ST's M2764A and M27C64A (1 ms pulses at VPP 12.5 V, "
     "VCC 6 V, then a final pulse). A 27C64 of another maker needs another row: AMD's: -p "
     "AM27C64 (100 us pulses, 12.75 V); National's or Fairchild's NMC27C64: -p NMC27C64 (0.5 ms "
     "pulses, no final pulse); a 27C64 with Microchip's logo needs 13 V: -p MCHP27C64, refused; "
     "Intel's CMOS D27C64: its sheet was not found, -p D27C64, refused. Hitachi's, Toshiba's, "
     "NEC's, Fujitsu's and Mitsubishi's sheets were not read: check the chip's own sheet"},
    {"27C128",
     "the 27C128 row is for Intel's 27128A and ST's M27128A and M27C128A (1 ms pulses at VPP "
     "12.5 V, VCC 6 V, then a final pulse). A 27C128 of another maker needs another row: AMD's: "
     "-p AM27C128 (100 us pulses, 12.75 V); Fairchild's NM27C128: -p NM27C128; a 27C128 with "
     "Microchip's logo needs 13 V: -p MCHP27C128, refused; TI's TMS27C128 needs SNAP! Pulse at "
     "13 V: -p TMS27C128, refused; Intel's CMOS D27C128: its sheet was not found, -p D27C128, "
     "refused. Hitachi's, Toshiba's, NEC's, Fujitsu's and Mitsubishi's sheets were not read: "
     "check the chip's own sheet"},
    {"27C256",
     "the 27C256 row is for ST's M27C256B, AMD's Am27C256 and Fairchild's NM27C256 (100 us "
     "pulses at VPP 12.75 V, VCC 6.25 V, given at 12.5 V and 6 V). A 27C256 of another maker: "
     "with Microchip's logo it needs 13 V: -p MCHP27C256, refused; Atmel's AT27C256R needs 13 V, "
     "refused; TI's TMS27C256 needs SNAP! Pulse at 13 V, refused. Intel's, Hitachi's, Toshiba's, "
     "NEC's, Fujitsu's and Mitsubishi's sheets were not read: check the chip's own sheet"},
    {"27256",
     "the 27256 row is for Intel's 27256 and ST's M27256 and ST27256P (1 ms pulses at VPP 12.5 V, "
     "VCC 6 V, then a final pulse); a CMOS 27C256 needs -p 27C256 or its maker's marking. "
     "Hitachi's, Toshiba's, NEC's, Fujitsu's and Mitsubishi's sheets were not read: check the "
     "chip's own sheet"},
}};

// Edits between two names, case-insensitive.
std::size_t Distance(std::string_view A, std::string_view B) {
    std::vector<std::size_t> Row(B.size() + 1);
    for (std::size_t J = 0; J <= B.size(); ++J) Row[J] = J;
    for (std::size_t I = 1; I <= A.size(); ++I) {
        std::size_t Diagonal = Row[0];
        Row[0] = I;
        for (std::size_t J = 1; J <= B.size(); ++J) {
            const std::size_t Above = Row[J];
            const bool Same = SameLetter(A[I - 1], B[J - 1]);
            Row[J] = std::min({Row[J] + 1, Row[J - 1] + 1, Diagonal + (Same ? 0 : 1)});
            Diagonal = Above;
        }
    }
    return Row[B.size()];
}

std::string Kilobytes(std::uint32_t Size) {
    return std::to_string(Size / 1024).append(" KiB");
}

std::string Volts(std::uint16_t Millivolts) {
    std::string Out = Formatted("%u.%02u", Millivolts / 1000U, (Millivolts % 1000U) / 10U);
    while (Out.back() == '0') Out.pop_back();
    if (Out.back() == '.') Out.pop_back();
    return Out.append(" V");
}

std::string Tolerance(const Millivolts& Value) {
    return Volts(Value.Nominal).append(" +- ").append(Volts(Value.Tolerance));
}

// "1 ms", "500 us".
std::string Micros(std::uint32_t Value) {
    if (Value % 1000 == 0) return std::to_string(Value / 1000).append(" ms");
    return std::to_string(Value).append(" us");
}

// The algorithm in a few words, for a suggestion: "1 ms pulses at 12.5 V",
// "refused: VPP 13 V".
std::string Short(const Part& Row) {
    if (Row.Board != Can::Program) return std::string("refused, ").append(Row.Limit);
    return Micros(Row.UnitMicros).append(" pulses at ").append(Volts(BoardProgramVpp));
}

// The row a name names (case-insensitive), and that name as the row spells
// it; no row when none does.
struct Naming {
    const Part* Row = nullptr;
    std::string_view Name;
};

Naming Named(std::string_view Name) {
    for (const Part& Row : Rows) {
        for (const std::string_view Each : Row.Names) {
            if (!Each.empty() && SameText(Each, Name)) return {&Row, Each};
        }
    }
    return {};
}

} // namespace

const Part* Chosen = &Rows[DefaultRow];
std::string_view ChosenName = Rows[DefaultRow].Names[0];

std::span<const Part> Table() {
    return Rows;
}

const Part& Default() {
    return Rows[DefaultRow];
}

const Part* Find(std::string_view Name) {
    return Named(Name).Row;
}

bool Choose(std::string_view Name) {
    const Naming Found = Named(Name);
    if (Found.Row == nullptr) return false;
    Chosen = Found.Row;
    ChosenName = Found.Name;
    return true;
}

std::vector<std::string> NearNames(std::string_view Name) {
    std::vector<std::pair<std::size_t, const Part*>> Scored;
    std::vector<std::string_view> Names;
    for (const Part& Row : Rows) {
        for (const std::string_view Each : Row.Names) {
            if (Each.empty()) continue;
            const std::size_t Edits = Distance(Name, Each);
            if (Edits > 2) continue;
            Scored.emplace_back(Edits, &Row);
            Names.push_back(Each);
        }
    }
    std::vector<std::size_t> Order(Scored.size());
    for (std::size_t Index = 0; Index < Order.size(); ++Index) Order[Index] = Index;
    std::stable_sort(Order.begin(), Order.end(), [&](std::size_t A, std::size_t B) {
        return Scored[A].first < Scored[B].first;
    });
    std::vector<std::string> Out;
    for (const std::size_t Index : Order) {
        if (Out.size() == 4) break;
        const Part& Row = *Scored[Index].second;
        Out.push_back(std::string(Names[Index])
                          .append(" (")
                          .append(Row.Maker)
                          .append(": ")
                          .append(Short(Row))
                          .append(")"));
    }
    return Out;
}

std::string Algorithm(const Part& Row) {
    if (Row.Board != Can::Program)
        return std::string("cannot be programmed here: ").append(Row.Why);
    std::string Out = Micros(Row.UnitMicros);
    Out.append(" unit pulses until the location verifies, at most ")
        .append(std::to_string(Row.MostUnits));
    if (Row.FinalFactor != 0) {
        Out.append(", then a final pulse of ")
            .append(std::to_string(Row.FinalFactor))
            .append(" x their time");
    } else {
        Out.append(", no final pulse");
    }
    Out.append("; program and verify at VPP ")
        .append(Volts(BoardProgramVpp))
        .append(", VCC ")
        .append(Volts(BoardProgramVcc))
        .append(" (sheet: VPP ")
        .append(Tolerance(Row.ProgramVpp))
        .append(", VCC ")
        .append(Tolerance(Row.ProgramVcc))
        .append(")");
    if (!Row.SheetLimits.empty()) Out.append("; ").append(Row.SheetLimits);
    if (!Row.FinalCheck.empty()) Out.append("; final check: ").append(Row.FinalCheck);
    return Out;
}

std::string BareNumberNote(std::string_view Name) {
    for (const BareNumber& Each : BareNumbers) {
        if (SameText(Each.Number, Name)) return std::string(Each.Note);
    }
    return {};
}

const char* SwitchName(Switch Position) {
    return Position == Switch::Up ? "up" : "down";
}

const char* SwitchPlace(Switch Position) {
    return Position == Switch::Up ? "VPP on pin 1" : "VPP on pin 22";
}

std::string MenuTitle(const Part& Row, std::string_view Name) {
    std::string Title(Name.empty() ? Row.Name() : Name);
    if (Row.Board != Can::Program) {
        Title.append(" Read only");
    } else if (Row.FastProgram) {
        Title.append(" Fast");
    } else {
        Title.append(" ").append(std::to_string(Row.UnitMicros)).append("us pulses");
    }
    return Title.append(". Make sure VPP switch in ")
        .append(SwitchName(Row.VppSwitch))
        .append(" posistion");
}

std::string SwitchReminder(const Part& Row, std::string_view Name) {
    return std::string("VPP switch ")
        .append(SwitchName(Row.VppSwitch))
        .append(" (")
        .append(SwitchPlace(Row.VppSwitch))
        .append(") for the ")
        .append(Name.empty() ? Row.Name() : Name);
}

std::string BoardCan(const Part& Row) {
    if (Row.Board != Can::Program) return std::string("read only (").append(Row.Limit).append(")");
    if (!Row.AtBottom()) return "program";
    return std::string("program (")
        .append(Volts(BoardProgramVpp))
        .append(" for ")
        .append(Tolerance(Row.ProgramVpp))
        .append(")");
}

std::string LevelWarning(const Part& Row) {
    if (Row.Board != Can::Program || !Row.AtBottom()) return {};
    return std::string("the ")
        .append(Row.Name())
        .append(" programs at VPP ")
        .append(Tolerance(Row.ProgramVpp))
        .append(" and VCC ")
        .append(Tolerance(Row.ProgramVcc))
        .append("; the board gives ")
        .append(Volts(BoardProgramVpp))
        .append(" and ")
        .append(Volts(BoardProgramVcc))
        .append(", the bottom of that tolerance: it programs with less margin than at the "
                "nominal levels")
        .append(Row.InputsToVcc ? " (AMD assures each cell's threshold by its verify at VCC "
                                  "6.25 V; the board verifies at 6 V)"
                                : "");
}

std::string List() {
    // The names column as wide as the longest row's names.
    const auto NamesOf = [](const Part& Row) {
        std::string Names;
        for (const std::string_view Each : Row.Names) {
            if (Each.empty()) continue;
            if (!Names.empty()) Names += ", ";
            Names += Each;
        }
        if (&Row == &Default()) Names += " (default)";
        return Names;
    };
    int Width = 34;
    for (const Part& Row : Rows) Width = std::max(Width, static_cast<int>(NamesOf(Row).size()));
    std::string Out =
        Formatted("%-*s %-7s %-7s %-15s BOARD\n", Width, "NAMES", "SIZE", "SWITCH", "STATUS");
    for (const Part& Row : Rows) {
        Out += Formatted("%-*s %-7s %-7s %-15s ", Width, NamesOf(Row).c_str(),
                         Kilobytes(Row.Size).c_str(), SwitchName(Row.VppSwitch),
                         std::string(Row.Confirmed).c_str());
        Out += BoardCan(Row);
        Out += '\n';
        // Whose chips, from which sheets, and the algorithm as it is.
        Out.append("    ").append(Row.Maker);
        if (Row.InputsToVcc) Out.append(" [inputs rated against VCC]");
        Out.append("; sheet: ").append(Row.Datasheet).append("\n");
        Out.append("    ").append(Algorithm(Row)).append("\n");
    }
    Out += "A bare number names the first part of that number: 2764 and 27128 are the NMOS\n"
           "parts that program at 21 V; the 12.5 V ones are 2764A or 27C64 and 27128A or\n"
           "27C128. Switch up: VPP on pin 1, /OE on pin 22; down: VPP on pin 22 (the\n"
           "27512's /OE-VPP), A15 on pin 1.\n"
           "A name is the marking on the chip, its maker's prefix included; Microchip's\n"
           "chips, marked with the bare number and its logo, are MCHP27C64, MCHP27C128 and\n"
           "MCHP27C256. The bare numbers 27C64, 27C128, 27C256 and 27256 are printed by\n"
           "several makers with different algorithms: a run that programs under one says\n"
           "first whose chips its row is for and which chips of that number need another.\n"
           "[inputs rated against VCC]: the board's search and its safe state clock the\n"
           "address counter with VCC off, outside that rating (AMD: -1 V to VCC + 1 V).\n";
    return Out;
}

} // namespace parts
