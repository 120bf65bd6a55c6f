#include "device.h"
#include "dozid.h"
#include "parts.h"

#include <string>

AddressOrder BoardAddressOrder = AddressOrder::Jumble;
DeviceOutcome LastOutcome = DeviceOutcome::None;
ProgramCounts LastProgram;

// The chosen part and its switch, from the parts table.
const char* MenuTitle() {
    static std::string Title;
    Title = parts::MenuTitle(parts::Current(), parts::ChosenName);
    return Title.c_str();
}
