// Ownership of one file descriptor: closed when its owner goes, moved (never
// copied) from owner to owner. The closing is a policy so that code running
// over a seam (a fake kernel in tests) closes through that seam.
#pragma once

#include <unistd.h>
#include <utility>

struct SystemClose {
    void operator()(int Fd) const { ::close(Fd); }
};

template <typename Closer = SystemClose> class BasicDescriptor {
  public:
    BasicDescriptor() = default;
    explicit BasicDescriptor(int Opened, Closer Closing = Closer{})
        : Fd(Opened), Close(std::move(Closing)) {}
    ~BasicDescriptor() { Reset(); }
    BasicDescriptor(BasicDescriptor&& Other) noexcept
        : Fd(std::exchange(Other.Fd, -1)), Close(std::move(Other.Close)) {}
    BasicDescriptor& operator=(BasicDescriptor&& Other) noexcept {
        if (this != &Other) {
            Reset();
            Fd = std::exchange(Other.Fd, -1);
            Close = std::move(Other.Close);
        }
        return *this;
    }
    BasicDescriptor(const BasicDescriptor&) = delete;
    BasicDescriptor& operator=(const BasicDescriptor&) = delete;

    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }
    explicit operator bool() const { return Fd >= 0; }
    // Closes the descriptor now; the owner then holds none.
    void Reset() {
        if (Fd >= 0) Close(std::exchange(Fd, -1));
    }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(Fd, -1); }

  private:
    int Fd = -1;
    [[no_unique_address]] Closer Close;
};

using Descriptor = BasicDescriptor<>;
