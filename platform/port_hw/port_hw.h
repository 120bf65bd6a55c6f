// The port backend for real parallel ports under Linux.
//
// PortIn/PortOut group an address into one of the three candidate ports
// (CandidatePorts in portio.h), or the one port named with --port (PortAlone);
// an address belongs to the base B with B <= address < B + 3. The first
// access to a port opens it, in this order:
//
//  1. ppdev: the kernel port whose base-addr (under
//     /proc/sys/dev/parport/parportN) is the candidate's base, through
//     /dev/parportN with exclusive use (shared when another driver, as a rule
//     the printer driver, is registered on it: then exclusive use is not
//     even asked for, since the kernel logs each refusal), claimed for the
//     whole run, data lines driven forward; data, status and control go
//     through PPWDATA, PPRSTATUS and PPWCONTROL as raw register bytes. The
//     claim is what makes the data register drive the pins: the kernel
//     writes the control register (0x0C, 0x1C where the port has an IRQ)
//     and, where it knows an ECP port's extended control register, puts it
//     in PS/2 mode (0x34). A port that devices/active shows held by someone
//     is reported busy and never claimed.
//  2. Direct I/O (x86 only), when no kernel port has that base and no kernel
//     driver owns the range in /proc/ioports (only PCI bus windows let a
//     range through; a PCI device's range is its own, with or without a
//     driver): ioperm on the three registers, then inb/outb. An ECP port's
//     extended control register (base + 0x402, when no driver owns it and it
//     reads as one) is put in standard mode for the run when it is in
//     another, where data writes could go to its FIFO instead of the pins,
//     checked by reading it back (the old byte put back at once and the port
//     left unused when it did not take), and given back at every ending,
//     after the board's safe state (a crash and a break before the board is
//     found included, for every port changed): standard, PS/2 and EPP modes
//     as they were, the others as PS/2 mode, so that the port's state
//     machine never takes the pins.
//  3. Otherwise nothing answers there: reads give 0xFF and writes go nowhere.
//
// Each refusal is reported once per port on standard error with its remedy;
// a refusal that several ports share is said once, naming them ("ports
// 0x378, 0x278 and 0x3EB: ..."), when the three have been tried, when a port
// opens, or when the backend is destroyed.
// A base without a kernel port is reported only when the kernel has no port
// at any candidate base: otherwise the board is on that port, and the other
// bases need no remedy.
// Everything the backend opens or claims is given back when it is destroyed;
// the process-wide backend is destroyed at the process end (std::exit).
//
// The files and system calls go through a seam, so that tests can run the
// backend on a fake /proc and /dev tree with a fake kernel.
#pragma once

#include "platform/portio.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace porthw {

// The system calls the backend makes. The real kernel by default.
class Kernel {
  public:
    virtual ~Kernel() = default;
    // As open(2), ioctl(2), close(2): the result, with errno set on failure.
    virtual int Open(const std::string& Path, int Flags) = 0;
    virtual int Ioctl(int Fd, unsigned long Request, void* Argument) = 0;
    virtual int Close(int Fd) = 0;
    // As ioperm(2); called only where direct I/O exists.
    virtual int IoPerm(std::uint16_t From, std::uint16_t Count, bool TurnOn) = 0;
    // Whether the process runs as root (effective user 0): a refusal then
    // is the kernel's or the container's, not a matter of rights.
    virtual bool AsRoot();
    virtual std::uint8_t In(std::uint16_t Address) = 0;
    virtual void Out(std::uint16_t Address, std::uint8_t Value) = 0;
};

// The kernel of this process.
Kernel& RealKernel();

// True where the backend may fall back to direct I/O (x86).
bool HasDirectIo();

struct Setup {
    // Prefix of the /proc and /dev paths; empty for the real system.
    std::string Root;
    // The system calls; nullptr for RealKernel().
    Kernel* Calls = nullptr;
    // How long a claim may wait for a port that another program took just
    // before it; at most 100 ms (a longer one is cut to that).
    std::chrono::milliseconds ClaimTimeout{100};
    // Where the reports go, one line each without its line end; empty for
    // standard error, prefixed with the program's name.
    std::function<void(std::string_view)> Report;
};

// One open port: its three registers at offsets 0, 1, 2. A false result
// means the access failed, with errno set.
class Port {
  public:
    virtual ~Port() = default;
    // Used alongside another driver (ppdev refused exclusive use).
    bool Shared = false;
    virtual bool In(std::uint16_t Offset, std::uint8_t& Value) = 0;
    virtual bool Out(std::uint16_t Offset, std::uint8_t Value) = 0;
};

// The three candidate ports (or the one named), each opened on its first
// access and kept until the backend is destroyed.
class Backend {
  public:
    static constexpr auto& Bases = CandidatePorts;

    explicit Backend(Setup Config);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    const std::string& Root() const { return Config.Root; }
    // The port at Base alone from now on (--port); before any access.
    void Alone(std::uint16_t Base);
    // This PC's parallel ports for --ports: nothing written, nothing
    // claimed that someone holds (SurveyPorts in portio.h).
    PcPorts Survey();

    std::uint8_t In(std::uint16_t Address);
    void Out(std::uint16_t Address, std::uint8_t Value);
    // Whether the port of the last access is used alongside another driver.
    bool Shared() const;

  private:
    struct Slot {
        std::uint16_t Base = 0;
        bool Tried = false;
        std::unique_ptr<Port> Open;
    };
    // Reports not said yet, each with the bases that gave it.
    struct Report {
        std::vector<std::uint16_t> Bases;
        std::string Text;
    };
    Setup Config;
    Kernel& Calls;
    std::vector<Slot> Slots;
    const Slot* LastUsed = nullptr;
    std::vector<Report> Held;

    Slot* Find(std::uint16_t Address, std::uint16_t& Base);
    Port* Reach(Slot& Where, std::uint16_t Base);
    void Lost(Slot& Where, std::uint16_t Base, const char* What, int Error);
    std::unique_ptr<Port> OpenPort(std::uint16_t Base);
    // Drive: the data lines forward, in the kernel's compatibility mode; a
    // survey only reads the status.
    std::unique_ptr<Port> OpenPpdev(std::uint16_t Base, unsigned Number, bool Drive = true);
    std::unique_ptr<Port> OpenDirect(std::uint16_t Base,
                                     const std::optional<std::string>& NoDevice);
    // False when an ECR's mode change did not read back as written (the
    // old byte put back, the port not to be used).
    bool StandardMode(Port& Direct, std::uint16_t Base);
    std::optional<PortFacts> SurveyDirect(std::uint16_t Base);
    void Say(std::uint16_t Base, std::string_view Text);
    void SayHeld();
};

// True when the port of the last access is used alongside another driver
// (ppdev refused exclusive use): its accesses, and so timed pulses, may be
// delayed, and that driver's print jobs reach the board (PortShared in
// portio.h).
bool PortShared();

// The process-wide backend's /proc and /dev root, and its survey.
std::string CurrentRoot();
PcPorts Survey();

// Replace the process-wide backend behind PortIn/PortOut (the real system
// unless replaced). The one replaced is destroyed first.
void Install(Setup Config);

} // namespace porthw
