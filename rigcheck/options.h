// rigcheck's arguments, all of them read here: what the run does, the port
// to use, help and version, and the refusals.
#pragma once

#include <cstdint>
#include <optional>

enum class RigcheckMode : std::uint8_t {
    SelfTest, // no argument: the self-test
    Probe,    // --probe: the bench mode, a key for each line and supply
    Ports,    // --ports: list this PC's parallel ports and end
    Safe,     // --safe: the board made safe at once, nothing else
};

struct RigcheckOptions {
    RigcheckMode Mode = RigcheckMode::SelfTest;
    // --port SPEC: the one base the board is looked for at.
    std::optional<std::uint16_t> Port;
};

// Looked at first in main, before anything is opened, changed or touched.
// -h/--help and -V/--version are answered on standard output with status 0;
// every refusal (an argument not taken, a bad --port SPEC, --probe without a
// terminal on standard input) is one line on standard error and status 64.
RigcheckOptions ReadOptions(int ArgCount, char** Args);
