// dozid on the real port: the operator puts the part in the socket.
#include "programmer/device/device.h"
#include "programmer/parts/parts.h"

// What dozid remembers of real boards.
const char* const StateFolder = "dozid";

namespace parts {

void SocketTakesChosen() {}

} // namespace parts
