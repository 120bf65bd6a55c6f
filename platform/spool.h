// A pipe spooled to a temporary file, for a reader that looks at the start
// of its input and then reads it again from the start.
#pragma once

#include "platform/descriptor.h"

#include <cstdint>
#include <string>

struct Spooled {
    enum class Fault : std::uint8_t {
        None,
        Read,      // the input could not be read (Code)
        TooLong,   // the input gave more than the limit
        Temporary, // the temporary file in Folder could not be made or written (Code)
    };
    Descriptor Fd; // empty on a fault
    Fault Failed = Fault::None;
    int Code = 0;
    std::string Folder; // where the temporary file was to be (TMPDIR, else /tmp)
};

// A descriptor that can be positioned: the input itself, or, for a pipe, a
// copy of everything it gives in an unnamed temporary file (in TMPDIR, else
// /tmp), positioned at its start. A pipe that gives more than Limit bytes is
// refused (TooLong) once the limit is passed, without reading it further.
Spooled Positionable(Descriptor Input, std::uint64_t Limit);
