#include "DOZID/dozid.h"

// TopAddress of a test or tool program, which sets it with
// dozid_program(... TOP_ADDRESS n) (cmake/DozidProgram.cmake).
const std::int32_t TopAddress = DOZID_TOP_ADDRESS;
