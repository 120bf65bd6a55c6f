// The kernel of this process behind the backend's seam (Kernel): the real
// open, ioctl, close and, on x86, ioperm, inb and outb.
#include "platform/port_hw/port_hw.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define PORTHW_DIRECT_IO 1
#else
#define PORTHW_DIRECT_IO 0
#endif

namespace porthw {

namespace {

class SystemKernel final : public Kernel {
  public:
    int Open(const std::string& Path, int Flags) override { return ::open(Path.c_str(), Flags); }
    int Ioctl(int Fd, unsigned long Request, void* Argument) override {
        return ::ioctl(Fd, Request, Argument);
    }
    int Close(int Fd) override { return ::close(Fd); }
#if PORTHW_DIRECT_IO
    int IoPerm(std::uint16_t From, std::uint16_t Count, bool TurnOn) override {
        return ::ioperm(From, Count, TurnOn ? 1 : 0);
    }
    std::uint8_t In(std::uint16_t Address) override {
        return ::inb(Address);
    }
    void Out(std::uint16_t Address, std::uint8_t Value) override {
        ::outb(Value, Address);
    }
#else
    int IoPerm(std::uint16_t, std::uint16_t, bool) override {
        errno = ENOSYS;
        return -1;
    }
    std::uint8_t In(std::uint16_t) override {
        return 0xFF;
    }
    void Out(std::uint16_t, std::uint8_t) override {}
#endif
};

} // namespace

bool Kernel::AsRoot() {
    return ::geteuid() == 0;
}

Kernel& RealKernel() {
    static SystemKernel Calls;
    return Calls;
}

bool HasDirectIo() {
    return PORTHW_DIRECT_IO != 0;
}

} // namespace porthw
