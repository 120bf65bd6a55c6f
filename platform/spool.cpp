// A pipe spooled to an unnamed temporary file.
#include "spool.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

Descriptor Positionable(Descriptor Input, int& Code) {
    if (lseek(Input.Get(), 0, SEEK_CUR) >= 0) return Input;
    const char* Dir = std::getenv("TMPDIR");
    if (Dir == nullptr || *Dir == '\0') Dir = "/tmp";
    Descriptor Copy(open(Dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!Copy) {
        std::string Pattern = std::string(Dir) + "/dozid-XXXXXX";
        Copy = Descriptor(mkostemp(Pattern.data(), O_CLOEXEC));
        if (Copy) unlink(Pattern.c_str());
    }
    if (!Copy) {
        Code = errno;
        return {};
    }
    std::array<char, 65536> Block;
    for (;;) {
        const ssize_t Got = read(Input.Get(), Block.data(), Block.size());
        if (Got == 0) break;
        if (Got < 0) {
            if (errno == EINTR) continue;
            Code = errno;
            return {};
        }
        for (ssize_t Done = 0; Done < Got;) {
            const ssize_t Put =
                write(Copy.Get(), Block.data() + Done, static_cast<std::size_t>(Got - Done));
            if (Put < 0 && errno == EINTR) continue;
            if (Put <= 0) {
                Code = Put < 0 ? errno : EIO;
                return {};
            }
            Done += Put;
        }
    }
    if (lseek(Copy.Get(), 0, SEEK_SET) < 0) {
        Code = errno;
        return {};
    }
    return Copy;
}
