// rigcheck: the bench self-test of the programmer board.
#include "DOZID/dozid.h"

#include "platform/console.h"
#include "platform/ports.h"
#include "platform/process.h"
#include "rigcheck/options.h"
#include "rigcheck/probe.h"

#include <array>

// The self-test uses two bytes of image buffer.
const std::int32_t TopAddress = 1;

namespace {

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
    // The arguments first: a refusal comes before the terminal or the port
    // is touched.
    const RigcheckOptions Options = ReadOptions(ArgCount, Args);
    if (Options.Mode == RigcheckMode::Ports) {
        StartProgram(ConsoleInput::Lines);
        EndProcess(ShowPorts(stdout));
    }
    if (Options.Port) SearchBases = {*Options.Port};
    SayNotFound = [] { SayPortsToTry(SearchBases); };
    // No key is read: the terminal is left as it is (a udev rule's service
    // has none).
    if (Options.Mode == RigcheckMode::Safe) {
        StartProgram(ConsoleInput::Lines);
        MakeSafe();
    }
    StartProgram(ConsoleInput::Keys);
    Init();
    if (Options.Mode == RigcheckMode::Probe) {
        // A break in the bench mode says, once the board is safe, that it was
        // interrupted, below the screen the key left.
        SayOnBreak = [] { FormatOut("\nInterrupted: the board is safe (every supply at 0 V)\n"); };
        Probe();
    }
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
