// dozid's device operations on a 27C128, as its menu and its command line
// see them: the board's address wiring, and what the last operation found.
// The operations themselves are the core's device hooks (BlankCheck,
// WriteEprom, ReadEprom, VerifyEprom in dozid.h), which dozid defines.
#pragma once

#include <cstdint>

// How the board's address counter reaches the part's address pins: at
// counter count c the part sees address Jumble(c mod 16384) on the board as
// built, UnJumble(c mod 16384) or c mod 16384 itself on boards wired
// otherwise.
enum class AddressOrder : std::uint8_t { Jumble, UnJumble, Straight };
extern AddressOrder BoardAddressOrder;

// What the last device operation found; each operation sets it before it
// returns.
enum class DeviceOutcome : std::uint8_t {
    None,          // no device operation has run
    Blank,         // "EPROM Blank"
    NotBlank,      // "EPROM Not Blank"
    Read,          // "EPROM Read"
    NotErased,     // "EPROM Not Erased": nothing was programmed
    ProgramFailed, // "Program Failed At XXXX"
    Programmed,    // "EPROM Programmed"
    VerifyOk,      // "Verify OK"
    VerifyFailed,  // "Verify Failed"
    CounterFailed, // "Error counter fail": the address counter lost its place
    Unstable,      // "Unstable read": the passes of a read, verify or blank
                   // check disagree (a read still keeps its first pass)
};
extern DeviceOutcome LastOutcome;

// How many times read, verify and blank check read the part, 1 to 9; the
// passes must agree.
inline constexpr int MostReadPasses = 9;
extern int ReadPasses;

// What the last WriteEprom did: bytes programmed, unit pulses given, and
// pulses that ran more than 5% over their length.
struct ProgramCounts {
    std::uint32_t Bytes = 0;
    std::uint32_t UnitPulses = 0;
    std::uint32_t LongPulses = 0;
};
extern ProgramCounts LastProgram;

// The body of dozid's ProgramPulse hook: a pulse of Time milliseconds on
// /PGM with the latch driving the byte; after a unit pulse the location is
// verified against the byte WriteEprom loaded (255 when it holds it, else 0).
std::uint8_t GivePulse(std::uint8_t Time);
