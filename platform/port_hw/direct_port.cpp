// The direct-I/O port (x86): the three registers reached with inb/outb after
// ioperm, where no kernel driver owns them; an ECP port's extended control
// register (ECR) set to standard mode for the run and given back a safe mode
// at every ending, a crash included.
#include "platform/breaks.h"
#include "platform/port_hw/internal.h"

#include <array>
#include <atomic>
#include <cerrno>

namespace porthw {

namespace {

// An ECP port's extended control register, above the three registers; its
// bits 7:5 are the mode (000 standard, 001 PS/2: the data register drives
// the pins; 011 ECP and others may route data writes into the FIFO).
constexpr std::uint16_t EcrOffset = 0x402;
constexpr std::uint8_t EcrModeBits = 0xE0;
constexpr std::uint8_t EcrStandard = 0x00;
constexpr std::uint8_t EcrPs2 = 0x20;
constexpr std::uint8_t EcrEpp = 0x80;
// Bits 1:0 are read-only (FIFO full, FIFO empty); 4:2 are the interrupt and
// DMA enables.
constexpr std::uint8_t EcrWritable = 0x1C;
constexpr std::uint8_t EcrLowBits = 0x1F;

} // namespace

// ---- Giving the ECR back: reached from a signal handler ----
//
// A crash, or a break before the board is found, ends through OnAbruptEnd's
// last word (GiveEveryEcrBack), which runs inside the signal handler and
// skips the destructors. Everything it reaches is in this section: the
// EcrOwners table, EcrToGiveBack and DirectPort::RestoreEcr, with the
// kernel's outb and ioperm under them. None of it may allocate, lock or
// print: lock-free atomics, a fixed table and plain register writes only.

namespace {

// The direct ports whose ECR a crash, or a break before the board is found,
// gives back on the way out (OnAbruptEnd): that way skips the destructors.
// One slot a port the backend may reach at once (the three searched bases);
// lock-free, so the handler may read them.
std::array<std::atomic<DirectPort*>, 4> EcrOwners{};
static_assert(std::atomic<DirectPort*>::is_always_lock_free);

// The byte that gives an ECR back its mode without handing the pins to the
// port's state machine: standard (000), PS/2 (001) and EPP (100) modes come
// back as they were; ECP (011), FIFO (010) and the others would let the
// port's own hardware drive nStrobe, nAutoFd (the counter clock) and the
// data lines, so the ECR is left in PS/2 mode with its saved low bits, as
// parport_pc itself leaves such a port.
std::uint8_t EcrToGiveBack(std::uint8_t Saved) {
    const std::uint8_t Mode = Saved & EcrModeBits;
    if (Mode == EcrStandard || Mode == EcrPs2 || Mode == EcrEpp) return Saved;
    return static_cast<std::uint8_t>(EcrPs2 | (Saved & EcrLowBits));
}

// OnAbruptEnd's last word: every ECR still changed, given back.
void GiveEveryEcrBack() {
    for (auto& Owner : EcrOwners) {
        if (DirectPort* Each = Owner.load()) Each->RestoreEcr();
    }
}

} // namespace

void DirectPort::RestoreEcr() {
    if (!EcrHeld) return;
    // Written before the flag drops: a crash in between writes it again.
    Calls.Out(static_cast<std::uint16_t>(Base + EcrOffset), EcrToGiveBack(SavedEcr));
    EcrHeld = false;
    Calls.IoPerm(static_cast<std::uint16_t>(Base + EcrOffset), 1, false);
}

// ---- End of the code reached from a signal handler ----

void DirectPort::EcrChanged(std::uint8_t Saved) {
    SavedEcr = Saved;
    EcrHeld = true;
    for (auto& Owner : EcrOwners) {
        DirectPort* Empty = nullptr;
        if (Owner.load() == this || Owner.compare_exchange_strong(Empty, this)) break;
    }
    OnAbruptEnd(GiveEveryEcrBack);
}

void DirectPort::EcrUnchanged() {
    EcrHeld = false;
    Calls.IoPerm(static_cast<std::uint16_t>(Base + EcrOffset), 1, false);
}

DirectPort::~DirectPort() {
    RestoreEcr();
    for (auto& Owner : EcrOwners) {
        DirectPort* Self = this;
        Owner.compare_exchange_strong(Self, nullptr);
    }
    Calls.IoPerm(Base, 3, false);
}

bool DirectPort::In(std::uint16_t Offset, std::uint8_t& Value) {
    Value = Calls.In(static_cast<std::uint16_t>(Base + Offset));
    return true;
}

bool DirectPort::Out(std::uint16_t Offset, std::uint8_t Value) {
    Calls.Out(static_cast<std::uint16_t>(Base + Offset), Value);
    return true;
}

// ---- Opening a base directly ----

std::unique_ptr<Port> Backend::OpenDirect(std::uint16_t Base,
                                          const std::optional<std::string>& NoDevice) {
    // Without a remedy to give, refusals here go unsaid.
    const auto Refused = [&](const std::string& Text) {
        if (NoDevice) Say(Base, Text);
        return nullptr;
    };
    const RangeCheck Check = CheckRange(Config.Root, Base);
    if (const auto Refusal = RangeRefusal(Check, NoDevice, Calls.AsRoot())) {
        return Refused(*Refusal);
    }
    if (Calls.IoPerm(Base, 3, true) != 0) {
        const int Error = errno;
        return Refused(IoPermRefusal(NoDevice, Error, Calls.AsRoot()));
    }
    auto Direct = std::make_unique<DirectPort>(Calls, Base);
    if (!StandardMode(*Direct, Base)) return nullptr;
    return Direct;
}

// An ECP port's extended control register at base + 0x402, reached only
// when no driver owns that range: it is taken as one when it reads as an
// ECR with an empty FIFO (bits 1:0 = 01), unlike the control register (on a
// card that decodes ten address bits, base + 0x402 is the control register
// again) and unlike nothing at all (0xFF). A mode in which data writes may
// not reach the pins is set to standard for the run and read back; DirectPort
// gives it back a safe mode. Reads only, and one write where the mode must
// change (two when it did not take: the old byte goes back at once).
bool Backend::StandardMode(Port& Direct, std::uint16_t Base) {
    if (Base > 0xFFFF - EcrOffset) return true;
    const auto Ecr = static_cast<std::uint16_t>(Base + EcrOffset);
    if (CheckRange(Config.Root, static_cast<std::uint16_t>(Base + 0x400)).Use != RangeUse::Free) {
        return true;
    }
    if (Calls.IoPerm(Ecr, 1, true) != 0) return true;
    const std::uint8_t Mode = Calls.In(Ecr);
    const std::uint8_t Kind = Mode & EcrModeBits;
    bool Looks = (Mode & 0x03) == 0x01 && Kind != EcrStandard && Kind != EcrPs2;
    if (Looks) {
        std::uint8_t Control = 0;
        Direct.In(2, Control);
        Looks = (Control & 0x03) != 0x01;
    }
    if (!Looks) {
        Calls.IoPerm(Ecr, 1, false);
        return true;
    }
    // Registered first: a crash between the two still gives the mode back.
    auto& Changed = static_cast<DirectPort&>(Direct);
    Changed.EcrChanged(Mode);
    const auto Written = static_cast<std::uint8_t>((Mode & EcrWritable) | EcrStandard);
    Calls.Out(Ecr, Written);
    // Bits 1:0 are the FIFO's state, which the mode change may change.
    const std::uint8_t Now = Calls.In(Ecr);
    if ((Now & 0xFC) == Written) return true;
    Calls.Out(Ecr, Mode);
    Changed.EcrUnchanged();
    Say(Base, EcrRefusal(Ecr, Written, Now, Mode));
    return false;
}

} // namespace porthw
