// What the kernel says of the parallel ports and I/O ports, read from its
// files under /proc: the parallel port driver's ports
// (/proc/sys/dev/parport/parportN: base-addr, devices/active) and the I/O
// port claims of every driver (/proc/ioports). Every path is under Root,
// empty for the real system, so that tests can give a tree of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace porthw {

struct KernelPort {
    unsigned Number;
    unsigned long Base;
    // base-addr's second field: where the kernel knows the port's extended
    // control register (ECR) to be, 0 when it does not know it (a PCI card
    // whose ECR parport_pc's tables lack); nullopt when it is not there.
    std::optional<unsigned long> High = std::nullopt;
};

// What the kernel says of its parallel ports: whether its parallel port
// driver runs at all (/proc/sys/dev/parport exists), and its ports.
struct KernelPorts {
    bool Driver = false;
    std::vector<KernelPort> Ports;
};

// base-addr holds "base<TAB>high-base" in unsigned decimal; only the first
// field is used, and it must be a whole number ending at white space or at
// the end of the text.
std::optional<unsigned long> ParseBaseAddr(const std::string& Text);

// base-addr's second field, a whole number after the first field and one
// tab or space; nullopt when it is missing or malformed.
std::optional<unsigned long> ParseHighBase(const std::string& Text);

// The base address of the kernel's parportN; nullopt when its base-addr is
// missing or malformed.
std::optional<unsigned long> KernelBase(const std::string& Root, unsigned Number);

// The kernel's parallel ports, by number; directories whose base-addr is
// missing or malformed are left out.
KernelPorts ListKernelPorts(const std::string& Root);

// Who holds the port now, from parportN/devices/active, which holds the
// holder's name or "none": the name, "" for nobody, nullopt when the file
// cannot be read.
std::optional<std::string> ActiveHolder(const std::string& Root, unsigned Number);

// The modes the kernel gives its parportN (parportN/modes,
// "PCSPP,TRISTATE,EPP,ECP"), without the line end; nullopt when unreadable.
std::optional<std::string> PortModes(const std::string& Root, unsigned Number);

// The drivers and programs registered on parportN (the directories under
// parportN/devices: "lp", "ppdev1"), sorted.
std::vector<std::string> RegisteredOn(const std::string& Root, unsigned Number);

// The USB printer adapters the kernel has (/dev/usb/lpN), sorted.
std::vector<std::string> UsbPrinters(const std::string& Root);

struct IoRange {
    unsigned long Start;
    unsigned long End;
    std::size_t Depth;
    std::string Owner;
};

// Who has the registers: nobody (inside a PCI bus window only), the
// parallel port driver, another driver, a PCI device's own range where no
// driver's claim covers them, or unknown (no /proc/ioports, or its ranges
// hidden from this user).
enum class RangeUse { Free, ParallelDriver, OtherDriver, PciDevice, Unknown };

struct RangeCheck {
    RangeUse Use = RangeUse::Unknown;
    // The range that has them: the innermost claim over them, or the PCI
    // device's range.
    IoRange Range{};
    // PciDevice: the drivers' claims inside the device's range, as
    // "i801_smbus" or "parport1, serial"; empty when no driver is bound.
    std::string Drivers;
};

// One line of /proc/ioports ("  0378-037a : parport0"): the range, its
// owner and its depth (the indentation); nullopt for anything else.
std::optional<IoRange> ParseIoRange(const std::string& Line);

// Who owns any of the three registers at Base. Only the PCI bus windows
// ("PCI Bus 0000:00") pass through to the ranges inside them; any other
// range over the registers owns all of itself, its innermost range over
// them naming the owner. A range named like a PCI device ("0000:00:1f.4")
// is that device's, whatever part of it its driver claims.
RangeCheck CheckRange(const std::string& Root, std::uint16_t Base);

// Whether a range's name is a PCI device's address, "0000:00:1f.4".
bool IsPciDevice(const std::string& Name);

} // namespace porthw
