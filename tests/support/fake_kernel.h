// A fake /proc and /dev tree and a fake kernel for the hardware port backend.
//
// The fake kernel keeps the rules of the real one: a register access or a
// data direction needs the claim, PPEXCL is allowed only before the first
// claim, a claim is not taken twice, a release needs the claim, a claim is
// never made again on a descriptor whose claim was interrupted (the kernel
// left it queued), and direct I/O needs ioperm on the address. Every breach
// is recorded in Violations.
//
// The first PPCLAIM of a descriptor registers it on the port, which fails at
// once with ENXIO when the port has gone, when another program registered
// for exclusive use, or when this one asks for exclusive use (PPEXCL) and
// anyone else is registered (the printer driver, or a holder): an exclusive
// claim never sleeps. A shared claim on a port that someone holds sleeps
// until a signal interrupts it. A granted claim writes the descriptor's
// control state to the control register, 0x0C on its first claim (0x1C where
// the port has an IRQ), as the kernel does, and puts the port's extended
// control register in PS/2 mode (0x34) where the kernel knows it; the bench
// sees the control write. PPWCONTROL changes the control register's four
// pin bits only, as parport_pc does.
//
// devices/active of each kernel port in the tree follows the holder: the
// other program's name, "ppdevN" while this program holds it, else "none";
// devices/ has a directory for each driver registered on the port ("lp" for
// the printer driver, "ppdevN" for this program once it has claimed).
//
// PPSETMODE only stores a number in the descriptor and PPGETMODE gives it
// back (compatibility at first), touching no register, as ppdev does; an
// unknown request fails with EINVAL. An ECP port's extended control register
// is a byte at its address in Ecr, which inb and outb reach instead of the
// bench; while a port's ECR (Device::EcrAddress) is in a mode other than
// standard or PS/2, PPWDATA goes into its FIFO and never reaches the bench.
#pragma once

#include "platform/port_hw/port_hw.h"
#include "sim/bench.h"
#include "tests/support/files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <vector>

namespace fake {

// A temporary directory standing for the root of the file system.
class Tree {
  public:
    Tree() {
        if (Root.empty()) std::abort();
    }

    void Write(const std::string& Path, const std::string& Text) const {
        const std::filesystem::path Full = Root + Path;
        std::filesystem::create_directories(Full.parent_path());
        WriteFile(Full, Text);
    }
    // A kernel port: parportN with its base-addr file.
    void KernelPort(unsigned Number, const std::string& BaseAddr) const {
        Write("/proc/sys/dev/parport/parport" + std::to_string(Number) + "/base-addr", BaseAddr);
    }

  private:
    TempDir Scratch; // made before Root, which names it

  public:
    const std::string Root = Scratch.Path();
};

struct Device {
    int OpenError = 0;              // errno that open gives, 0 to open
    bool SharedWithPrinter = false; // the printer driver is registered on it
    std::string Holder;             // who else holds the port now, "" nobody
    bool OtherExclusive = false;    // another program registered for exclusive use
    bool Gone = false;              // the port has gone (its directory too)
    int RegisterError = 0;          // errno of register accesses once claimed
    std::uint16_t Base = 0;         // where its registers are on the bench
    std::uint8_t Status = 0x87;     // status read when there is no bench
    std::uint8_t Control = 0;       // the control register, as last written
    bool Irq = false;               // the port has an IRQ: first control state 0x1C
    std::uint16_t EcrAddress = 0;   // where its ECR is in Kernel::Ecr, 0 none
    bool EcrKnown = false;          // the kernel knows the ECR (base-addr's second field)
    // Called as a claim comes (with whether it asks for exclusive use), to
    // change the port just then.
    std::function<void(Device&, bool)> AtClaim;
};

class Kernel final : public porthw::Kernel {
  public:
    explicit Kernel(std::string Folder) : Root(std::move(Folder)) {}

    std::map<std::string, Device> Devices;     // by name, "/dev/parport0"
    std::map<std::uint16_t, std::uint8_t> Ecr; // ECP extended control registers by address
    std::set<std::uint16_t> EcrStuck;          // ECRs that writes do not change
    bool IoPermAllowed = true;
    int IoPermError = EPERM;     // errno of a refused ioperm (ENOSYS: no ioperm at all)
    bool RunsAsRoot = false;     // the process runs as root
    sim::Bench* Bench = nullptr; // registers go to this bench when set
    std::vector<std::string> Log;
    std::vector<std::string> Violations;
    std::string LogFile; // every log line is appended here too when set
    int Sleeps = 0;      // claims that slept

    std::size_t OpenFiles() const { return Files.size(); }

