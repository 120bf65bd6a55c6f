// dozid: the operator menu for 27C128 images. It loads S-record, Intel HEX
// and raw files into the image buffer, erases it and saves it as a raw
// image; the device operations are not built into this program.
#include "dozid.h"

#include "console.h"
#include "process.h"

const std::int32_t TopAddress = 0x3FFF; // a 27C128: 16 KiB

namespace {

// One key without echo; -1 once standard input has ended.
int WaitKey() {
    while (!KeyPressed()) KeyWait();
    return KeyRead();
}

} // namespace

int main() {
    StartProgram(ConsoleInput::Keys);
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
