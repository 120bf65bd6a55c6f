// rigcheck's arguments, all of them read here: what the run does, help and
// version, and the refusals.
#pragma once

enum class RigcheckMode : bool {
    SelfTest, // no argument: the self-test
    Probe,    // --probe: the bench mode, a key for each line and supply
};

struct RigcheckOptions {
    RigcheckMode Mode = RigcheckMode::SelfTest;
};

// Looked at first in main, before anything is opened, changed or touched.
// -h/--help and -V/--version are answered on standard output with status 0;
// every refusal (an argument not taken, --probe without a terminal on
// standard input) is one line on standard error and status 64.
RigcheckOptions ReadOptions(int ArgCount, char** Args);
