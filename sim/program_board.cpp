// What a program on the simulated bench has in its socket before BOARDSIM
// says otherwise: the settings its build names (DOZID_BOARDSIM), none by
// default.
#include "sim/settings.h"

#ifndef DOZID_BOARDSIM
#define DOZID_BOARDSIM ""
#endif

namespace sim {
const char* const ProgramBoard = DOZID_BOARDSIM;
}
