// A pipe spooled to an unnamed temporary file.
#include "platform/spool.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

Spooled Positionable(Descriptor Input, std::uint64_t Limit) {
    Spooled Out;
    if (lseek(Input.Get(), 0, SEEK_CUR) >= 0) {
        Out.Fd = std::move(Input);
        return Out;
    }
    const char* Dir = std::getenv("TMPDIR");
    if (Dir == nullptr || *Dir == '\0') Dir = "/tmp";
    Out.Folder = Dir;
    const auto Fail = [&Out](Spooled::Fault Fault, int Code) {
        Out.Fd.Reset();
        Out.Failed = Fault;
        Out.Code = Code;
        return std::move(Out);
    };
    Descriptor Copy(open(Dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!Copy) {
        std::string Pattern = std::string(Dir) + "/dozid-XXXXXX";
        Copy = Descriptor(mkostemp(Pattern.data(), O_CLOEXEC));
        if (Copy) unlink(Pattern.c_str());
    }
    if (!Copy) return Fail(Spooled::Fault::Temporary, errno);
    std::array<char, 65536> Block;
    std::uint64_t Total = 0;
    for (;;) {
        const ssize_t Got = read(Input.Get(), Block.data(), Block.size());
        if (Got == 0) break;
        if (Got < 0) {
            // A stop (Ctrl-Z, then fg) interrupts the read: it goes on.
            if (errno == EINTR) continue;
            return Fail(Spooled::Fault::Read, errno);
        }
        Total += static_cast<std::uint64_t>(Got);
        if (Total > Limit) return Fail(Spooled::Fault::TooLong, EFBIG);
        for (ssize_t Done = 0; Done < Got;) {
            const ssize_t Put =
                write(Copy.Get(), Block.data() + Done, static_cast<std::size_t>(Got - Done));
            if (Put < 0 && errno == EINTR) continue;
            if (Put <= 0) return Fail(Spooled::Fault::Temporary, Put < 0 ? errno : EIO);
            Done += Put;
        }
    }
    if (lseek(Copy.Get(), 0, SEEK_SET) < 0) return Fail(Spooled::Fault::Temporary, errno);
    Out.Fd = std::move(Copy);
    return Out;
}
