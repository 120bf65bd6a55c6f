// The port backend for real parallel ports under Linux: ppdev first, then
// direct I/O on x86 where no kernel driver owns the range, else nothing.
#include "port_hw.h"
#include "portio.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <linux/ppdev.h>
#include <optional>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define PORTHW_DIRECT_IO 1
#else
#define PORTHW_DIRECT_IO 0
#endif

namespace porthw {

namespace {

bool Shared = false; // a port is used alongside another driver

class SystemKernel final : public Kernel {
  public:
    int Open(const std::string& Path, int Flags) override { return ::open(Path.c_str(), Flags); }
    int Ioctl(int Fd, unsigned long Request, void* Argument) override {
        return ::ioctl(Fd, Request, Argument);
    }
    int Close(int Fd) override { return ::close(Fd); }
#if PORTHW_DIRECT_IO
    int IoPerm(std::uint16_t From, std::uint16_t Count, bool TurnOn) override {
        return ::ioperm(From, Count, TurnOn ? 1 : 0);
    }
    std::uint8_t In(std::uint16_t Address) override {
        return ::inb(Address);
    }
    void Out(std::uint16_t Address, std::uint8_t Value) override {
        ::outb(Value, Address);
    }
#else
    int IoPerm(std::uint16_t, std::uint16_t, bool) override {
        errno = ENOSYS;
        return -1;
    }
    std::uint8_t In(std::uint16_t) override {
        return 0xFF;
    }
    void Out(std::uint16_t, std::uint8_t) override {}
#endif
};

std::string Hex(unsigned long Value) {
    char Text[24];
    std::snprintf(Text, sizeof Text, "0x%lX", Value);
    return Text;
}

// ---- Kernel parallel ports: /proc/sys/dev/parport/parportN/base-addr ----

struct KernelPort {
    unsigned Number;
    unsigned long Base;
};

// "base<TAB>high-base" in unsigned decimal, as the kernel writes it.
std::optional<unsigned long> ParseBaseAddr(const std::string& Text) {
    const char* At = Text.data();
    const char* End = At + Text.size();
    unsigned long Numbers[2];
    for (int Index = 0; Index < 2; ++Index) {
        if (Index == 1) {
            if (At == End || (*At != '\t' && *At != ' ')) return std::nullopt;
            while (At != End && (*At == '\t' || *At == ' ')) ++At;
        }
        if (At == End || *At < '0' || *At > '9') return std::nullopt;
        const auto [Next, Error] = std::from_chars(At, End, Numbers[Index], 10);
        if (Error != std::errc{}) return std::nullopt;
        At = Next;
    }
    while (At != End && (*At == '\n' || *At == ' ' || *At == '\t')) ++At;
    if (At != End) return std::nullopt;
    return Numbers[0];
}

// The kernel's parallel ports, by number; directories whose base-addr is
// missing or malformed are left out.
std::vector<KernelPort> ListKernelPorts(const std::string& Root) {
    namespace fs = std::filesystem;
    std::vector<KernelPort> Ports;
    std::error_code Error;
    for (fs::directory_iterator Entry(Root + "/proc/sys/dev/parport", Error), End;
         !Error && Entry != End; Entry.increment(Error)) {
        const std::string Name = Entry->path().filename().string();
        constexpr std::string_view Prefix = "parport";
        if (Name.size() <= Prefix.size() || Name.compare(0, Prefix.size(), Prefix) != 0) continue;
        unsigned Number = 0;
        const char* First = Name.data() + Prefix.size();
        const char* Last = Name.data() + Name.size();
        const auto [Next, Bad] = std::from_chars(First, Last, Number, 10);
        if (Bad != std::errc{} || Next != Last) continue;
        std::ifstream File(Entry->path() / "base-addr");
        if (!File) continue;
        std::ostringstream Text;
        Text << File.rdbuf();
        if (const auto Base = ParseBaseAddr(Text.str())) Ports.push_back({Number, *Base});
    }
    return Ports;
}

// ---- /proc/ioports ----

struct IoRange {
    unsigned long Start;
    unsigned long End;
    std::size_t Depth;
    std::string Owner;
};

enum class RangeUse { Free, ParallelDriver, OtherDriver, Unknown };

struct RangeCheck {
    RangeUse Use = RangeUse::Unknown;
    IoRange Range{};
};

std::optional<IoRange> ParseIoRange(const std::string& Line) {
    IoRange Range{};
    std::size_t At = Line.find_first_not_of(' ');
    if (At == std::string::npos) return std::nullopt;
    Range.Depth = At;
    const char* Text = Line.data();
    const char* End = Text + Line.size();
    auto [Dash, Bad1] = std::from_chars(Text + At, End, Range.Start, 16);
    if (Bad1 != std::errc{} || Dash == End || *Dash != '-') return std::nullopt;
    auto [Rest, Bad2] = std::from_chars(Dash + 1, End, Range.End, 16);
    if (Bad2 != std::errc{}) return std::nullopt;
    const std::string_view Tail(Rest, static_cast<std::size_t>(End - Rest));
    if (Tail.substr(0, 3) != " : ") return std::nullopt;
    Range.Owner = std::string(Tail.substr(3));
    return Range;
}

// Who owns any of the three registers at Base. Ranges that hold other
// ranges (bus windows) own nothing themselves; their innermost ranges are
// the drivers' claims.
RangeCheck CheckRange(const std::string& Root, std::uint16_t Base) {
    std::ifstream File(Root + "/proc/ioports");
    if (!File) return {};
    std::vector<IoRange> Ranges;
    for (std::string Line; std::getline(File, Line);) {
        if (auto Range = ParseIoRange(Line)) Ranges.push_back(std::move(*Range));
    }
    // Without CAP_SYS_ADMIN the kernel shows every range as 0000-0000.
    bool Hidden = true;
    for (const IoRange& Range : Ranges) Hidden = Hidden && Range.Start == 0 && Range.End == 0;
    if (Hidden) return {};
    for (std::size_t Index = 0; Index < Ranges.size(); ++Index) {
        const IoRange& Range = Ranges[Index];
        const bool Holds = Index + 1 < Ranges.size() && Ranges[Index + 1].Depth > Range.Depth;
        if (Holds || Range.End < Base || Range.Start > Base + 2u) continue;
        const bool Parallel = Range.Owner.compare(0, 7, "parport") == 0;
        return {Parallel ? RangeUse::ParallelDriver : RangeUse::OtherDriver, Range};
    }
    return {RangeUse::Free, {}};
}

// ---- Ports ----

// A descriptor, closed when it goes.
class Descriptor {
  public:
    Descriptor(Kernel& Calls, int Fd) : Calls(&Calls), Fd(Fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& Other) noexcept : Calls(Other.Calls), Fd(std::exchange(Other.Fd, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return Fd; }
    void Reset() {
        if (Fd >= 0) Calls->Close(Fd);
        Fd = -1;
    }

  private:
    Kernel* Calls;
    int Fd;
};

// A port claimed through ppdev; the claim is released before the descriptor
// closes.
class PpdevPort final : public Port {
  public:
    PpdevPort(Kernel& Calls, Descriptor Device) : Calls(Calls), Device(std::move(Device)) {}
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
    Descriptor Device;
};

// A port reached with inb/outb after ioperm on its three registers.
class DirectPort final : public Port {
  public:
    DirectPort(Kernel& Calls, std::uint16_t Base) : Calls(Calls), Base(Base) {}
    ~DirectPort() override { Calls.IoPerm(Base, 3, false); }
    DirectPort(const DirectPort&) = delete;
    DirectPort& operator=(const DirectPort&) = delete;

