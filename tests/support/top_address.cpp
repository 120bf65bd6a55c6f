#include "dozid.h"

// The image buffer of a test or tool program: DOZID_TOP_ADDRESS sets its top
// address (rigcheck's two bytes when not set).
#ifndef DOZID_TOP_ADDRESS
#define DOZID_TOP_ADDRESS 1
#endif

const std::int32_t TopAddress = DOZID_TOP_ADDRESS;
