#include "platform/replace.h"

#include "platform/breaks.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The folder of a path ("." for a bare name).
std::string Folder(const std::string& Path) {
    const auto Slash = Path.rfind('/');
    if (Slash == std::string::npos) return ".";
    return Slash == 0 ? "/" : Path.substr(0, Slash);
}

// The last component of a path.
std::string Base(const std::string& Path) {
    const auto Slash = Path.rfind('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The mode a file made now would get: 0666 less the umask.
mode_t NewFileMode() {
    const mode_t Mask = umask(022);
    umask(Mask);
    return 0666 & ~Mask;
}

} // namespace

std::optional<Replacement> Replacement::Open(const std::string& Name, bool Create) {
    Replacement Out;
    // A name holding a NUL byte denotes no file.
    if (Name.find('\0') != std::string::npos || Name.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    struct stat Old {};
    const bool Exists = stat(Name.c_str(), &Old) == 0;
    if (!Exists && errno != ENOENT) return std::nullopt;
    std::string Target = Name;
    bool Beside = false;
    mode_t Mode = 0;
    if (Exists && S_ISREG(Old.st_mode) && Old.st_nlink == 1) {
        // Beside the file a symbolic link leads to, not beside the link.
        if (char* Real = realpath(Name.c_str(), nullptr)) {
            Target = Real;
            std::free(Real);
            // The old file must be one this run may write.
            if (access(Target.c_str(), W_OK) != 0) return std::nullopt;
            Beside = true;
            Mode = Old.st_mode & 07777;
        }
    } else if (!Exists && Create) {
        struct stat Link {};
        // A symbolic link to nothing is written through, as before.
        Beside = lstat(Name.c_str(), &Link) != 0;
        Mode = NewFileMode();
    }
    if (Beside) {
        std::string Temporary = Folder(Target) + "/." + Base(Target) + ".XXXXXX";
        const int Fd = mkostemp(Temporary.data(), O_CLOEXEC);
        if (Fd >= 0) {
            Out.Fd = Descriptor(Fd);
            Out.Temporary = std::move(Temporary);
            Out.Target = std::move(Target);
            // The old file's mode (and owner, where this run may give it).
            if (Exists && fchown(Fd, Old.st_uid, Old.st_gid) != 0) {
                // Not the owner's to give: the new file is this run's.
            }
            fchmod(Fd, Mode);
            return Out;
        }
        // A folder that takes no new file: written in place.
    }
    const int Flags = O_WRONLY | O_TRUNC | O_CLOEXEC | (Create ? O_CREAT : 0);
    for (;;) {
        const int Fd = open(Name.c_str(), Flags, 0666);
        if (Fd >= 0) {
            Out.Fd = Descriptor(Fd);
            return Out;
        }
        // Opening a FIFO waits for its other end: a break or a stop is
        // acted on meanwhile.
        if (errno != EINTR) return std::nullopt;
        ActOnSignals();
        if (BreakSignal != 0) return std::nullopt;
    }
}

Replacement::Replacement(Replacement&& Other) noexcept
    : Fd(std::move(Other.Fd)), Temporary(std::exchange(Other.Temporary, {})),
      Target(std::exchange(Other.Target, {})) {}

Replacement& Replacement::operator=(Replacement&& Other) noexcept {
    if (this != &Other) {
        if (!Temporary.empty()) unlink(Temporary.c_str());
        Fd = std::move(Other.Fd);
        Temporary = std::exchange(Other.Temporary, {});
        Target = std::exchange(Other.Target, {});
    }
    return *this;
}

Replacement::~Replacement() {
    Fd.Reset();
    if (!Temporary.empty()) unlink(Temporary.c_str());
}

Descriptor Replacement::Take() {
    // A new file keeps a descriptor of its own, for Commit's sync.
    if (Temporary.empty()) return std::move(Fd);
    return Descriptor(fcntl(Fd.Get(), F_DUPFD_CLOEXEC, 0));
}

int Replacement::Commit() {
    if (Temporary.empty()) {
        Fd.Reset();
        return 0;
    }
    if (fsync(Fd.Get()) != 0) return errno; // removed by the destructor
    Fd.Reset();
    if (rename(Temporary.c_str(), Target.c_str()) != 0) return errno; // removed by the destructor
    Temporary.clear();
    return 0;
}
