// What a simulated bench is made of (Setup), and the settings that make it:
// BOARDSIM's key=value words, a program's own, the part a program chose.
#pragma once

#include "sim/board.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A bench as a run begins with it: its ports and boards, the boards' faults,
// supplies and part, and what happens during the run.
struct Setup {
    // Port addresses with a board; each has its own board.
    std::vector<std::uint16_t> Boards = {0x378};
    // The simulated PC's kernel ports: parportN at KernelPorts[N], for
    // --port parportN and --ports.
    std::vector<std::uint16_t> KernelPorts = {0x378};
    BoardFaults Faults;
    // The part in each board's socket; none by default.
    std::optional<PartSetup> Part;
    bool Trace = false;
    // The operator's break, as the signal the terminal would send, raised
    // just before port access number BreakAt (counted from 1); 0: never.
    int BreakSignal = 0;
    std::uint64_t BreakAt = 0;
    // Virtual time one port access takes, in nanoseconds.
    std::uint32_t AccessNanos = 1000;
    // The data register of every port before the program's first write:
    // the safe state a run leaves, or what the kernel's probe of the port
    // leaves (0x04: VPP 12.5 V, VCC 5 V, the latch on).
    // None: as a run left it (0x23 at the pins), and the register's byte
    // shows as 00, never written.
    std::optional<std::uint8_t> DataStart;
    SupplyTimes Supplies;
    SupplyLevels Levels;
    // The wait of program pulse number StretchPulse (counted from 1; 0:
    // none) lasts StretchMicros longer, and says so, as a late wake-up on a
    // loaded machine would.
    std::uint32_t StretchPulse = 0;
    std::uint32_t StretchMicros = 0;
    // Port access number PauseAccess (counted from 1; 0: none) is followed
    // by PauseMicros in which the program does nothing, as when a loaded
    // machine takes the processor away just after a write.
    std::uint64_t PauseAccess = 0;
    std::uint32_t PauseMicros = 0;
    // Another driver (the printer driver) shares the port.
    bool Shared = false;
    // Waits also take this percentage of their time in real time (0: none),
    // to watch a long operation at a human pace.
    std::uint32_t PacePercent = 0;
    // Whether a log of the run (BOARDSIM_LOG) records the control register's
    // writes too, or only the data register's (a programming run writes the
    // control register a million times).
    bool LogControl = true;
};

// Parse a setup from text such as "boards=378,278 overflow=16383 start=5
// stuck0=3 stuck1=7 mux=1 socket=5A dline0=3 dline1=5 aline0=12 aline1=2
// unstable=1A0:08,3FFF break=2@300000 pace=10 log=data part=27C128
// contents=FILE need=2000 need=1A0:5000 dead=3F,100 seed=7 order=reversed".
// Returns an error text when malformed.
std::optional<std::string> ParseSetup(const std::string& Text, Setup& Config);

// Puts the part saved in the file Path (and Path.weak beside it, when there
// is one) into Into, as contents=Path does; an error text when it cannot.
std::optional<std::string> LoadContents(const std::string& Path, PartSetup& Into);

// The settings a program's simulated board starts from, before BOARDSIM;
// each program built on the simulated port defines it.
extern const char* const ProgramBoard;

// The part a program has chosen for its socket, by a name part= takes (the
// model's VPP switch position with it: down for a part with VPP on pin 22).
// It goes in after ProgramBoard's settings and before BOARDSIM's, so that a
// part= there still decides, and only before the board is made (the first
// port access). False, and nothing chosen, for a name no model has.
bool ChooseSocketPart(std::string_view Name);

} // namespace sim
