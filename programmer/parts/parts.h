// The 28-pin EPROMs dozid knows, one row per part: the one place that says
// what a part is and how the board drives it. Everything dozid does to a part
// (its size, the levels of the three socket lines and the supplies in each
// mode, the program pulse, the VPP switch, what the board can do with it)
// comes from its row; nothing about a part is written anywhere else.
//
// The board's 28-pin socket, as the rows use it:
//
//   pin 1   VPP supply (switch up) or OEEpromA15 (switch down)
//   pin 20  CEPGM
//   pin 22  OEEpromA15 (switch up) or VPP supply (switch down)
//   pin 26  A13 from the address counter
//   pin 27  A14PGM
//   pin 28  VCC supply
//   A0..A12 the address counter through the board's wiring
//
// The counter gives 14 address bits, 16K locations per pass. A part larger
// than 16K is read and programmed one 16K bank at a time, with A14 and A15
// held by the socket lines the row names for them; a part of 8K ignores pin
// 26, so a 16K pass sees it twice.
//
// Every row comes from a maker's datasheet; none has been tried on a real
// board yet ("simulated only").
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parts {

// Where the board's VPP switch sends the VPP supply and the OEEpromA15 line.
enum class Switch : std::uint8_t {
    Up,   // VPP supply on pin 1, OEEpromA15 on pin 22
    Down, // VPP supply on pin 22, OEEpromA15 on pin 1
};

// What a socket line is held at in one mode of the part.
enum class Level : std::uint8_t {
    Low,
    High,
    A14, // the bank's address bit 14
    A15, // the bank's address bit 15
};

// The three socket lines and the two supplies in one mode. Volts as the
// core's VCC and VPP take them (12 selects 12.5 V).
struct Lines {
    Level CEPGM;
    Level OEEpromA15;
    Level A14PGM;
    std::uint8_t Vcc;
    std::uint8_t Vpp;
    constexpr bool operator==(const Lines&) const = default;
};

// The socket line that carries the program pulse (taken low for its length).
enum class Strobe : std::uint8_t { CEPGM, A14PGM };

// What the board can do with the part.
enum class Can : std::uint8_t {
    Program,  // blank check, read, program, verify
    ReadOnly, // blank check, read, verify; programming is refused (Why says why)
};

// A datasheet level: nominal and tolerance, in millivolts.
struct Millivolts {
    std::uint16_t Nominal;
    std::uint16_t Tolerance;
    constexpr std::uint16_t Low() const { return Nominal - Tolerance; }
    constexpr std::uint16_t High() const { return Nominal + Tolerance; }
};

// The board's programming levels, as built.
inline constexpr std::uint16_t BoardProgramVcc = 6000; // mV
inline constexpr std::uint16_t BoardProgramVpp = 12500;

struct Part {
    // The names the user may type (case does not matter); the first is the
    // one the list and the messages use. A name is the marking printed on
    // the chip, the maker's prefix included (Microchip, which prints the
    // bare number with its logo, as MCHP).
    std::array<std::string_view, 4> Names;
    std::string_view Kind; // a few words for the list: "NMOS, 21 V"
    std::uint32_t Size;    // bytes
    // What pins 1, 20, 22, 26 and 27 are on the part, as its datasheet names them.
    std::string_view Pin1, Pin20, Pin22, Pin26, Pin27;
    Switch VppSwitch;
    // The lines in each mode: read (and blank check); program, between
    // pulses; program verify. A pulse takes the Strobe line low from the
    // program levels.
    Lines Read;
    Lines Program;
    Lines Verify;
    Strobe Pulse;
    // The datasheet's programming levels (VCC and VPP during program and
    // program verify); reads are at VCC 5 V.
    Millivolts ProgramVcc;
    Millivolts ProgramVpp;
    // The datasheet's programming algorithm: unit pulses until the location
    // verifies, at most MostUnits of them, then a final pulse of
    // FinalFactor times their time (0: none). FastProgram says whether the
    // core's FastProgram is that algorithm (1 ms units, at most 12, final
    // 4 x); otherwise dozid runs the row's own.
    std::uint32_t UnitMicros;
    std::uint8_t MostUnits;
    std::uint8_t FinalFactor;
    bool FastProgram;
    // The datasheet's longest program pulse, in microseconds: tPW's
    // maximum (105 for the 100 us parts), or tOPW's where the algorithm
    // has an overprogram pulse. No pulse is longer, final pulses included.
    std::uint32_t LongestPulse;
    // The datasheet's edges of a program pulse, in microseconds: tDS (the
    // byte on the data lines before the pulse), tDH (after it, before the
    // data lines change or the latch lets go) and tOES (after it, before /OE
    // falls for the verify).
    std::uint32_t DataSetup;
    std::uint32_t DataHold;
    std::uint32_t OutputEnableSetup;
    // The datasheet's access time (tACC, address to output) of the slowest
    // grade the row covers, in nanoseconds: a read samples the data lines
    // no sooner after the address or /CE changes.
    std::uint32_t AccessNanos;
    Can Board;
    std::string_view Why;   // ReadOnly: why the board cannot program it
    std::string_view Limit; // ReadOnly: the same in a few words, for the list
    // Whose chips the row is for, and the sheets (with where they were read)
    // its figures come from.
    std::string_view Maker;
    std::string_view Datasheet;
    // Where the program's sequence differs from the sheet's, within its
    // limits: what the sheet allows. Empty where the row is the sheet's own.
    std::string_view SheetLimits;
    // The sheet's check of every byte after programming, and what of it
    // the board gives. Empty where the pages read gave none.
    std::string_view FinalCheck;
    // The maker rates the inputs against VCC (AMD: latch-up protection from
    // -1 V to VCC + 1 V), so a line high with VCC off is outside its rating.
    bool InputsToVcc;
    std::string_view Confirmed;

    // The name the list and the messages use.
    constexpr std::string_view Name() const { return Names[0]; }
    // 16K banks of the counter a pass over the part takes (1, 2 or 4).
    constexpr std::uint32_t Banks() const { return Size > 16384 ? Size / 16384 : 1; }
    // The longest final pulse of the algorithm (FinalFactor x MostUnits
    // units), in microseconds; 0 when it has none.
    constexpr std::uint32_t LongestFinal() const { return FinalFactor * MostUnits * UnitMicros; }
    // The board's programming levels are within the datasheet's tolerance.
    constexpr bool BoardLevelsFit() const {
        return ProgramVcc.Low() <= BoardProgramVcc && BoardProgramVcc <= ProgramVcc.High() &&
               ProgramVpp.Low() <= BoardProgramVpp && BoardProgramVpp <= ProgramVpp.High();
    }
    // Within it, and at its bottom: the part programs, with less margin
    // than at nominal.
    constexpr bool AtBottom() const {
        return BoardLevelsFit() &&
               (ProgramVcc.Low() == BoardProgramVcc || ProgramVpp.Low() == BoardProgramVpp);
    }
};

// Every part, in the order the list shows them.
std::span<const Part> Table();

// The part a name names (case-insensitive), or nullptr.
const Part* Find(std::string_view Name);

// The listed names closest to an unknown one, for a usage error, each with
// its maker and algorithm ("NMC27C64 (National, Fairchild: 500 us pulses
// at 12.5 V)"), so that a suggestion never leads to another maker's
// algorithm unsaid.
std::vector<std::string> NearNames(std::string_view Name);

// The row's algorithm as it is: unit pulse, most unit pulses, final pulse
// rule, program and verify levels, final check; or, for a row the board
// cannot program, what it needs.
std::string Algorithm(const Part& Row);

// For a bare number that makers print with different algorithms (27C64,
// 27C128, 27C256, 27256): which makers' chips its row is for, and which
// chips marked with the same number need another row or cannot be
// programmed here. Said before any voltage of a programming run. Empty for
// every other name.
std::string BareNumberNote(std::string_view Name);

// The part dozid works with (27C128 unless the user chose another), and the
// name it was chosen by, as the table spells it (messages and the menu's
// title use it: a 27C64 is called so, not 2764A).
const Part& Default();
extern const Part* Chosen;
extern std::string_view ChosenName;
inline const Part& Current() {
    return *Chosen;
}
// Chooses the part Name names; false when none does.
bool Choose(std::string_view Name);

// Puts the chosen part in the simulated board's socket, behind the switch it
// needs, unless BOARDSIM names another (socket_sim.cpp, dozid-sim only); on
// the real port nothing (socket_hw.cpp): the operator does. Called once the
// arguments are read, before the first port access.
void SocketTakesChosen();

// "up" or "down"; and where the switch puts VPP: "VPP on pin 1".
const char* SwitchName(Switch Position);
const char* SwitchPlace(Switch Position);

// The menu's title line for a part, by the name given (its first by
// default); the 27C128's is the board's own.
std::string MenuTitle(const Part& Row, std::string_view Name = {});

// The reminder printed before the first voltage of an operation.
std::string SwitchReminder(const Part& Row, std::string_view Name = {});

// What the board can do with a part, for the list: "program", "read only
// (VPP 21 V)" and so on.
std::string BoardCan(const Part& Row);

// For a part whose levels the board meets only at the bottom of their
// tolerance: the warning before programming, with both sets of figures.
// Empty for the others.
std::string LevelWarning(const Part& Row);

// The list printed by -l: a header and one line per part.
std::string List();

} // namespace parts
