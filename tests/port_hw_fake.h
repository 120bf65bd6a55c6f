// A fake /proc and /dev tree and a fake kernel for the hardware port backend.
//
// The fake kernel keeps the rules of the real one: a register access or a
// data direction needs the claim, PPEXCL is allowed only before the first
// claim, a claim is not taken twice, a release needs the claim, and direct
// I/O needs ioperm on the address. Every breach is recorded in Violations.
// A claim on a port that another program holds sleeps until a signal
// interrupts it, as PPCLAIM does.
#pragma once

#include "board.h"
#include "port_hw.h"
#include "support/files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <linux/ppdev.h>
#include <map>
#include <poll.h>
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
    bool SharedWithPrinter = false; // exclusive registration is refused
    bool HeldByOther = false;       // a claim sleeps
    int RegisterError = 0;          // errno of register accesses once claimed
    std::uint16_t Base = 0;         // where its registers are on the bench
    std::uint8_t Status = 0x87;     // status read when there is no bench
};

class Kernel final : public porthw::Kernel {
  public:
    explicit Kernel(std::string Root) : Root(std::move(Root)) {}

    std::map<std::string, Device> Devices; // by name, "/dev/parport0"
    bool IoPermAllowed = true;
    sim::Bench* Bench = nullptr; // registers go to this bench when set
    std::vector<std::string> Log;
    std::vector<std::string> Violations;
    std::string LogFile; // every log line is appended here too when set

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
            if (Open.Exclusive && Port.SharedWithPrinter) {
                errno = ENXIO;
                return -1;
            }
            Open.Registered = true;
            if (Port.HeldByOther) {
                // Sleeps until a signal arrives.
                poll(nullptr, 0, -1);
                errno = EINTR;
                return -1;
            }
            Open.Claimed = true;
            return 0;
        case PPRELEASE:
            Note("PPRELEASE");
            if (!Open.Claimed) return Breach("PPRELEASE without the claim", EINVAL);
            Open.Claimed = false;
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
        if (Name == nullptr) return Breach("unknown ioctl", ENOTTY);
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
        if (Request == PPWDATA || Request == PPWCONTROL) {
            Note(std::string(Name) + " " + Hex(*Byte));
            if (Bench != nullptr) Bench->Out(Port.Base + (Request == PPWDATA ? 0 : 2), *Byte);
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
        Files.erase(Found);
        return 0;
    }

    int IoPerm(std::uint16_t From, std::uint16_t Count, bool TurnOn) override {
        Note("ioperm " + Hex(From) + " " + std::to_string(Count) + (TurnOn ? " on" : " off"));
        if (!IoPermAllowed) {
            errno = EPERM;
            return -1;
        }
        for (std::uint16_t Address = From; Address < From + Count; ++Address) {
            Granted[Address] = TurnOn;
        }
        return 0;
    }
    std::uint8_t In(std::uint16_t Address) override {
        if (!Granted[Address]) Breach("inb without ioperm", 0);
        Note("inb " + Hex(Address));
        return Bench != nullptr ? Bench->In(Address) : 0x87;
    }
    void Out(std::uint16_t Address, std::uint8_t Value) override {
        if (!Granted[Address]) Breach("outb without ioperm", 0);
        Note("outb " + Hex(Address) + " " + Hex(Value));
        if (Bench != nullptr) Bench->Out(Address, Value);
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
    };
    std::string Root;
    std::map<int, File> Files;
    std::map<std::uint16_t, bool> Granted;
    int NextFd = 100;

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