    int Open(const std::string& Path, int) override {
        if (Path.compare(0, Root.size(), Root) != 0) Violations.push_back("outside root: " + Path);
        const std::string Name = Path.substr(Root.size());
        Note("open " + Name);
        const auto Found = Devices.find(Name);
        if (Found == Devices.end() || Found->second.OpenError != 0) {
            errno = Found == Devices.end() ? ENOENT : Found->second.OpenError;
            return -1;
        }
        Files[NextFd] = File{Name};
        Files[NextFd].State = Found->second.Irq ? 0x1C : 0x0C;
        Sync(Name);
        return NextFd++;
    }

    int Ioctl(int Fd, unsigned long Request, void* Argument) override {
        const auto Found = Files.find(Fd);
        if (Found == Files.end()) return Breach("ioctl on a closed descriptor", EBADF);
        File& Open = Found->second;
        Device& Port = Devices[Open.Name];
        switch (Request) {
        case PPEXCL:
            Note("PPEXCL");
            if (Open.Registered) return Breach("PPEXCL after the first claim", EINVAL);
            Open.Exclusive = true;
            return 0;
        case PPCLAIM:
            Note("PPCLAIM");
            if (Open.Claimed) return Breach("PPCLAIM twice", EINVAL);
            if (Open.Interrupted) {
                return Breach("PPCLAIM again after an interrupted claim (queued twice)", EINVAL);
            }
            if (Port.AtClaim) Port.AtClaim(Port, Open.Exclusive);
            if (Port.Gone) std::filesystem::remove_all(Directory(Open.Name));
            Sync(Open.Name);
            if (!Open.Registered) {
                const bool Others =
                    Port.SharedWithPrinter || !Port.Holder.empty() || Registered(Open.Name, Fd);
                if (Port.Gone || Port.OtherExclusive || (Open.Exclusive && Others)) {
                    errno = ENXIO;
                    return -1;
                }
                Open.Registered = true;
            }
            if (!Port.Holder.empty() || Holds(Open.Name)) {
                // Sleeps, queued, until a signal arrives.
                ++Sleeps;
                poll(nullptr, 0, -1);
                Open.Interrupted = true;
                errno = EINTR;
                return -1;
            }
            Open.Claimed = true;
            Sync(Open.Name);
            Port.Control = Open.State;
            if (Bench != nullptr) Bench->Out(Port.Base + 2, Open.State);
            if (Port.EcrKnown && Ecr.count(Port.EcrAddress) != 0) {
                Ecr[Port.EcrAddress] =
                    static_cast<std::uint8_t>(0x34 | (Ecr[Port.EcrAddress] & 0x03));
            }
            return 0;
        case PPRELEASE:
            Note("PPRELEASE");
            if (!Open.Claimed) return Breach("PPRELEASE without the claim", EINVAL);
            Open.Claimed = false;
            Open.State = Port.Control;
            Sync(Open.Name);
            return 0;
        case PPGETMODE:
            Note("PPGETMODE");
            *static_cast<int*>(Argument) = Open.Mode;
            return 0;
        case PPSETMODE:
            Note("PPSETMODE " + Hex(static_cast<unsigned>(*static_cast<int*>(Argument))));
            Open.Mode = *static_cast<int*>(Argument);
            return 0;
        default:
            break;
        }
        const char* Name = Request == PPDATADIR    ? "PPDATADIR"
                           : Request == PPWDATA    ? "PPWDATA"
                           : Request == PPWCONTROL ? "PPWCONTROL"
                           : Request == PPRSTATUS  ? "PPRSTATUS"
                           : Request == PPRDATA    ? "PPRDATA"
                           : Request == PPRCONTROL ? "PPRCONTROL"
                                                   : nullptr;
        if (Name == nullptr) return Breach("unknown ioctl", EINVAL);
        if (!Open.Claimed) return Breach(std::string(Name) + " without the claim", EINVAL);
        if (Port.RegisterError != 0 && Request != PPDATADIR) {
            Note(Name);
            errno = Port.RegisterError;
            return -1;
        }
        if (Request == PPDATADIR) {
            Note("PPDATADIR " + std::to_string(*static_cast<int*>(Argument)));
            return 0;
        }
        auto* Byte = static_cast<unsigned char*>(Argument);
        if (Request == PPWDATA) {
            Note(std::string(Name) + " " + Hex(*Byte));
            if (Bench != nullptr && !IntoFifo(Port)) Bench->Out(Port.Base, *Byte);
            return 0;
        }
        if (Request == PPWCONTROL) {
            Note(std::string(Name) + " " + Hex(*Byte));
            Port.Control = static_cast<std::uint8_t>((Port.Control & 0xF0) | (*Byte & 0x0F));
            if (Bench != nullptr) Bench->Out(Port.Base + 2, Port.Control);
            return 0;
        }
        const std::uint16_t Offset = Request == PPRDATA ? 0 : Request == PPRSTATUS ? 1 : 2;
        *Byte = Bench != nullptr ? Bench->In(Port.Base + Offset) : Port.Status;
        Note(Name);
        return 0;
    }

