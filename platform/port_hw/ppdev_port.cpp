// The ppdev port: the kernel's parallel port /dev/parportN, opened, claimed
// for the whole run with its data lines driven forward, and its registers
// passed as raw bytes (PPWDATA, PPRSTATUS, PPWCONTROL).
#include "platform/descriptor.h"
#include "platform/port_hw/internal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <utility>
#include <vector>

namespace porthw {

namespace {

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

// How the port is used: exclusively, or shared with the other drivers
// registered on it (exclusive use then not asked for), or shared since
// exclusive use was asked for and refused.
enum class Use { Exclusive, SharedRegistered, SharedRefused };

// What a step of the opening says against the port; nothing when the step
// went through.
using Refusal = std::optional<std::string>;

// What the claim step came to: the claim, a refusal, or exclusive use
// refused where sharing may work (a new descriptor is to be tried shared).
struct ClaimStep {
    Refusal Why;
    bool TryShared = false;
};

// The opening of /dev/parportN for the port at Base, in its steps: open,
// holder check, claim (exclusive use asked for first where nobody is
// registered), mode (the data lines driven forward).
class PpdevOpening {
  public:
    PpdevOpening(Kernel& KernelCalls, const std::string& FileRoot, std::uint16_t PortBase,
                 unsigned PortNumber, std::chrono::milliseconds ClaimBackstop)
        : Name("/dev/parport" + std::to_string(PortNumber)), Calls(KernelCalls), Root(FileRoot),
          Base(PortBase), Number(PortNumber), Backstop(ClaimBackstop) {}

    const std::string Name;

    // Open: a new descriptor on the device, in Device.
    Refusal Open(KernelDescriptor& Device) const {
        const std::string Path = Root + Name;
        Device = KernelDescriptor(Calls.Open(Path, O_RDWR | O_CLOEXEC), KernelClose{&Calls});
        if (!Device) return CannotOpen(Name, Path, errno);
        return std::nullopt;
    }

    // Holder check: never claim a port that someone holds (see
    // LongestClaim).
    Refusal HolderCheck() const {
        if (const auto Holder = ActiveHolder(Root, Number); Holder && !Holder->empty()) {
            return Busy(Name, Holder);
        }
        return std::nullopt;
    }

    // Claim: exclusive use asked for first where How says so, then the
    // timed claim.
    ClaimStep Claim(const KernelDescriptor& Device, Use How) const {
        const bool Exclusive = How == Use::Exclusive;
        if (Exclusive && Calls.Ioctl(Device.Get(), PPEXCL, nullptr) != 0) {
            return {"asking for exclusive use of " + Name + " failed: " + std::strerror(errno)};
        }
        const ClaimResult Result = ClaimWithin(Calls, Device.Get(), Backstop);
        if (Result == ClaimResult::Claimed) return {};
        if (Result == ClaimResult::Interrupted) return {Busy(Name, ActiveHolder(Root, Number))};
        const int Error = errno;
        if (Error != ENXIO) return {"claiming " + Name + " failed: " + std::strerror(Error)};
        return NotRegistered(Exclusive);
    }

    // Mode: the port drives the data lines (the board only listens on
    // them).
    Refusal Forward(const PpdevPort& Claimed) const {
        int Direction = 0; // forward
        if (Calls.Ioctl(Claimed.Fd(), PPDATADIR, &Direction) != 0) {
            return "setting the data lines of " + Name + " forward failed: " + std::strerror(errno);
        }
        return std::nullopt;
    }

  private:
    Kernel& Calls;
    const std::string& Root;
    const std::uint16_t Base;
    const unsigned Number;
    const std::chrono::milliseconds Backstop;

    // The kernel would not register this program on the port: the port has
    // gone, someone holds it, or another driver or program is registered on
    // it and exclusive use cannot be had.
    ClaimStep NotRegistered(bool Exclusive) const {
        if (KernelBase(Root, Number) != Base) return {Gone(Name, Number, Base)};
        if (const auto Holder = ActiveHolder(Root, Number); Holder && !Holder->empty()) {
            return {Busy(Name, Holder)};
        }
        if (!Exclusive) return {Taken(Name)};
        // Usually the printer driver, which shares the port: try it shared,
        // on a new descriptor.
        return {std::nullopt, true};
    }
};

} // namespace

std::unique_ptr<Port> Backend::OpenPpdev(std::uint16_t Base, unsigned Number, bool Drive) {
    const PpdevOpening Opening(Calls, Config.Root, Base, Number,
                               std::min(Config.ClaimTimeout, LongestClaim));
    const auto Refuse = [&](const std::string& Why) {
        Say(Base, Why);
        return nullptr;
    };
    // Exclusive use is refused while any other driver is registered on the
    // port, and the kernel logs each refusal ("cannot grant exclusive
    // access"): where devices/ already shows one (as a rule the printer
    // driver, lp), the port is used shared at once.
    const std::vector<std::string> Registered = RegisteredOn(Config.Root, Number);
    Use How = Registered.empty() ? Use::Exclusive : Use::SharedRegistered;
    for (;;) {
        KernelDescriptor Device;
        if (const Refusal Why = Opening.Open(Device)) return Refuse(*Why);
        if (const Refusal Why = Opening.HolderCheck()) return Refuse(*Why);
        const ClaimStep Claim = Opening.Claim(Device, How);
        if (Claim.TryShared) {
            How = Use::SharedRefused;
            continue;
        }
        if (Claim.Why) return Refuse(*Claim.Why);

        const bool Shared = How != Use::Exclusive;
        if (Shared) Say(Base, SharedUse(Opening.Name, How == Use::SharedRefused, Registered));
        auto Claimed = std::make_unique<PpdevPort>(Calls, std::move(Device));
        Claimed->Shared = Shared;
        if (!Drive) return Claimed;
        if (const Refusal Why = Opening.Forward(*Claimed)) return Refuse(*Why);
        return Claimed;
    }
}

} // namespace porthw
