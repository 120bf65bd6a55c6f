// --port and --ports, the same for every program that drives the board.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// --port SPEC: a base address in hex ("0xD010": a multiple of 4, 0x100 to
// 0xFFFC, or one of CandidatePorts, 0x3EB included) or a kernel port ("parport1", "/dev/parport1",
// which the kernel must list). The base it names, the backend then reaching that port alone
// (PortAlone), or the problem for a usage error. No port is touched.
std::variant<std::uint16_t, std::string> ChoosePort(std::string_view Spec);

// --ports: this PC's parallel ports (SurveyPorts) written to Out; the
// status: 0 when the board could be used on one of them, 1 when on none.
int ShowPorts(std::FILE* Out);

// After "Error programmer not found": each kernel port (parport0 to
// parport15, the ones ppdev serves) at a base the search did not probe, as
// "parport1 is at 0xD010: try --port parport1", one line each through
// LineOut. No port is touched.
void SayPortsToTry(const std::vector<std::uint16_t>& Probed);