    int Close(int Fd) override {
        const auto Found = Files.find(Fd);
        if (Found == Files.end()) return Breach("close of a closed descriptor", EBADF);
        Note(Found->second.Claimed ? "close claimed" : "close");
        const std::string Name = Found->second.Name;
        Files.erase(Found);
        Sync(Name);
        return 0;
    }

    int IoPerm(std::uint16_t From, std::uint16_t Count, bool TurnOn) override {
        Note("ioperm " + Hex(From) + " " + std::to_string(Count) + (TurnOn ? " on" : " off"));
        if (!IoPermAllowed) {
            errno = IoPermError;
            return -1;
        }
        for (std::uint16_t Address = From; Address < From + Count; ++Address) {
            Granted[Address] = TurnOn;
        }
        return 0;
    }
    bool AsRoot() override { return RunsAsRoot; }
    std::uint8_t In(std::uint16_t Address) override {
        if (!Granted[Address]) Breach("inb without ioperm", 0);
        Note("inb " + Hex(Address));
        if (const auto Found = Ecr.find(Address); Found != Ecr.end()) return Found->second;
        return Bench != nullptr ? Bench->In(Address) : 0x87;
    }
    void Out(std::uint16_t Address, std::uint8_t Value) override {
        if (!Granted[Address]) Breach("outb without ioperm", 0);
        Note("outb " + Hex(Address) + " " + Hex(Value));
        if (const auto Found = Ecr.find(Address); Found != Ecr.end()) {
            if (EcrStuck.count(Address) != 0) return;
            // Bits 1:0 (the FIFO's state) are read-only.
            Found->second = static_cast<std::uint8_t>((Value & 0xFC) | (Found->second & 0x03));
            return;
        }
        if (Bench != nullptr) Bench->Out(Address, Value);
    }

    // devices/ of a kernel port that the tree has, as the kernel shows it
    // now; a test that changes a Device before the backend looks calls it.
    void Sync(const std::string& Name) {
        const std::string Here = Directory(Name);
        if (!std::filesystem::is_directory(Here)) return;
        const Device& Port = Devices[Name];
        std::string Active = "none";
        if (!Port.Holder.empty()) {
            Active = Port.Holder;
        } else if (Holds(Name)) {
            Active = "ppdev" + Name.substr(Name.find_first_of("0123456789"));
        }
        std::filesystem::create_directories(Here + "/devices");
        std::ofstream(Here + "/devices/active") << Active << '\n';
        const std::string Own = "ppdev" + Name.substr(Name.find_first_of("0123456789"));
        const auto Directory = [&](const std::string& Driver, bool There) {
            if (There) {
                std::filesystem::create_directories(Here + "/devices/" + Driver);
            } else {
                std::filesystem::remove_all(Here + "/devices/" + Driver);
            }
        };
        Directory("lp", Port.SharedWithPrinter);
        Directory(Own, Registered(Name, -1));
    }

    static std::string Hex(unsigned Value) {
        char Text[16];
        std::snprintf(Text, sizeof Text, "%X", Value);
        return Text;
    }

  private:
    struct File {
        std::string Name;
        bool Exclusive = false;
        bool Registered = false;
        bool Claimed = false;
        bool Interrupted = false;
        std::uint8_t State = 0x0C;       // control written by its next claim
        int Mode = IEEE1284_MODE_COMPAT; // PPSETMODE's number, nothing more
    };
    std::string Root;
    std::map<int, File> Files;
    std::map<std::uint16_t, bool> Granted;
    int NextFd = 100;

    // /proc/sys/dev/parport/parportN of a device "/dev/parportN".
    std::string Directory(const std::string& Name) const {
        return Root + "/proc/sys/dev/parport/parport" +
               Name.substr(Name.find_first_of("0123456789"));
    }
    // A data write goes into the port's FIFO, not to the pins: its ECR is
    // in a mode other than standard (000) or PS/2 (001).
    bool IntoFifo(const Device& Port) const {
        const auto Found = Ecr.find(Port.EcrAddress);
        return Port.EcrAddress != 0 && Found != Ecr.end() && (Found->second & 0xC0) != 0;
    }
    bool Registered(const std::string& Name, int Except) const {
        for (const auto& [Fd, Each] : Files) {
            if (Fd != Except && Each.Name == Name && Each.Registered) return true;
        }
        return false;
    }
    bool Holds(const std::string& Name) const {
        for (const auto& [Fd, Each] : Files) {
            if (Each.Name == Name && Each.Claimed) return true;
        }
        return false;
    }
    void Note(const std::string& Line) {
        Log.push_back(Line);
        if (!LogFile.empty()) std::ofstream(LogFile, std::ios::app) << Line << '\n';
    }
    int Breach(const std::string& What, int Error) {
        Violations.push_back(What);
        errno = Error;
        return -1;
    }
};

} // namespace fake
