// The whole simulated bench: the PC's ports, the boards at them and what
// hangs on them, and the bench behind the port_sim backend's PortIn and
// PortOut. Including it gives the board, the part, the connector, the
// alarms and the settings too.
#pragma once

#include "sim/board.h"
#include "sim/settings.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// One port access, as the trace records it.
struct Access {
    bool Write;
    std::uint16_t Address;
    std::uint8_t Value;
    bool operator==(const Access&) const = default;
};

// One port address with or without a board behind it.
struct PortSlot {
    std::uint16_t Base = 0;
    std::optional<Board> Fitted;
    std::uint8_t DataRegister = 0;    // last byte written (a board's: or the start's)
    std::uint8_t ControlRegister = 0; // last byte written
};

// The whole bench: the PC's ports (the three candidate ones and any other
// a board sits at) and what hangs on them.
class Bench {
  public:
    explicit Bench(const Setup& Config = Setup{});

    std::uint8_t In(std::uint16_t Address);
    void Out(std::uint16_t Address, std::uint8_t Value);
    // Virtual time passes without a port access; the time that passed.
    std::uint64_t Wait(std::uint64_t Micros);

    Board* BoardAt(std::uint16_t Base);
    PortSlot* SlotAt(std::uint16_t Base);
    // Every port: the three candidate bases first, then any other base a
    // board sits at, in the order of the setup.
    std::vector<PortSlot>& AllSlots() { return Slots; }
    // The kernel's parallel ports of the simulated PC: parportN at
    // KernelPorts[N] (see Setup).
    std::vector<std::uint16_t> KernelPorts;

    std::vector<Access> Trace;
    bool Tracing = false;
    std::uint64_t Reads = 0;
    std::uint64_t Writes = 0;
    std::uint64_t Now = 0;         // virtual time, microseconds
    std::uint64_t NowNanos = 0;    // the same in nanoseconds
    std::uint32_t PacePercent = 0; // see Setup
    bool LogControl = true;        // see Setup
    std::uint64_t Waited = 0;      // of which spent in Wait
    std::uint64_t PulseWaits = 0;  // waits with a part in program mode
    bool Shared = false;           // see Setup

  private:
    std::vector<PortSlot> Slots;
    int BreakSignal = 0;
    std::uint64_t BreakAt = 0;
    std::uint32_t AccessNanos = 1000;
    std::uint32_t StretchPulse = 0;
    std::uint32_t StretchMicros = 0;
    std::uint64_t PauseAccess = 0;
    std::uint32_t PauseMicros = 0;
    bool AnyPart = false; // a part in some socket: time matters to it
    void Count();
    std::uint64_t AccessTime() const;
    void Elapse(std::uint64_t Nanos);
    PortSlot* Find(std::uint16_t Address, std::uint16_t& Offset);
};

// The bench behind PortIn/PortOut of the port_sim backend.
Bench& Current();
void Reset(const Setup& Config);

} // namespace sim
