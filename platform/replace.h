// A file that a save replaces whole or not at all. An existing regular file
// with one name (a symbolic link followed to it) gets a new file beside it,
// with its mode, and that new file takes its place only once it has been
// written whole: a save that fails half-way (a full disk, the file size
// limit, an error of the device) leaves the old file as it was, and the new
// one is removed. A name that denotes no file yet is made the same way.
// Anything else (a device, a FIFO, a file with other names, a folder that
// cannot take a new file) is written in place, as it always was.
#pragma once

#include "platform/descriptor.h"

#include <optional>
#include <string>

class Replacement {
  public:
    // The file to write for Name; nothing (errno set) when it cannot be
    // opened. Create: a name that denotes no file may be made.
    static std::optional<Replacement> Open(const std::string& Name, bool Create = true);

    Replacement(Replacement&& Other) noexcept;
    Replacement& operator=(Replacement&& Other) noexcept;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    // A new file that was never put in place is removed.
    ~Replacement();

    // The descriptor to write (the caller closes it, through a stream,
    // before Commit); an invalid one (errno set) when it cannot be had.
    Descriptor Take();
    // Whether the writes go to a new file beside the old one.
    bool Beside() const { return !Temporary.empty(); }
    // The new file in place of the old, once it is written and closed: its
    // data on the disk first, so that a power cut never leaves the name on
    // an empty file; 0, or the error's code (the new file then removed).
    // Nothing to do for a file written in place.
    int Commit();

  private:
    Replacement() = default;
    Descriptor Fd;
    std::string Temporary; // the new file, until it takes the old one's place
    std::string Target;    // the name it takes
};
