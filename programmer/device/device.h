// dozid's device operations on the chosen part (parts.h), as its menu and
// its command line see them: the board's address wiring, and what the last
// operation found.
// The operations themselves are the core's device hooks (BlankCheck,
// WriteEprom, ReadEprom, VerifyEprom in dozid.h), which dozid defines.
#pragma once

#include "DOZID/socket.h"
#include "programmer/parts/parts.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// How the board's address counter reaches the part's address pins: at
// counter count c the part sees address Jumble(c mod 16384) on the board as
// built, UnJumble(c mod 16384) or c mod 16384 itself on boards wired
// otherwise.
enum class AddressOrder : std::uint8_t { Jumble, UnJumble, Straight };

// The words of each address order: the value --address-order takes, and the
// name messages give it (the core's function's).
struct AddressOrderWords {
    AddressOrder Order;
    const char* Option; // "unjumble"
    const char* Name;   // "UnJumble"
};
inline constexpr std::array<AddressOrderWords, 3> AddressOrders = {{
    {AddressOrder::Jumble, "jumble", "Jumble"},
    {AddressOrder::UnJumble, "unjumble", "UnJumble"},
    {AddressOrder::Straight, "straight", "straight"},
}};

// The rows are in the order of AddressOrder's values.
static_assert(AddressOrders[0].Order == AddressOrder::Jumble &&
              AddressOrders[1].Order == AddressOrder::UnJumble &&
              AddressOrders[2].Order == AddressOrder::Straight);
inline const AddressOrderWords& WordsOf(AddressOrder Order) {
    return AddressOrders[static_cast<std::size_t>(Order)];
}

// How many times read, verify and blank check may read the part.
inline constexpr int MostReadPasses = 9;

// What the command line sets for the device operations, the menu's too.
// options.cpp fills it; the device code reads it. One object, not an
// argument: the device operations are the core's hooks, which take none.
struct DeviceSettings {
    // The board's address wiring (--address-order).
    AddressOrder BoardAddressOrder = AddressOrder::Jumble;
    // How many times read, verify and blank check read the part, 1 to
    // MostReadPasses; the passes must agree (--reads).
    int ReadPasses = 2;
    // The settle time of the board's supplies in microseconds (--settle;
    // programmer/socket/socket.h).
    std::uint32_t SettleTime = socket27::DefaultSettle;
    // Programming goes on even though another driver shares the port
    // (--shared).
    bool SharedAllowed = false;
    // -m reads the whole part at VCC 6 V before its 5 V verify (--strict).
    bool StrictVerify = false;
    // The operator's word on the VPP switch (--switch), always the position
    // the chosen part needs; remembered as proven.
    std::optional<parts::Switch> SwitchGiven;
};
extern DeviceSettings Settings;

// What the last device operation found; each operation sets it before it
// returns.
enum class DeviceOutcome : std::uint8_t {
    None,           // no device operation has run
    Blank,          // "EPROM Blank"
    NotBlank,       // "EPROM Not Blank"
    Read,           // "EPROM Read"
    NotErased,      // "EPROM Not Erased": nothing was programmed
    ProgramFailed,  // "Program Failed At XXXX"
    Programmed,     // "EPROM Programmed"
    VerifyOk,       // "Verify OK"
    VerifyFailed,   // "Verify Failed"
    CounterFailed,  // "Error counter fail": the address counter lost its place
    CannotProgram,  // programming refused: the board cannot program the part
    WrongSwitch,    // the part's outputs follow the wrong line: the VPP switch
                    // (or the part) is not as chosen; nothing more was done
    Unstable,       // "Unstable read": the passes of a read, verify or blank
                    // check disagree (a read still keeps its first pass)
    SharedPort,     // programming refused: another driver shares the port
    MarginShort,    // programmed and "Verify OK", but a final pulse was cut
                    // short by the algorithm's longest, or a pulse ran over
                    // the part's longest, where named
    StuckLine,      // programming refused before any VPP: every location
                    // read one byte other than FF (a data line stuck at 0)
    SwitchUnproven, // programming refused before any VPP: the VPP switch is not
                    // known to be where the part needs it (not confirmed)
};
extern DeviceOutcome LastOutcome;

// What the last WriteEprom did: bytes programmed, unit pulses given, and
// pulses that ran more than 5% over their length (the longest by how far it
// ran over, and the addresses of the first few).
struct ProgramCounts {
    std::uint32_t Bytes = 0;
    std::uint32_t UnitPulses = 0;
    std::uint32_t LongPulses = 0;
    std::uint64_t LongestTook = 0; // microseconds, measured
    std::uint64_t LongestAsked = 0;
    std::uint16_t LongestAt = 0;
    std::vector<std::uint16_t> LongAt; // the first few, in order
    // Every location whose final pulse the algorithm's longest cut short of
    // FinalFactor times its unit pulses' measured time, in order.
    struct ShortMargin {
        std::uint16_t Address = 0;
        std::uint64_t UnitTime = 0; // microseconds, measured
        std::uint64_t Given = 0;    // the final pulse's length
    };
    std::vector<ShortMargin> ShortAt;
    // Every pulse whose measured time ran over the row's longest (the
    // datasheet's tPW maximum, or the 1 ms parts' longest final pulse), in
    // order.
    struct OverPulse {
        std::uint16_t Address = 0;
        std::uint64_t Asked = 0; // microseconds
        std::uint64_t Took = 0;  // microseconds, measured
    };
    std::vector<OverPulse> OverAt;
};
extern ProgramCounts LastProgram;

// The supply settles waited since the start.
extern std::uint32_t SettlesWaited;
// The image comes from a file of the command line, not the menu's buffer
// (the difference listings say "file"), and the file address of the
// part's address 0 (--offset).
extern bool ImageFromFile;
extern std::uint64_t ImageOffset;
// The folder under the state home ($XDG_STATE_HOME, else ~/.local/state)
// where the program keeps what it remembers of each board: "dozid" on the
// real port (socket_hw.cpp), "dozid-sim" on the simulated bench
// (socket_sim.cpp), so that a simulated board never speaks for a real one.
extern const char* const StateFolder;
// Whether programming asks the operator when the switch is unproven (the
// menu) or refuses (the command line).
extern bool SwitchAsks;

// What a break that ends the run says, once the board is safe (the core's
// SayOnBreak): where programming stopped and how much of it the part holds,
// or that nothing was changed.
void SayInterrupted();

// The body of dozid's ProgramPulse hook: a pulse on the chosen part's
// program pulse line (parts.h) with the latch driving the byte. A unit pulse
// (Time 1) lasts the row's unit (1 ms, or 100 us for the 27C256); then the
// location is verified at VCC 6 V against the byte WriteEprom loaded (255
// when it holds it, else 0). A final pulse (Time FinalFactor x n after n unit
// pulses) lasts FinalFactor times the measured time of those unit pulses, at
// most the algorithm's longest (48 ms for FastProgram's), and is not given at
// all when none of them took. Any other Time lasts Time units.
std::uint8_t GivePulse(std::uint8_t Time);
