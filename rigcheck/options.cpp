// rigcheck's arguments: the one place that reads them, with the option
// table of platform/options.h. Options are taken whole (no abbreviations),
// each once; help and version stand alone.
#include "rigcheck/options.h"

#include "platform/arguments.h"
#include "platform/options.h"
#include "platform/ports.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>

#ifndef DOZID_VERSION
#error "DOZID_VERSION comes from the project version (rigcheck/CMakeLists.txt)"
#endif

namespace {

constexpr const char* HelpText = R"(Usage: rigcheck [--port SPEC]         the self-test
       rigcheck --probe [--port SPEC] the bench mode, on a terminal
       rigcheck --safe [--port SPEC]  the board made safe, nothing else
       rigcheck --ports               this PC's parallel ports
       rigcheck --help | --version

The bench self-test of the parallel-port EPROM programmer board. It finds
the board at port 0x378, 0x278 or 0x3EB (or at the one port --port names),
tests its address counter and its data latch with the read-back path, then
sets VCC to 0, 5 and 6 V and VPP to 0, 5 and 12.5 V in turn, waiting for a
key at each while you measure it on the board. Every end leaves the board in
its safe state.
      --probe       the bench mode: one key sets one supply, socket line,
                    counter step or latch byte and holds it while you
                    measure the socket's pins; the screen says what each
                    should read. Standard input must be a terminal.
      --safe        put the board in its safe state at once and end: each
                    port searched gets the safe state (VCC and VPP off, the
                    latch off the data lines, the socket lines low) before
                    the search, and no supply is raised. Loading the
                    kernel's parallel port driver leaves the board's
                    supplies on until then (rigcheck(1), SAFE FROM BOOT)
      --port SPEC   look for the board at this port alone: a base address
                    in hex (0xD010, a PCI or PCIe card's port) or a kernel
                    port (parport1 or /dev/parport1)
      --ports       list this PC's parallel ports: base, modes, holder,
                    whether and how the board can be used there, the time
                    of one port access; nothing is written to any port
  -h, --help        this text
  -V, --version     the version

Exit status:
  0      ALL PASS OK (with --probe: ended with q; with --safe: the board
         answered and is safe; with --ports: a port the board can be used
         on is listed)
  1      programmer not found (with --ports: no port the board can be used
         on)
  2      memory
  3      hardware read-back (595/157)
  4      the address counter failed
  64     usage error (any other argument, a bad SPEC, or --probe without a
         terminal; the port is not touched)
  128+n  ended by signal n, board safe
)";

// The usage a refusal names.
constexpr std::string_view Synopsis =
    "[--probe | --safe] [--port SPEC] | --ports | -h | --help | -V | --version";

const char* Name() {
    return program_invocation_short_name;
}

[[noreturn]] void Refuse(const std::string& Problem) {
    RefuseUsage(Problem, Synopsis);
}

} // namespace

RigcheckOptions ReadOptions(int ArgCount, char** Args) {
    RigcheckOptions Options;
    bool Probe = false;
    bool Ports = false;
    bool Safe = false;
    std::optional<std::string> Spec;
    using options::Found;
    using options::Outcome;
    const auto Set = [](bool& Flag) {
        return [&Flag](const Found&) {
            Flag = true;
            return Outcome{};
        };
    };
    // Help and version stand alone: with anything else they are unexpected.
    const auto Alone = [ArgCount](const Found& Given) {
        if (ArgCount != 2) Refuse("unexpected argument " + Quoted(Given.Argument));
    };
    const std::array<options::Option, 6> Table = {{
        {"probe", 0, nullptr, Set(Probe)},
        {"ports", 0, nullptr, Set(Ports)},
        {"safe", 0, nullptr, Set(Safe)},
        {"port", 0, "a SPEC",
         [&Spec](const Found& Given) {
             Spec = Given.Value;
             return Outcome{};
         }},
        {"help", 'h', nullptr,
         [&](const Found& Given) -> Outcome {
             Alone(Given);
             std::fputs(HelpText, stdout);
             Done(0);
         }},
        {"version", 'V', nullptr,
         [&](const Found& Given) -> Outcome {
             Alone(Given);
             std::printf("%s %s\n", Name(), DOZID_VERSION);
             Done(0);
         }},
    }};
    options::Parse(
        ArgCount, Args, Table,
        {options::Style::Whole, [](const std::string& Problem) -> int { Refuse(Problem); }});
    if (Ports && (Spec || Probe || Safe)) Refuse("'--ports' lists every port; give it alone");
    if (Safe && Probe) Refuse("'--safe' makes the board safe and ends; give it without '--probe'");
    if (Spec) {
        auto Chosen = ChoosePort(*Spec);
        if (auto* Problem = std::get_if<std::string>(&Chosen)) Refuse(*Problem);
        Options.Port = std::get<std::uint16_t>(Chosen);
    }
    if (Ports) Options.Mode = RigcheckMode::Ports;
    if (Safe) Options.Mode = RigcheckMode::Safe;
    // The bench mode answers a person at the board, never a script: its keys
    // raise the supplies.
    if (Probe) {
        if (isatty(STDIN_FILENO) == 0) {
            RefuseUsage("--probe needs a terminal on standard input", "--probe");
        }
        Options.Mode = RigcheckMode::Probe;
    }
    return Options;
}
