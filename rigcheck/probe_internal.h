// What rigcheck's bench mode shares between its keys (probe.cpp) and its
// screen (probe_screen.cpp): what it has given the board beyond the
// shadows, what the last key did, the socket lines as the screen names
// them, and the table of keys.
#pragma once

#include "DOZID/dozid.h"
#include "DOZID/socket.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace probe {

// What the program has given the board beyond the shadows.
extern std::uint32_t Clocks; // counter clocks since the last reset
extern bool CounterKnown;    // the last reset found the overflow line's change
extern std::optional<std::uint8_t> Loaded;
extern std::optional<std::uint8_t> ReadByte;

// What the last key did, and a walk's rows.
extern std::vector<std::string> Said;
extern std::vector<std::string> Rows;

// The three socket lines, named on the screen as the parts' datasheets name
// their pins.
struct SocketLine {
    const char* Name;
    const char* Carries;
    const socket27::SocketLine& Socket;
};

inline constexpr std::array<SocketLine, 3> SocketLines = {{
    {"/CE", "/CE; the program pulse of 27256, 27512", socket27::ChipLine},
    {"/OE", "/OE; on pin 1 (A15) with the switch down", socket27::OutputLine},
    {"/PGM, A14", "/PGM (2764, 27128), A14 (27256, 27512)", socket27::StrobeLine},
}};

inline bool IsHigh(const SocketLine& Each) {
    return socket27::IsHigh(Each.Socket);
}

inline bool LatchOn() {
    return (DDataPort & DatOEData) == 0;
}

// A supply's setting (socket27::VccNow, VppNow) as the screen writes it.
inline const char* VoltsText(std::uint8_t Volts) {
    switch (Volts) {
    case 0:
        return "0 V";
    case 5:
        return "5 V";
    case 6:
        return "6 V";
    default:
        return "12.5 V";
    }
}

// One key of the bench mode: what it does, the words that follow it in the
// list of keys at the foot of the screen (none: it shares the next key's),
// and what ? says of it.
struct ProbeKey {
    char Key;
    void (*Do)();
    const char* Footer;
    const char* Help;
};

// Every key, in the order the foot of the screen lists them.
std::span<const ProbeKey> Keys();

// One screen of at most 25 lines of 80 columns: the lines as set and as
// read, what each socket pin should measure, what the last key did, the keys.
void Draw();

} // namespace probe
