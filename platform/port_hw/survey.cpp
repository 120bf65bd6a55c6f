// --ports: this PC's parallel ports, each with how the board could use it,
// found without writing to any port beyond a run's own claim and without
// claiming a port that someone holds.
#include "platform/port_hw/internal.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace porthw {

namespace {

// The time of one status read, from Reads of them.
double StatusReadMicros(Port& Open) {
    constexpr int Reads = 1000;
    std::uint8_t Status = 0;
    const auto Start = std::chrono::steady_clock::now();
    for (int Read = 0; Read < Reads; ++Read) {
        if (!Open.In(1, Status)) return -1;
    }
    const std::chrono::duration<double, std::micro> Took = std::chrono::steady_clock::now() - Start;
    return Took.count() / Reads;
}

// A report of the backend without its "port 0x...: " prefix.
std::string WithoutPort(const std::string& Line) {
    const std::size_t Colon = Line.find(": ");
    return Colon == std::string::npos ? Line : Line.substr(Colon + 2);
}

} // namespace

PcPorts Backend::Survey() {
    PcPorts Pc;
    const KernelPorts Listed = ListKernelPorts(Config.Root);
    for (const KernelPort& Each : Listed.Ports) {
        PortFacts Facts;
        Facts.Name = "parport" + std::to_string(Each.Number);
        Facts.Base = static_cast<std::uint32_t>(Each.Base);
        Facts.Modes = PortModes(Config.Root, Each.Number).value_or("");
        const auto Holder = ActiveHolder(Config.Root, Each.Number);
        Facts.Holder = Holder.value_or("(unknown)");
        if (Facts.Holder.compare(0, 2, "lp") == 0) Facts.Holder += " (the printer driver)";
        if (Facts.Holder.compare(0, 5, "ppdev") == 0) Facts.Holder += " (a program, through ppdev)";
        if (Each.Base > 0xFFFF) {
            Facts.Way = "its registers are not on the I/O bus (base " + Hex(Each.Base) + ")";
            Facts.Unmeasured = "not an I/O port";
        } else if (Each.Base == 0) {
            // A USB adapter's port: never claimed (ShowPorts says why).
            Facts.Way = "it has no I/O registers (base 0)";
            Facts.Unmeasured = "no I/O registers";
        } else if (!Holder || !Holder->empty()) {
            Facts.Way = "held by " + Facts.Holder + " now: run once it has let go of the port";
            Facts.Unmeasured = "the port is not claimed from its holder";
        } else {
            // Claimed as a run would claim it, to read its status: the claim
            // writes nothing but the kernel's first control state.
            std::vector<std::string> Said;
            Setup Quiet = Config;
            Quiet.Report = [&Said](std::string_view Line) { Said.emplace_back(Line); };
            Backend Probe(std::move(Quiet));
            auto Open = Probe.OpenPpdev(static_cast<std::uint16_t>(Each.Base), Each.Number, false);
            Probe.SayHeld();
            if (Open) {
                Facts.Usable = true;
                Facts.Way = Open->Shared
                                ? "through /dev/" + Facts.Name +
                                      ", shared with the printer driver (print nothing meanwhile; "
                                      "dozid programs only with --shared; 'modprobe -r lp' gives "
                                      "exclusive use)"
                                : "through /dev/" + Facts.Name + ", exclusive use";
                if (Each.High && *Each.High == 0) {
                    Facts.Way += "; the kernel does not know where this card's extended "
                                 "control register is (base-addr's second field is 0), so the "
                                 "claim cannot put an ECP port in the mode in which the data "
                                 "register drives the pins (rigcheck(1) tells what to do)";
                }
                if (const double Micros = StatusReadMicros(*Open); Micros >= 0) {
                    Facts.Micros = Micros;
                } else {
                    Facts.Unmeasured = std::string("a status read failed: ") + std::strerror(errno);
                }
            } else {
                for (const std::string& Line : Said) {
                    Facts.Way += (Facts.Way.empty() ? "" : "; ") + WithoutPort(Line);
                }
                if (Facts.Way.empty()) Facts.Way = "the port could not be claimed";
                Facts.Unmeasured = "the port could not be claimed";
            }
        }
        Pc.Ports.push_back(std::move(Facts));
    }
    if (!Listed.Driver) {
        Pc.Remark = NoDriverRemark();
    } else if (Listed.Ports.empty()) {
        Pc.Remark = "The kernel's parallel port driver found no port.";
    }
    // Without kernel ports, the PC's own bases may still be reached
    // directly (x86, as root): listed where that is allowed.
    if (Listed.Ports.empty() && HasDirectIo()) {
        for (const std::uint16_t Base : Bases) {
            if (auto Facts = SurveyDirect(Base)) Pc.Ports.push_back(std::move(*Facts));
        }
    }
    Pc.UsbPrinters = UsbPrinters(Config.Root);
    return Pc;
}

// A base with no kernel port, reached directly: listed only where no driver
// owns it and ioperm is granted; measured with status reads only.
std::optional<PortFacts> Backend::SurveyDirect(std::uint16_t Base) {
    if (CheckRange(Config.Root, Base).Use != RangeUse::Free) return std::nullopt;
    if (Calls.IoPerm(Base, 3, true) != 0) return std::nullopt;
    PortFacts Facts;
    Facts.Base = Base;
    Facts.Holder = "nobody (no kernel driver)";
    DirectPort Open(Calls, Base);
    std::uint8_t Status = 0;
    Open.In(1, Status);
    if (Status == 0xFF) {
        Facts.Way = "nothing answers there (its status reads 0xFF)";
        Facts.Unmeasured = "no port";
        return Facts;
    }
    Facts.Usable = true;
    Facts.Way = "direct I/O (no kernel port at this base; needs root)";
    Facts.Micros = StatusReadMicros(Open);
    return Facts;
}

} // namespace porthw
