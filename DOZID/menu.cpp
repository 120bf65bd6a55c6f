// The operator menu: one screen of options, the safe socket while the
// operator chooses, and the action behind each option key.
#include "DOZID/dozid.h"

#include "platform/console.h"

#include <array>

namespace {

struct MenuOption {
    const char* Line;
    void (*Action)();
};

void ProgramAndVerify() {
    WriteEprom();
    VerifyEprom();
}

// Options '1' to '9', in order.
constexpr std::array<MenuOption, 9> Options = {{
    {" 1.BlankCheck", BlankCheck},
    {" 2.Program EPROM From Memory", ProgramAndVerify},
    {" 3.Read EPROM to Memory", ReadEprom},
    {" 4.Compare EPROM with Memory", VerifyEprom},
    {" 5.Read S19 Record From Disk", ReadS19File},
    {" 6.Read Intel Hex Record From Disk", ReadHEXFile},
    {" 7.Read RAW Data From Disk", ReadRAWFile},
    {" 8.Clear Memory", ClearMemory},
    {" 9.Write Raw Data to Disk", WriteRAWFile},
}};

} // namespace

void PrintMenu() {
    ClearScreen();
    LineOut(MenuTitle());
    LineOut("");
    for (const MenuOption& Option : Options) LineOut(Option.Line);
    LineOut(" E.Exit\n");
    ClearPins(); // the device may be changed while the prompt waits
    LineOut("\nEnter Option (0-9,E) ->");
}

void DoMenu(std::int16_t MenuOption) {
    LineOut("");
    if (MenuOption < '1' || MenuOption > '9') return;
    Options[static_cast<std::size_t>(MenuOption - '1')].Action();
}

void BackSpace(std::int16_t Total) {
    for (std::int16_t Count = 0; Count < Total; ++Count) FormatOut("%c", 8);
}
