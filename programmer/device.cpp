#include "device.h"

AddressOrder BoardAddressOrder = AddressOrder::Jumble;
DeviceOutcome LastOutcome = DeviceOutcome::None;
ProgramCounts LastProgram;
int ReadPasses = 2;
