// dozid on the real port: the operator puts the part in the socket.
#include "programmer/parts.h"

namespace parts {

void SocketTakesChosen() {}

} // namespace parts
