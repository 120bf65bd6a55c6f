// A pipe spooled to a temporary file, for a reader that looks at the start
// of its input and then reads it again from the start.
#pragma once

#include "descriptor.h"

// A descriptor that can be positioned: the input itself, or, for a pipe, a
// copy of everything it gives in an unnamed temporary file (in TMPDIR, else
// /tmp), positioned at its start. An empty descriptor, with Code set to the
// error, when the copy cannot be made.
Descriptor Positionable(Descriptor Input, int& Code);
