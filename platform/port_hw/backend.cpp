// The port backend: its slots (the three searched bases, or the one named
// with --port), each opened on its first access (ppdev first, then direct
// I/O on x86 where no kernel driver owns the range, else nothing), the
// reports held until they can be said once for the ports that share them,
// and the process-wide backend behind PortIn and PortOut.
#include "platform/breaks.h"
#include "platform/port_hw/internal.h"
#include "platform/portio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <utility>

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
    const KernelPorts Listed = ListKernelPorts(Config.Root);
    bool SearchedInKernel = false;
    for (const KernelPort& Each : Listed.Ports) {
        if (Each.Base == Base) return OpenPpdev(Base, Each.Number);
        for (const Slot& Searched : Slots) SearchedInKernel |= Searched.Base == Each.Base;
    }
    // The kernel has a port at another base searched: that is where the
    // board can be, and this base needs no remedy. Said only when no base
    // searched has a kernel port.
    std::optional<std::string> NoDevice;
    if (!SearchedInKernel) NoDevice = NoKernelPort(Listed);
    if (!HasDirectIo()) {
        if (NoDevice) Say(Base, *NoDevice);
        return nullptr;
    }
    return OpenDirect(Base, NoDevice);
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
