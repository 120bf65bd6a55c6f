#include "tests/support/mock_port.h"

#include "platform/portio.h"

namespace mock {

std::vector<Access> Trace;
std::deque<std::uint8_t> Status;
std::uint8_t StatusDefault = 0;
std::vector<std::uint32_t> Waits;

void Reset() {
    Trace.clear();
    Status.clear();
    StatusDefault = 0;
    Waits.clear();
}

std::vector<Access> Writes() {
    std::vector<Access> Out;
    for (const Access& A : Trace) {
        if (A.Write) Out.push_back(A);
    }
    return Out;
}

} // namespace mock

std::uint8_t PortIn(std::uint16_t Address) {
    std::uint8_t Value = mock::StatusDefault;
    if (!mock::Status.empty()) {
        Value = mock::Status.front();
        mock::Status.pop_front();
    }
    mock::Trace.push_back({false, Address, Value});
    return Value;
}

void PortOut(std::uint16_t Address, std::uint8_t Value) {
    mock::Trace.push_back({true, Address, Value});
}

// A scripted port takes no time: waits pass at once and are recorded.
std::uint32_t PortWait(std::uint32_t Microseconds) {
    mock::Waits.push_back(Microseconds);
    return Microseconds;
}

// The clock moves only by the waits.
std::uint64_t PortMicros() {
    std::uint64_t Now = 0;
    for (const std::uint32_t Each : mock::Waits) Now += Each;
    return Now;
}

bool PortShared() {
    return false;
}

void PortTimedRun(bool) {}

// A scripted port has no kernel behind it: no kernel ports, nothing to
// survey, and the base the core is given is the one it scripts.
std::optional<std::uint32_t> KernelPortBase(unsigned) {
    return std::nullopt;
}

void PortAlone(std::uint16_t) {}

PcPorts SurveyPorts() {
    return {};
}
