// Byte access to the parallel port's I/O registers.
//
// The programmer core reaches the board through these two functions only.
// Each program links exactly one backend that defines them: the real port
// (port_hw) or the simulated board (port_sim). Tests link their own.
#pragma once

#include <array>
#include <cstdint>

// The base addresses at which the board is looked for, in the order they are
// probed: data register at the base, status at +1, control at +2.
inline constexpr std::array<std::uint16_t, 3> CandidatePorts = {0x378, 0x278, 0x3EB};

std::uint8_t PortIn(std::uint16_t Address);
void PortOut(std::uint16_t Address, std::uint8_t Value);
