// The parts the simulated socket can hold, described from their datasheets
// on their own, apart from the programs' parts table: the simulator is an
// independent check of what a program drives, so a wrong pin or level in one
// table shows up as an alarm or a failing test instead of agreeing with
// itself.
//
// Every part here is a 28-pin JEDEC EPROM. Pin 20 is /CE on all of them and
// pin 28 VCC; the others differ:
//
//   part          pin 1  pin 22   pin 26  pin 27  programs with
//   2764 (NMOS)   VPP    /OE      NC      /PGM    VPP 21 V
//   2764A, 27C64  VPP    /OE      NC      /PGM    VPP 12.5 V, VCC 6 V, 1 ms
//   27128 (NMOS)  VPP    /OE      A13     /PGM    VPP 21 V
//   27128A/27C128 VPP    /OE      A13     /PGM    VPP 12.5 V, VCC 6 V, 1 ms
//   27256         VPP    /OE      A13     A14     VPP 12.5 V, VCC 6 V, 1 ms on /CE
//   27C256        VPP    /OE      A13     A14     VPP 12.75 V, VCC 6.25 V, 100 us on /CE
//   27512         A15    /OE-VPP  A13     A14     VPP 12.5 V, VCC 6 V on /CE
//   27C512        A15    /OE-VPP  A13     A14     VPP 12.75 V, VCC 6.25 V on /CE
//   27C512A       A15    /OE-VPP  A13     A14     VPP 13 V, VCC 6.5 V on /CE
//   AM27C64       VPP    /OE      NC      /PGM    VPP 12.75 V, VCC 6.25 V, 100 us
//   AM27C128      VPP    /OE      A13     /PGM    VPP 12.75 V, VCC 6.25 V, 100 us
//   MCHP27C128    VPP    /OE      A13     /PGM    VPP 13 V, VCC 6.5 V
//   AT27C256R, MCHP27C256, TMS27C256
//                 VPP    /OE      A13     A14     VPP 13 V, VCC 6.5 V on /CE
//
// The board's VPP switch decides what reaches pins 1 and 22: up, the VPP
// supply on pin 1 and the OE/A15 socket line on pin 22; down, the other way
// round.
#pragma once

#include <cstdint>
#include <string_view>

namespace sim {

// What a pin of the part is.
enum class PinUse : std::uint8_t {
    Vpp,             // the programming supply
    OutputEnable,    // /OE, a logic input
    OutputEnableVpp, // /OE in read mode, the programming supply at 12.5 V
    Program,         // /PGM, the program strobe
    Address,         // an address input (A13, A14 or A15 by the pin)
    NotConnected,
};

struct PartModel {
    const char* Name; // as BOARDSIM's part= takes it
    std::uint32_t Size;
    PinUse Pin1;
    PinUse Pin22;
    PinUse Pin26;
    PinUse Pin27;
    // The pulse that programs goes low on /CE (pin 20), not on /PGM; program
    // verify then has /CE high.
    bool PulseOnChipEnable;
    // The supplies it programs at, in millivolts: below or above, a pulse
    // programs nothing and the board raises an alarm.
    std::uint16_t VppLow;
    std::uint16_t VppHigh;
    std::uint16_t VccLow;
    std::uint16_t VccHigh;
    // A typical location's need of program pulse time, in microseconds:
    // 1 ms-unit parts need 1 to 3 ms, 100 us-unit parts 100 to 300 us.
    std::uint32_t UnitNeed;
    // Pulse time a location needs to keep its byte for years, in needs at
    // VCC 6 V: four for the parts whose algorithm gives a final pulse of
    // four times the unit pulses; one for the 100 us parts, whose margin
    // comes from their verify.
    std::uint8_t MarginNeeds;
    // The datasheet's longest program pulse, in microseconds (tPW's
    // maximum, or the overprogram pulse's tOPW where there is one): a
    // longer pulse raises an alarm.
    std::uint32_t LongestPulse;
    // The datasheet's read timings of its slowest grade, in nanoseconds:
    // tACC (address to output, and /CE to output) and tOE (/OE to output).
    // A sample of the data lines taken sooner reads garbage.
    std::uint32_t AccessNanos;
    std::uint32_t OutputEnableNanos;
    // The sheet's most program pulses at one location (its unit pulses, and
    // the final pulse where its algorithm has one): more raises an alarm.
    std::uint8_t MostPulses;
};

// The part named (as BOARDSIM writes it, case-insensitive), or nullptr.
const PartModel* FindModel(std::string_view Name);
// The 27C128, the socket's part unless a setting says otherwise.
const PartModel& DefaultModel();
// Every part, for the settings' error message.
std::string_view ModelNames();

} // namespace sim
