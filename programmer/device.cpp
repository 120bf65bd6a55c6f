#include "device.h"
#include "socket.h"

AddressOrder BoardAddressOrder = AddressOrder::Jumble;
DeviceOutcome LastOutcome = DeviceOutcome::None;
ProgramCounts LastProgram;
int ReadPasses = 2;
std::uint32_t SettleTime = socket27::DefaultSettle;
bool SharedAllowed = false;
std::uint32_t SettlesWaited = 0;
