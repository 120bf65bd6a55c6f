// Byte access to the parallel port's I/O registers.
//
// The programmer core reaches the board through these two functions only.
// Each program links exactly one backend that defines them, and PortWait,
// PortMicros, PortShared and PortTimedRun:
// the real port (port_hw) or the simulated board (port_sim). Tests link
// their own.
#pragma once

#include <array>
#include <cstdint>

// The base addresses at which the board is looked for, in the order they are
// probed: data register at the base, status at +1, control at +2.
inline constexpr std::array<std::uint16_t, 3> CandidatePorts = {0x378, 0x278, 0x3EB};

std::uint8_t PortIn(std::uint16_t Address);
void PortOut(std::uint16_t Address, std::uint8_t Value);

// Waits at least Microseconds, for a timed pulse a part needs, and returns
// the microseconds it actually waited. On the real port that is real time;
// on the simulated board, the board's virtual time.
std::uint32_t PortWait(std::uint32_t Microseconds);

// The backend's clock in microseconds: CLOCK_MONOTONIC on the real port,
// the board's virtual time on the simulated one. A device hook times a pulse
// with it, from the write that starts the pulse to the write that ends it.
std::uint64_t PortMicros();

// True when another driver shares the port: on the real port, ppdev would
// give only shared use of it (as a rule the printer driver is loaded); on
// the simulated board, a setting. A print job queued for that driver drives
// every line of the board as soon as the program lets go of the port.
bool PortShared();

// A device operation with timed pulses begins (true) or has ended (false).
// The real port then keeps the process in memory and asks for real-time
// scheduling where the system allows it, and says once on standard error
// when it cannot have them or when it shares the port with another driver;
// the simulated board needs nothing.
void PortTimedRun(bool Running);
