// rigcheck: the bench self-test of the programmer board.
#include "dozid.h"

#include "arguments.h"
#include "console.h"
#include "process.h"

#include <array>

#ifndef DOZID_VERSION
#error "DOZID_VERSION comes from the project version (rigcheck/CMakeLists.txt)"
#endif

// The self-test uses two bytes of image buffer.
const std::int32_t TopAddress = 1;

namespace {

constexpr const char* HelpText = R"(Usage: rigcheck                 the self-test
       rigcheck --help | --version

The bench self-test of the parallel-port EPROM programmer board. It finds
the board at port 0x378, 0x278 or 0x3EB, tests its address counter and its
data latch with the read-back path, then sets VCC to 0, 5 and 6 V and VPP to
0, 5 and 12.5 V in turn, waiting for a key at each while you measure it on
the board. Every end leaves the board in its safe state.
  -h, --help      this text
  -V, --version   the version

Exit status:
  0      ALL PASS OK
  1      programmer not found
  2      memory
  3      hardware read-back (595/157)
  4      the address counter failed
  64     usage error (any other argument; the port is not touched)
  128+n  ended by signal n, board safe
)";

struct VoltageStep {
    void (*Call)(std::uint8_t);
    std::uint8_t Volts;
    const char* Prompt;
};

constexpr std::array<VoltageStep, 6> VoltageSteps = {{
    {VCC, 0, "Test VCC Is 0v And Press A Key\n"},
    {VCC, 5, "Test VCC Is 5v And Press A Key\n"},
    {VCC, 6, "Test VCC Is 6v And Press A Key\n"},
    {VPP, 0, "Test VPP Is 0v And Press A Key\n"},
    {VPP, 5, "Test VPP Is 5v And Press A Key\n"},
    {VPP, 12, "Test VPP Is 12.5v And Press A Key\n"},
}};

} // namespace

int main(int ArgCount, char** Args) {
    // Help and version only: nothing else is taken, and a refusal comes
    // before the terminal or the port is touched.
    OnlyHelpAndVersion(ArgCount, Args, HelpText, DOZID_VERSION);
    StartProgram(ConsoleInput::Keys);
    Init();
    ClearScreen();

    // The overflow line must change on the last clock of every sweep of
    // 16384 clocks, counted from where the start-up's counter reset stopped.
    LineOut("Testing counter");
    for (std::int16_t DummyCount1 = 0; DummyCount1 < 10; ++DummyCount1) {
        DataDirection(255);
        for (std::int16_t Address = 0; Address <= 0x3FFF; ++Address) {
            const std::int16_t Overflow = AddressClock();
            if (Address == 0x3FFF && Overflow == 0) {
                LineOut("Error counter fail");
                Exit(LevelCounterFail);
            }
        }
        ConsoleChar('.');
    }
    LineOut("\nPASS\n");

    // Every value but 255 through the latch and back through the multiplexer.
    FormatOut("Testing Data IO\n");
    for (std::int16_t DummyCount1 = 0; DummyCount1 < 10; ++DummyCount1) {
        for (std::int16_t DummyCount2 = 0; DummyCount2 <= 254; ++DummyCount2) {
            SetData(static_cast<std::uint8_t>(DummyCount2));
        }
        ConsoleChar('.');
    }
    LineOut("\nPASS\n");

    // The operator measures each supply setting and answers with any key.
    for (const VoltageStep& Step : VoltageSteps) {
        Step.Call(Step.Volts);
        LineOut(Step.Prompt);
        while (!KeyPressed()) KeyWait();
        KeyRead();
    }
    VCC(0);
    VPP(0);
    LineOut("ALL PASS OK\n");
    Exit(LevelPass);
}
