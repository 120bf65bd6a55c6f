// The port backend for real parallel ports under Linux: ppdev first, then
// direct I/O on x86 where no kernel driver owns the range, else nothing.
#include "platform/port_hw/port_hw.h"
#include "platform/breaks.h"
#include "platform/descriptor.h"
#include "platform/port_hw/internal.h"
#include "platform/portio.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace porthw {

Backend::Backend(Setup Given)
    : Config(std::move(Given)), Calls(Config.Calls != nullptr ? *Config.Calls : RealKernel()) {
    for (const std::uint16_t Base : Bases) Slots.emplace_back().Base = Base;
}

void Backend::Alone(std::uint16_t Base) {
    Slots.clear();
    Slots.emplace_back().Base = Base;
    LastUsed = nullptr;
}

Backend::~Backend() {
    for (Slot& Each : Slots) Each.Open.reset();
    SayHeld();
}

Backend::Slot* Backend::Find(std::uint16_t Address, std::uint16_t& Base) {
    for (Slot& Each : Slots) {
        if (Address >= Each.Base && Address < Each.Base + 3u) {
            Base = Each.Base;
            return &Each;
        }
    }
    return nullptr;
}

Port* Backend::Reach(Slot& Where, std::uint16_t Base) {
    if (!Where.Tried) {
        Where.Tried = true;
        Where.Open = OpenPort(Base);
        const bool AllTried =
            std::all_of(Slots.begin(), Slots.end(), [](const Slot& Each) { return Each.Tried; });
        if (Where.Open || AllTried) SayHeld();
    }
    return Where.Open.get();
}

void Backend::Lost(Slot& Where, std::uint16_t Base, const char* What, int Error) {
    // Inside the crash handler nothing may allocate or print: the accesses
    // that are left fail on their own, and the process ends anyway.
    if (CrashSignal != 0) return;
    Say(Base,
        std::string(What) + " failed: " + std::strerror(Error) + "; the port no longer answers");
    SayHeld();
    Where.Open.reset();
}

bool Backend::Shared() const {
    return LastUsed != nullptr && LastUsed->Open && LastUsed->Open->Shared;
}

std::uint8_t Backend::In(std::uint16_t Address) {
    std::uint16_t Base = 0;
    Slot* Where = Find(Address, Base);
    if (Where == nullptr) return 0xFF;
    LastUsed = Where;
    Port* Open = Reach(*Where, Base);
    std::uint8_t Value = 0xFF;
    if (Open != nullptr && !Open->In(static_cast<std::uint16_t>(Address - Base), Value)) {
        Lost(*Where, Base, "reading a register", errno);
        return 0xFF;
    }
    return Value;
}

void Backend::Out(std::uint16_t Address, std::uint8_t Value) {
    std::uint16_t Base = 0;
    Slot* Where = Find(Address, Base);
    if (Where == nullptr) return;
    LastUsed = Where;
    Port* Open = Reach(*Where, Base);
    if (Open != nullptr && !Open->Out(static_cast<std::uint16_t>(Address - Base), Value)) {
        Lost(*Where, Base, "writing a register", errno);
    }
}

// A report is held until SayHeld, so that the reason several ports share is
// said once.
void Backend::Say(std::uint16_t Base, std::string_view Text) {
    for (Report& Each : Held) {
        if (Each.Text == Text) {
            Each.Bases.push_back(Base);
            return;
        }
    }
    Held.push_back({{Base}, std::string(Text)});
}

void Backend::SayHeld() {
    for (const Report& Each : Held) {
        std::string Line = Each.Bases.size() == 1 ? "port " : "ports ";
        for (std::size_t Index = 0; Index < Each.Bases.size(); ++Index) {
            if (Index > 0) Line += Index + 1 == Each.Bases.size() ? " and " : ", ";
            Line += Hex(Each.Bases[Index]);
        }
        Line += ": " + Each.Text;
        if (Config.Report) {
            Config.Report(Line);
            continue;
        }
        Line = std::string(program_invocation_short_name) + ": " + Line + "\n";
        // What the program has printed so far comes first: in the order of
        // events, on a terminal and in a file alike.
        std::fflush(stdout);
        (void)!::write(STDERR_FILENO, Line.data(), Line.size());
    }
    Held.clear();
}

