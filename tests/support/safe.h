// The board's safe state as a test sees it: data register 0x23 (VCC and VPP
// at their 0 V codes, the latch off the data lines, the socket lines low),
// control register 0x04, no alarm of the board, and no weak location in the
// part in its socket (one short of its programming margin). Seen from the end of a whole program run (the
// BOARDSIM_LOG file) or from the simulated port in the test's own process.
#pragma once

#include <map>
#include <string>

namespace sim {
struct PortSlot;
}

// The key=value fields of the last BOARDSIM_LOG line that starts with Tag
// ("end", "data", "accesses"); empty when there is none.
std::map<std::string, std::string> LogFields(const std::string& Log, const std::string& Tag);

// The fields of a log's "end" line show the safe state, with no alarm.
void ExpectSafe(const std::map<std::string, std::string>& End, const std::string& Context = "");

// The registers of a simulated port show the safe state, and its board (when
// one is fitted) never raised an alarm.
void ExpectSafe(const sim::PortSlot& Slot, const std::string& Context = "");
