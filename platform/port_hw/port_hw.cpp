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

namespace {

// ---- Ports ----

// A descriptor of the kernel seam, closed through it.
struct KernelClose {
    Kernel* Calls = nullptr;
    void operator()(int Fd) const { Calls->Close(Fd); }
};
using KernelDescriptor = BasicDescriptor<KernelClose>;

// A port claimed through ppdev; the claim is released before the descriptor
// closes.
class PpdevPort final : public Port {
  public:
    PpdevPort(Kernel& KernelCalls, KernelDescriptor Opened)
        : Calls(KernelCalls), Device(std::move(Opened)) {}
    ~PpdevPort() override {
        // Should the release fail, closing the descriptor right after
        // releases the claim all the same.
        const int Released = Calls.Ioctl(Device.Get(), PPRELEASE, nullptr);
        (void)Released;
    }
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    int Fd() const { return Device.Get(); }

    bool In(std::uint16_t Offset, std::uint8_t& Value) override {
        static constexpr unsigned long Reads[3] = {PPRDATA, PPRSTATUS, PPRCONTROL};
        unsigned char Byte = 0xFF;
        if (Calls.Ioctl(Device.Get(), Reads[Offset], &Byte) != 0) return false;
        Value = Byte;
        return true;
    }
    bool Out(std::uint16_t Offset, std::uint8_t Value) override {
        if (Offset == 1) return true; // the status register takes no writes
        unsigned char Byte = Value;
        return Calls.Ioctl(Device.Get(), Offset == 0 ? PPWDATA : PPWCONTROL, &Byte) == 0;
    }

  private:
    Kernel& Calls;
    KernelDescriptor Device;
};

// A claim sleeps in the kernel while another program holds the port, and
// holds ppdev's one lock meanwhile: every ppdev program on the machine, on
// any port, stalls with it, and the holder cannot even release. So the port
// is claimed only when devices/active says nobody holds it, and the timed
// claim is only a backstop for a port taken in between.
constexpr std::chrono::milliseconds LongestClaim{100};

// A timer signal with no SA_RESTART interrupts the sleeping claim; the timer
// repeats after its first expiry in case that fell just before the sleep.
void WakeClaim(int) {}

enum class ClaimResult { Claimed, Interrupted, Failed };

// One PPCLAIM, given up after Backstop. An interrupted claim leaves the
// device queued in the kernel: claiming again on the same descriptor would
// queue it twice and can drop another waiter from the queue for good, so an
// interruption is final for the descriptor.
//
// The claim is what makes the port drive the pins: the kernel writes the
// descriptor's saved state into the port. An ECP port's extended control
// register gets 0x34 (PS/2 mode, where the data register drives the pins)
// wherever the kernel knows it (base-addr's second field is not 0); a card
// whose ECR the kernel does not know keeps the mode it has (--ports says
// so). No IEEE 1284 mode of the descriptor touches a register: PPSETMODE
// only stores a number, and PPWDATA is a plain write of the data register
// in every mode. The first claim of a newly opened device writes the port's
// first control state, 0x0C (0x1C where the port has an IRQ: bit 4, the
// interrupt enable, reaches no pin), to the control register: pin 14 (counter
// clock) high, pin 16 (shift clock) high, pin 17 (serial data) low. After a
// normal run the register holds 0x04, so only pin 17 changes and nothing is
// clocked. A run killed while pin 16 was low (inside a shift clock pulse)
// leaves it low, and the next run's claim then gives the board one extra
// shift clock: the latch takes the shift stage. The start-up loads the latch
// afresh right after finding the board.
ClaimResult ClaimWithin(Kernel& Calls, int Fd, std::chrono::milliseconds Backstop) {
    struct sigaction Wake {};
    Wake.sa_handler = WakeClaim;
    sigemptyset(&Wake.sa_mask);
    struct sigaction Before {};
    sigaction(SIGALRM, &Wake, &Before);
    const auto Micro = std::chrono::duration_cast<std::chrono::microseconds>(Backstop).count();
    itimerval Timer{};
    Timer.it_value.tv_sec = static_cast<time_t>(Micro / 1000000);
    Timer.it_value.tv_usec = static_cast<suseconds_t>(Micro % 1000000);
    if (Micro <= 0) Timer.it_value.tv_usec = 1;
    Timer.it_interval.tv_usec = 10000;
    itimerval TimerBefore{};
    setitimer(ITIMER_REAL, &Timer, &TimerBefore);

    const int Claimed = Calls.Ioctl(Fd, PPCLAIM, nullptr);
    const int Error = errno;
    setitimer(ITIMER_REAL, &TimerBefore, nullptr);
    sigaction(SIGALRM, &Before, nullptr);
    errno = Error;
    if (Claimed == 0) return ClaimResult::Claimed;
    return Error == EINTR ? ClaimResult::Interrupted : ClaimResult::Failed;
}

} // namespace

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

