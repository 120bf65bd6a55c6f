// What the files of the port backend share, and nothing outside it uses:
// the direct-I/O port (direct_port.cpp) and the texts of its reports
// (remedies.cpp).
#pragma once

#include "platform/port_hw/kernel_files.h"
#include "platform/port_hw/port_hw.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace porthw {

// ---- The direct-I/O port (direct_port.cpp) ----

// A port reached with inb/outb after ioperm on its three registers. An ECP
// port's extended control register put in standard mode for the run is
// given back a safe mode as the port is closed, after the board's safe
// state, and on a crash or a break before the board is found.
class DirectPort final : public Port {
  public:
    DirectPort(Kernel& KernelCalls, std::uint16_t PortBase) : Calls(KernelCalls), Base(PortBase) {}
    ~DirectPort() override;
    DirectPort(const DirectPort&) = delete;
    DirectPort& operator=(const DirectPort&) = delete;

    bool In(std::uint16_t Offset, std::uint8_t& Value) override;
    bool Out(std::uint16_t Offset, std::uint8_t Value) override;

    // The ECR held Saved, and is about to be set to standard mode; ioperm
    // on it is held until it is given back.
    void EcrChanged(std::uint8_t Saved);
    // The change did not take: the old byte was put back, nothing to give.
    void EcrUnchanged();
    // Gives the ECR back a safe mode, once; async-signal-safe on the real
    // kernel (one outb and ioperm): reached from a signal handler.
    void RestoreEcr();

  private:
    Kernel& Calls;
    std::uint16_t Base;
    volatile bool EcrHeld = false;
    volatile std::uint8_t SavedEcr = 0;
};

// ---- The reports (remedies.cpp) ----
// Each names what keeps the board's port from being used and, where the
// user can do something about it, what.

// An address as every report writes it: "0x378".
std::string Hex(unsigned long Value);

// Why a base searched has no kernel port, when no base searched has one.
std::string NoKernelPort(const KernelPorts& Listed);

// /dev/parportN (Name, at Path) did not open with Error.
std::string CannotOpen(const std::string& Name, const std::string& Path, int Error);

// The port is held by Holder (nullopt or "": someone unknown).
std::string Busy(const std::string& Name, const std::optional<std::string>& Holder);

// The kernel no longer lists parportN at Base.
std::string Gone(const std::string& Name, unsigned Number, std::uint16_t Base);

// Another program has the port for its exclusive use.
std::string Taken(const std::string& Name);

// The port used shared: exclusive use asked for and Refused, else not asked
// for since the drivers Registered are on the port.
std::string SharedUse(const std::string& Name, bool Refused,
                      const std::vector<std::string>& Registered);

// Why the registers at a base are not reached directly, by who owns them
// (Check); nullopt when nobody does. NoDevice: why there is no kernel port
// there; AsRoot: whether the process runs as root.
std::optional<std::string> RangeRefusal(const RangeCheck& Check,
                                        const std::optional<std::string>& NoDevice, bool AsRoot);

// ioperm refused with Error.
std::string IoPermRefusal(const std::optional<std::string>& NoDevice, int Error, bool AsRoot);

// The ECR at Ecr, which held Mode, read Now after Written.
std::string EcrRefusal(std::uint16_t Ecr, std::uint8_t Written, std::uint8_t Now,
                       std::uint8_t Mode);

// --ports' remark when the kernel runs no parallel port driver.
std::string NoDriverRemark();

} // namespace porthw
