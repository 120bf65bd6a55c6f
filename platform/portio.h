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
#include <optional>
#include <string>
#include <vector>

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

// ---- The port a user names, and the ports of this PC ----------------------
// (platform/ports.h builds --port and --ports on these.)

// The base address of the kernel's parallel port parportN; nullopt when the
// kernel has no such port. No port is touched. On the simulated board: the
// simulated PC's table (BOARDSIM parports=).
std::optional<std::uint32_t> KernelPortBase(unsigned Number);

// From now on the backend reaches the port at Base alone: the board is
// looked for there and nowhere else. Nothing is touched yet.
void PortAlone(std::uint16_t Base);

// One parallel port of this PC as --ports shows it.
struct PortFacts {
    std::string Name;             // "parport1"; empty for a base the kernel does not list
    std::uint32_t Base = 0;       // the data register's address
    std::string Modes;            // as the kernel gives them ("PCSPP,TRISTATE,EPP,ECP")
    std::string Holder;           // who holds it now; empty: nobody
    bool Usable = false;          // the board can be driven there now
    std::string Way;              // how ("ppdev, exclusive use") or why not
    std::optional<double> Micros; // one status read, measured there
    std::string Unmeasured;       // why it was not measured
};

struct PcPorts {
    std::vector<PortFacts> Ports;
    std::string Remark;                   // about the kernel as a whole, or empty
    std::vector<std::string> UsbPrinters; // /dev/usb/lp0 ...
};

// Looks at this PC's parallel ports: what the kernel lists, who holds them,
// how the board could be used there, and the time of a status read where a
// port is free (nothing written, nothing claimed that someone holds).
PcPorts SurveyPorts();