std::unique_ptr<Port> Backend::OpenPpdev(std::uint16_t Base, unsigned Number, bool Drive) {
    const std::string Name = "/dev/parport" + std::to_string(Number);
    const std::string Path = Config.Root + Name;
    const auto Backstop = std::min(Config.ClaimTimeout, LongestClaim);
    // Exclusive use is refused while any other driver is registered on the
    // port, and the kernel logs each refusal ("cannot grant exclusive
    // access"): where devices/ already shows one (as a rule the printer
    // driver, lp), the port is used shared at once.
    const std::vector<std::string> Registered = RegisteredOn(Config.Root, Number);
    bool Exclusive = Registered.empty();
    bool Refused = false; // exclusive use asked for and refused
    for (;;) {
        KernelDescriptor Device(Calls.Open(Path, O_RDWR | O_CLOEXEC), KernelClose{&Calls});
        if (!Device) {
            Say(Base, CannotOpen(Name, Path, errno));
            return nullptr;
        }
        // Never claim a port that someone holds (see LongestClaim).
        if (const auto Holder = ActiveHolder(Config.Root, Number); Holder && !Holder->empty()) {
            Say(Base, Busy(Name, Holder));
            return nullptr;
        }
        if (Exclusive && Calls.Ioctl(Device.Get(), PPEXCL, nullptr) != 0) {
            Say(Base, "asking for exclusive use of " + Name + " failed: " + std::strerror(errno));
            return nullptr;
        }
        const ClaimResult Claim = ClaimWithin(Calls, Device.Get(), Backstop);
        if (Claim == ClaimResult::Interrupted) {
            Say(Base, Busy(Name, ActiveHolder(Config.Root, Number)));
            return nullptr;
        }
        if (Claim == ClaimResult::Failed) {
            const int Error = errno;
            if (Error != ENXIO) {
                Say(Base, "claiming " + Name + " failed: " + std::strerror(Error));
                return nullptr;
            }
            // The kernel would not register this program on the port: the
            // port has gone, someone holds it, or another driver or program
            // is registered on it and exclusive use cannot be had.
            if (KernelBase(Config.Root, Number) != Base) {
                Say(Base, Gone(Name, Number, Base));
                return nullptr;
            }
            if (const auto Holder = ActiveHolder(Config.Root, Number); Holder && !Holder->empty()) {
                Say(Base, Busy(Name, Holder));
                return nullptr;
            }
            if (!Exclusive) {
                Say(Base, Taken(Name));
                return nullptr;
            }
            // Usually the printer driver, which shares the port: try it shared,
            // on a new descriptor.
            Exclusive = false;
            Refused = true;
            continue;
        }
        if (!Exclusive) Say(Base, SharedUse(Name, Refused, Registered));
        auto Claimed = std::make_unique<PpdevPort>(Calls, std::move(Device));
        Claimed->Shared = !Exclusive;
        if (!Drive) return Claimed;
        // The port drives the data lines (the board only listens on them).
        int Forward = 0;
        if (Calls.Ioctl(Claimed->Fd(), PPDATADIR, &Forward) != 0) {
            Say(Base,
                "setting the data lines of " + Name + " forward failed: " + std::strerror(errno));
            return nullptr;
        }
        return Claimed;
    }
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
