// The port backend's reports: why a port cannot carry the board and what
// to do about it. The backend says each once per port, prefixed with the
// ports that gave it (Backend::SayHeld).
#include "platform/format.h"
#include "platform/port_hw/internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>

namespace porthw {

namespace {

// Loading the PC parallel port driver probes the port (at boot too) and
// leaves 0x04 in its data register: on the board VPP at 12.5 V, VCC at 5 V
// and the latch on, until a run or --safe. Every remedy that loads a driver
// says so.
constexpr const char* LoadUnpowered =
    "with the board unpowered or its socket empty (the driver's probe of the port leaves the "
    "board's supplies on), ";
constexpr const char* BootUnpowered =
    "; the parallel port driver's probe at boot leaves the board's supplies on: boot with the "
    "board unpowered or its socket empty";

// Why direct I/O cannot be had whatever the user's rights; Detail says how
// that showed.
std::string NoDirectIo(const std::string& Detail) {
    return "this kernel or container does not allow direct port access (" + Detail +
           "): ppdev is the way";
}

// The name of the group that owns a device, for the remedy.
std::string OwningGroup(const std::string& Path) {
    struct stat Info {};
    if (::stat(Path.c_str(), &Info) != 0) return "lp";
    if (const group* Group = getgrgid(Info.st_gid)) return Group->gr_name;
    return "lp";
}

std::string Range(const IoRange& Range) {
    return Hex(Range.Start) + "-" + Hex(Range.End);
}

} // namespace

std::string Hex(unsigned long Value) {
    return Formatted("0x%lX", Value);
}

std::string NoKernelPort(const KernelPorts& Listed) {
    if (!Listed.Driver) {
        return std::string("the kernel runs no parallel port driver (there is no "
                           "/proc/sys/dev/parport): ") +
               LoadUnpowered + "load it with 'modprobe parport_pc ppdev' (as root)";
    }
    if (Listed.Ports.empty()) {
        return std::string("the kernel has no parallel port: ") + LoadUnpowered +
               "load the PC parallel port driver with 'modprobe parport_pc ppdev' (as root)";
    }
    // Only ports with I/O registers can carry the board: a USB adapter's
    // port has base 0.
    std::vector<KernelPort> Usable;
    for (const KernelPort& Each : Listed.Ports) {
        if (Each.Base >= 0x100 && Each.Base <= 0xFFFF) Usable.push_back(Each);
    }
    if (Usable.empty()) {
        return std::string("the kernel has no parallel port with I/O registers (a USB "
                           "adapter's port, base 0, cannot carry the board; --ports "
                           "lists them): ") +
               LoadUnpowered +
               "load the PC parallel port driver with 'modprobe parport_pc ppdev' (as root)";
    }
    std::string Text = "no parallel port of the kernel has this base address; ";
    for (std::size_t Index = 0; Index < Usable.size(); ++Index) {
        const KernelPort& Each = Usable[Index];
        Text += Index == 0 ? "the kernel has " : " and ";
        Text += "parport" + std::to_string(Each.Number) + " at " + Hex(Each.Base);
    }
    return Text + ": name the board's port with --port (--port parport" +
           std::to_string(Usable.front().Number) + "; --ports lists them)";
}

std::string CannotOpen(const std::string& Name, const std::string& Path, int Error) {
    if (Error == ENOENT || Error == ENODEV || Error == ENXIO) {
        return Name +
               " is missing: load the parallel port device driver with 'modprobe ppdev' (as "
               "root)" +
               BootUnpowered;
    }
    if (Error == EACCES || Error == EPERM) {
        const std::string Group = OwningGroup(Path);
        return "no access to " + Name + ": join the group that owns it ('" + Group +
               "', usually lp) with 'usermod -aG " + Group + " USER' (as root), then log in again";
    }
    return "cannot open " + Name + ": " + std::strerror(Error);
}

std::string Busy(const std::string& Name, const std::optional<std::string>& Holder) {
    std::string Text = Name + " is busy: ";
    if (!Holder || Holder->empty()) {
        Text += "another program holds the port";
    } else {
        Text += "'" + *Holder + "' holds the port";
        if (Holder->compare(0, 5, "ppdev") == 0) {
            Text += " (another program, through ppdev)";
        } else if (Holder->compare(0, 2, "lp") == 0) {
            Text += " (the printer driver, while it prints)";
        }
    }
    return Text + "; run again once it has let go of the port";
}

std::string Gone(const std::string& Name, unsigned Number, std::uint16_t Base) {
    return Name + " has gone: the kernel no longer lists parport" + std::to_string(Number) +
           " at " + Hex(Base) + " (its driver was unloaded or the port removed)";
}

std::string Taken(const std::string& Name) {
    return Name + " is taken: another program has the port for its exclusive use (though it "
                  "holds no claim at this moment); end it and run again";
}

std::string SharedUse(const std::string& Name, bool Refused,
                      const std::vector<std::string>& Registered) {
    if (Refused) {
        return "exclusive use of " + Name +
               " refused: another driver shares the port, as a rule the printer driver; using "
               "it shared (print nothing meanwhile, or unload the printer driver with "
               "'modprobe -r lp')";
    }
    std::string Names;
    for (const std::string& Each : Registered) Names += (Names.empty() ? "'" : ", '") + Each + "'";
    const bool Printer = std::find(Registered.begin(), Registered.end(), "lp") != Registered.end();
    return Names + (Printer ? " (the printer driver)" : "") +
           (Registered.size() == 1 ? " is" : " are") + " registered on " + Name +
           ", so exclusive use is not asked for; using it shared (print nothing meanwhile, or "
           "unload the printer driver with 'modprobe -r lp')";
}

std::optional<std::string> RangeRefusal(const RangeCheck& Check,
                                        const std::optional<std::string>& NoDevice, bool AsRoot) {
    switch (Check.Use) {
    case RangeUse::ParallelDriver:
        return "the parallel port driver (" + Check.Range.Owner + ") owns I/O ports " +
               Range(Check.Range) +
               " but offers no device: load it with 'modprobe ppdev' (as root)" + BootUnpowered;
    case RangeUse::OtherDriver:
        return "I/O ports " + Range(Check.Range) + " belong to the driver '" + Check.Range.Owner +
               "'; left untouched";
    case RangeUse::PciDevice:
        if (!Check.Drivers.empty()) {
            return "I/O ports " + Range(Check.Range) + " belong to the PCI device " +
                   Check.Range.Owner + " (its driver: " + Check.Drivers + "); left untouched";
        }
        return "I/O ports " + Range(Check.Range) + " belong to the PCI device " +
               Check.Range.Owner +
               ", which has no driver bound; left untouched. If it is the board's parallel port "
               "card, load its driver with 'modprobe parport_pc ppdev' (as root; 'modprobe "
               "parport_serial ppdev' for a card with serial ports too), with the board "
               "unpowered or the socket empty (the driver writes to the port as it loads), and "
               "name the port it gets with --port (--ports lists them)";
    case RangeUse::Unknown:
        // Root sees who owns the I/O ports unless the kernel or the
        // container hides them.
        if (AsRoot) {
            return NoDevice.value_or("") + "; " +
                   NoDirectIo("the owners of the I/O ports in /proc/ioports are hidden even from "
                              "root");
        }
        return NoDevice.value_or("") +
               "; direct I/O needs root, or both CAP_SYS_ADMIN (to see who owns the I/O ports in "
               "/proc/ioports) and CAP_SYS_RAWIO (for ioperm)";
    case RangeUse::Free:
        break;
    }
    return std::nullopt;
}

std::string IoPermRefusal(const std::optional<std::string>& NoDevice, int Error, bool AsRoot) {
    // No ioperm at all, or refused to root: not a matter of rights.
    if (Error == ENOSYS || (Error == EPERM && AsRoot)) {
        return NoDevice.value_or("") + "; " +
               NoDirectIo(std::string("ioperm: ") + std::strerror(Error));
    }
    return NoDevice.value_or("") + "; direct I/O refused (" + std::strerror(Error) +
           "): it needs root or CAP_SYS_RAWIO, and is refused under kernel lockdown and in most "
           "containers";
}

std::string EcrRefusal(std::uint16_t Ecr, std::uint8_t Written, std::uint8_t Now,
                       std::uint8_t Mode) {
    return "the extended control register at " + Hex(Ecr) + " did not take standard mode (" +
           Formatted("wrote 0x%02X, read 0x%02X", Written, Now) + "): given back its byte " +
           Hex(Mode) +
           " at once, and the port left unused; set the port to standard (SPP) or PS/2 mode in "
           "the PC's setup";
}

std::string NoDriverRemark() {
    return std::string("The kernel runs no parallel port driver (no /proc/sys/dev/parport); a "
                       "port on the mainboard or a card shows once it is loaded: ") +
           LoadUnpowered + "'modprobe parport_pc ppdev' (as root).";
}

} // namespace porthw
