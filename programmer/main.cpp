// dozid: the operator menu of a programmer for the 28-pin EPROMs of the
// parts table (parts.h; the 27C128 unless -p names another). It
// blank-checks, reads, programs and verifies the part in the socket (the
// device hooks in eprom.cpp and program.cpp), loads S-record, Intel HEX and raw files into
// the image buffer, erases it and saves it as a raw image. With arguments it
// runs one device operation and ends (commandline.cpp).
#include "DOZID/dozid.h"
#include "programmer/cli/commandline.h"
#include "programmer/device/device.h"
#include "programmer/parts/parts.h"

#include "platform/console.h"
#include "platform/ports.h"
#include "platform/process.h"

#include <cstdio>

// The largest part, a 27512: 64 KiB. A device operation uses the chosen
// part's size.
const std::int32_t TopAddress = 0xFFFF;

namespace {

// One key without echo; -1 once standard input has ended.
int WaitKey() {
    while (!KeyPressed()) KeyWait();
    return KeyRead();
}

} // namespace

int main(int ArgCount, char** Args) {
    // Every message reaches its reader as soon as its line is complete,
    // whatever standard output (and, in a command-line run, standard error,
    // where it points) is: a pipe or a log file too, before the voltage it
    // speaks of and whatever ends the run.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    // A command-line run reads no keys: it leaves the terminal as it is.
    StartProgram(ConsoleInput::Lines);
    // A break says what state it leaves the part in.
    SayOnBreak = SayInterrupted;
    // Where the board was not found, the kernel's other ports to try.
    SayNotFound = [] { SayPortsToTry(SearchBases); };
    DeviceTop = static_cast<std::int32_t>(parts::Current().Size) - 1;
    if (ArgCount > 1) {
        int Status = 0;
        if (RunCommandLine(ArgCount, Args, Status) == CommandLineRun::Done) return Status;
    }
    ConsoleKeys();     // the menu takes single keys
    SwitchAsks = true; // and asks when the VPP switch is unproven
    parts::SocketTakesChosen();
    Init();
    for (;;) {
        PrintMenu();
        const int Option = WaitKey();
        if (Option < 0 || Option == 'E' || Option == 'e') Exit(LevelPass);
        DoMenu(static_cast<std::int16_t>(Option));
        // Leave the result on screen until the operator has read it.
        if (WaitKey() < 0) Exit(LevelPass);
    }
}
