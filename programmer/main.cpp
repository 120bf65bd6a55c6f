// dozid: the operator menu for 27C128 images, and the same device
// operations one per run from the command line (commandline.cpp). The menu
// loads S-record, Intel HEX and raw files into the image buffer, erases it
// and saves it as a raw image.
#include "commandline.h"
#include "dozid.h"

#include "console.h"

const std::int32_t TopAddress = 0x3FFF; // a 27C128: 16 KiB

namespace {

// One key without echo; -1 once standard input has ended.
int WaitKey() {
    while (!KeyPressed()) KeyWait();
    return KeyRead();
}

} // namespace

int main(int ArgCount, char** Args) {
    if (ArgCount > 1) {
        int Status = 0;
        if (RunCommandLine(ArgCount, Args, Status) == CommandLineRun::Done) return Status;
    }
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