std::unique_ptr<Port> Backend::OpenPort(std::uint16_t Base) {
    const KernelPorts Kernel = ListKernelPorts(Config.Root);
    bool SearchedInKernel = false;
    for (const KernelPort& Each : Kernel.Ports) {
        if (Each.Base == Base) return OpenPpdev(Base, Each.Number);
        for (const Slot& Searched : Slots) SearchedInKernel |= Searched.Base == Each.Base;
    }
    // The kernel has a port at another base searched: that is where the
    // board can be, and this base needs no remedy. Said only when no base
    // searched has a kernel port.
    std::optional<std::string> NoDevice;
    if (!SearchedInKernel) NoDevice = NoKernelPort(Kernel);
    if (!HasDirectIo()) {
        if (NoDevice) Say(Base, *NoDevice);
        return nullptr;
    }
    return OpenDirect(Base, NoDevice);
}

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
    const KernelPorts Kernel = ListKernelPorts(Config.Root);
    for (const KernelPort& Each : Kernel.Ports) {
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
    if (!Kernel.Driver) {
        Pc.Remark = NoDriverRemark();
    } else if (Kernel.Ports.empty()) {
        Pc.Remark = "The kernel's parallel port driver found no port.";
    }
    // Without kernel ports, the PC's own bases may still be reached
    // directly (x86, as root): listed where that is allowed.
    if (Kernel.Ports.empty() && HasDirectIo()) {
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

namespace {

// The backend behind PortIn/PortOut, destroyed at the process end. Once it
// is gone, the ports answer nothing.
constinit bool Ended = false;

struct Holder {
    std::unique_ptr<Backend> Active;
    Holder() = default;
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
        Active.reset();
        Ended = true;
    }
};

Holder& TheHolder() {
    static Holder Instance;
    return Instance;
}

Backend* Current() {
    if (Ended) return nullptr;
    Holder& Instance = TheHolder();
    if (!Instance.Active) Instance.Active = std::make_unique<Backend>(Setup{});
    return Instance.Active.get();
}

} // namespace

std::string CurrentRoot() {
    const Backend* Active = Current();
    return Active != nullptr ? Active->Root() : std::string();
}

bool PortShared() {
    const Backend* Active = Current();
    return Active != nullptr && Active->Shared();
}

PcPorts Survey() {
    Backend* Active = Current();
    return Active != nullptr ? Active->Survey() : PcPorts{};
}

void Install(Setup Config) {
    Holder& Instance = TheHolder();
    Instance.Active.reset();
    Instance.Active = std::make_unique<Backend>(std::move(Config));
}

} // namespace porthw

std::uint8_t PortIn(std::uint16_t Address) {
    porthw::Backend* Active = porthw::Current();
    return Active != nullptr ? Active->In(Address) : 0xFF;
}

void PortOut(std::uint16_t Address, std::uint8_t Value) {
    if (porthw::Backend* Active = porthw::Current()) Active->Out(Address, Value);
}

bool PortShared() {
    return porthw::PortShared();
}

std::optional<std::uint32_t> KernelPortBase(unsigned Number) {
    const auto Base = porthw::KernelBase(porthw::CurrentRoot(), Number);
    if (!Base || *Base > 0xFFFFFFFFUL) return std::nullopt;
    return static_cast<std::uint32_t>(*Base);
}

void PortAlone(std::uint16_t Base) {
    if (porthw::Backend* Active = porthw::Current()) Active->Alone(Base);
}

PcPorts SurveyPorts() {
    return porthw::Survey();
}
