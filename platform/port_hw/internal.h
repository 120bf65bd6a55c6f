// What the files of the port backend share, and nothing outside it uses:
// the texts of its reports (remedies.cpp).
#pragma once

#include "platform/port_hw/kernel_files.h"
#include "platform/port_hw/port_hw.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace porthw {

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
