// Byte access to the parallel port's I/O registers.
//
// The programmer core reaches the board through these two functions only.
// Each program links exactly one backend that defines them: the real port
// (port_hw) or the simulated board (port_sim). Tests link their own.
#pragma once

#include <cstdint>

std::uint8_t PortIn(std::uint16_t Address);
void PortOut(std::uint16_t Address, std::uint8_t Value);
