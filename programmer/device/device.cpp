// dozid's device state, its settings from the command line, and the menu's
// title from the chosen part.
#include "programmer/device/device.h"

#include "DOZID/dozid.h"
#include "programmer/parts/parts.h"
#include "programmer/socket/socket.h"

#include <string>

DeviceSettings Settings;
DeviceOutcome LastOutcome = DeviceOutcome::None;
ProgramCounts LastProgram;
bool ImageFromFile = false;
std::uint64_t ImageOffset = 0;
bool SwitchAsks = false;
std::uint32_t SettlesWaited = 0;

// The chosen part and its switch, from the parts table.
const char* MenuTitle() {
    static std::string Title;
    Title = parts::MenuTitle(parts::Current(), parts::ChosenName);
    return Title.c_str();
}