    bool In(std::uint16_t Offset, std::uint8_t& Value) override {
        Value = Calls.In(static_cast<std::uint16_t>(Base + Offset));
        return true;
    }
    bool Out(std::uint16_t Offset, std::uint8_t Value) override {
        Calls.Out(static_cast<std::uint16_t>(Base + Offset), Value);
        return true;
    }

  private:
    Kernel& Calls;
    std::uint16_t Base;
};

// PPCLAIM sleeps while another program holds the port. A timer signal with
// no SA_RESTART interrupts it; it repeats after the first expiry in case it
// fell between two tries.
void WakeClaim(int) {}

enum class ClaimResult { Claimed, Busy, Failed };

ClaimResult ClaimWithin(Kernel& Calls, int Fd, std::chrono::milliseconds Timeout) {
    struct sigaction Wake {};
    Wake.sa_handler = WakeClaim;
    sigemptyset(&Wake.sa_mask);
    struct sigaction Before {};
    sigaction(SIGALRM, &Wake, &Before);
    const auto Micro = std::chrono::duration_cast<std::chrono::microseconds>(Timeout).count();
    itimerval Timer{};
    Timer.it_value.tv_sec = static_cast<time_t>(Micro / 1000000);
    Timer.it_value.tv_usec = static_cast<suseconds_t>(Micro % 1000000);
    if (Micro <= 0) Timer.it_value.tv_usec = 1;
    Timer.it_interval.tv_usec = 50000;
    itimerval TimerBefore{};
    setitimer(ITIMER_REAL, &Timer, &TimerBefore);

    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    ClaimResult Result = ClaimResult::Claimed;
    int Error = 0;
    while (Calls.Ioctl(Fd, PPCLAIM, nullptr) != 0) {
        Error = errno;
        if (Error == EINTR && std::chrono::steady_clock::now() < Deadline) continue;
        Result = Error == EINTR ? ClaimResult::Busy : ClaimResult::Failed;
        break;
    }
    setitimer(ITIMER_REAL, &TimerBefore, nullptr);
    sigaction(SIGALRM, &Before, nullptr);
    errno = Error;
    return Result;
}

// The name of the group that owns a device, for the remedy.
std::string OwningGroup(const std::string& Path) {
    struct stat Info {};
    if (::stat(Path.c_str(), &Info) != 0) return "lp";
    if (const group* Group = getgrgid(Info.st_gid)) return Group->gr_name;
    return "lp";
}

} // namespace

Kernel& RealKernel() {
    static SystemKernel Calls;
    return Calls;
}

bool HasDirectIo() {
    return PORTHW_DIRECT_IO != 0;
}

Backend::Backend(Setup Given)
    : Config(std::move(Given)), Calls(Config.Calls != nullptr ? *Config.Calls : RealKernel()) {}

Backend::~Backend() {
    for (Slot& Each : Slots) Each.Open.reset();
}

Backend::Slot* Backend::Find(std::uint16_t Address, std::uint16_t& Base) {
    for (std::size_t Index = 0; Index < Bases.size(); ++Index) {
        if (Address >= Bases[Index] && Address < Bases[Index] + 3u) {
            Base = Bases[Index];
            return &Slots[Index];
        }
    }
    return nullptr;
}

Port* Backend::Reach(Slot& Where, std::uint16_t Base) {
    if (!Where.Tried) {
        Where.Tried = true;
        Where.Open = OpenPort(Base);
    }
    return Where.Open.get();
}

void Backend::Lost(Slot& Where, std::uint16_t Base, const char* What, int Error) {
    Say(Base,
        std::string(What) + " failed: " + std::strerror(Error) + "; the port no longer answers");
    Where.Open.reset();
}

std::uint8_t Backend::In(std::uint16_t Address) {
    std::uint16_t Base = 0;
    Slot* Where = Find(Address, Base);
    if (Where == nullptr) return 0xFF;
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
    Port* Open = Reach(*Where, Base);
    if (Open != nullptr && !Open->Out(static_cast<std::uint16_t>(Address - Base), Value)) {
        Lost(*Where, Base, "writing a register", errno);
    }
}

void Backend::Say(std::uint16_t Base, std::string_view Text) {
    std::string Line = "port " + Hex(Base) + ": ";
    Line += Text;
    if (Config.Report) {
        Config.Report(Line);
        return;
    }
    Line = std::string(program_invocation_short_name) + ": " + Line + "\n";
    (void)!::write(STDERR_FILENO, Line.data(), Line.size());
}

std::unique_ptr<Port> Backend::OpenPort(std::uint16_t Base) {
    const std::vector<KernelPort> Ports = ListKernelPorts(Config.Root);
    for (const KernelPort& Each : Ports) {
        if (Each.Base == Base) return OpenPpdev(Base, Each.Number);
    }
    std::string NoDevice = "no parallel port of the kernel has this base address";
    if (!Ports.empty()) {
        NoDevice += " (it has";
        for (const KernelPort& Each : Ports) {
            NoDevice += " parport" + std::to_string(Each.Number) + " at " + Hex(Each.Base);
        }
        NoDevice += ", which this program does not probe)";
    }
    NoDevice += "; load the parallel port drivers with 'modprobe ppdev' (as root), and check "
                "that the parallel-port driver bound your PCIe card, if the port is one";
    if (!HasDirectIo()) {
        Say(Base, NoDevice);
        return nullptr;
    }
    return OpenDirect(Base, NoDevice);
}

std::unique_ptr<Port> Backend::OpenPpdev(std::uint16_t Base, unsigned Number) {
    const std::string Name = "/dev/parport" + std::to_string(Number);
    const std::string Path = Config.Root + Name;
    bool Exclusive = true;
    for (;;) {
        Descriptor Device(Calls, Calls.Open(Path, O_RDWR | O_CLOEXEC));
        if (Device.Get() < 0) {
            const int Error = errno;
            if (Error == ENOENT || Error == ENODEV || Error == ENXIO) {
                Say(Base, Name + " is missing: load the parallel port device driver with "
                                 "'modprobe ppdev' (as root)");
            } else if (Error == EACCES || Error == EPERM) {
                const std::string Group = OwningGroup(Path);
                Say(Base, "no access to " + Name + ": join the group that owns it ('" + Group +
                              "', usually lp) with 'usermod -aG " + Group +
                              " USER' (as root), then log in again");
            } else {
                Say(Base, "cannot open " + Name + ": " + std::strerror(Error));
            }
            return nullptr;
        }
        if (Exclusive && Calls.Ioctl(Device.Get(), PPEXCL, nullptr) != 0) {
            Say(Base, "asking for exclusive use of " + Name + " failed: " + std::strerror(errno));
            return nullptr;
        }
        const ClaimResult Claim = ClaimWithin(Calls, Device.Get(), Config.ClaimTimeout);
        if (Claim == ClaimResult::Busy) {
            Say(Base, Name + " is busy: another program holds the port; end it and run again");
            return nullptr;
        }
        if (Claim == ClaimResult::Failed) {
            const int Error = errno;
            if (Exclusive && Error == ENXIO) {
                // The printer driver shares the port: use it alongside.
                Say(Base, "exclusive use of " + Name +
                              " refused: the printer driver shares the port; using it "
                              "shared (print nothing meanwhile, or unload the printer "
                              "driver with 'modprobe -r lp')");
                Exclusive = false;
                Shared = true;
                continue;
            }
            Say(Base, "claiming " + Name + " failed: " + std::strerror(Error));
            return nullptr;
        }
        auto Claimed = std::make_unique<PpdevPort>(Calls, std::move(Device));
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

std::unique_ptr<Port> Backend::OpenDirect(std::uint16_t Base, const std::string& NoDevice) {
    const RangeCheck Check = CheckRange(Config.Root, Base);
    switch (Check.Use) {
    case RangeUse::ParallelDriver:
        Say(Base, "the parallel port driver (" + Check.Range.Owner + ") owns I/O ports " +
                      Hex(Check.Range.Start) + "-" + Hex(Check.Range.End) +
                      " but offers no device: load it with 'modprobe ppdev' (as root)");
        return nullptr;
    case RangeUse::OtherDriver:
        Say(Base, "I/O ports " + Hex(Check.Range.Start) + "-" + Hex(Check.Range.End) +
                      " belong to the driver '" + Check.Range.Owner + "'; left untouched");
        return nullptr;
    case RangeUse::Unknown:
        Say(Base, NoDevice + "; direct I/O needs root or CAP_SYS_RAWIO (this user cannot see "
                             "who owns the I/O ports in /proc/ioports)");
        return nullptr;
    case RangeUse::Free:
        break;
    }
    if (Calls.IoPerm(Base, 3, true) != 0) {
        Say(Base, NoDevice + "; direct I/O refused (" + std::strerror(errno) +
                      "): it needs root or CAP_SYS_RAWIO, and is refused under kernel "
                      "lockdown and in most containers");
        return nullptr;
    }
    return std::make_unique<DirectPort>(Calls, Base);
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

bool PortShared() {
    return Shared;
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
