// A scripted port for exact register traces: every access is recorded, and
// status reads return scripted bytes (then a default).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace mock {

struct Access {
    bool Write;
    std::uint16_t Address;
    std::uint8_t Value;
    bool operator==(const Access&) const = default;
};

inline Access W(std::uint16_t Address, std::uint8_t Value) {
    return {true, Address, Value};
}
inline Access R(std::uint16_t Address, std::uint8_t Value) {
    return {false, Address, Value};
}

extern std::vector<Access> Trace;
extern std::deque<std::uint8_t> Status;  // next status reads
extern std::uint8_t StatusDefault;       // when the script is empty
extern std::vector<std::uint32_t> Waits; // every PortWait, in microseconds

// A fresh port: empty trace, script and waits, status 0x00.
void Reset();
// Only the writes of the trace.
std::vector<Access> Writes();

} // namespace mock
