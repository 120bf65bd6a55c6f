#include "dozid.h"

// The image buffer of the self-test: two bytes.
const std::int32_t TopAddress = 1;
