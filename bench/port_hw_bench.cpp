// The software cost of one register access on the ppdev road: the backend's
// own work over a kernel that does nothing, and a real ioctl system call that
// the kernel refuses at once (on /dev/null), as a floor for the system call.
#include "platform/port_hw/port_hw.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

class NullKernel final : public porthw::Kernel {
  public:
    int Open(const std::string&, int) override { return 100; }
    int Ioctl(int, unsigned long, void* Argument) override {
        if (Argument != nullptr) benchmark::DoNotOptimize(*static_cast<unsigned char*>(Argument));
        return 0;
    }
    int Close(int) override { return 0; }
    int IoPerm(std::uint16_t, std::uint16_t, bool) override { return 0; }
    std::uint8_t In(std::uint16_t) override { return 0xFF; }
    void Out(std::uint16_t, std::uint8_t) override {}
};

// A fake tree with one kernel port at 0x378.
struct Tree {
    std::string Root;
    Tree() {
        std::string Pattern = std::filesystem::temp_directory_path() / "porthw-bench-XXXXXX";
        Root = mkdtemp(Pattern.data());
        std::filesystem::create_directories(Root + "/proc/sys/dev/parport/parport0");
        std::ofstream(Root + "/proc/sys/dev/parport/parport0/base-addr") << "888\t1912\n";
    }
    ~Tree() { std::filesystem::remove_all(Root); }
};

void BackendStatusRead(benchmark::State& State) {
    Tree Files;
    NullKernel Calls;
    porthw::Backend Ports(
        porthw::Setup{Files.Root, &Calls, std::chrono::milliseconds(100), [](std::string_view) {}});
    for (auto _ : State) benchmark::DoNotOptimize(Ports.In(0x379));
}
BENCHMARK(BackendStatusRead);

void BackendControlWrite(benchmark::State& State) {
    Tree Files;
    NullKernel Calls;
    porthw::Backend Ports(
        porthw::Setup{Files.Root, &Calls, std::chrono::milliseconds(100), [](std::string_view) {}});
    std::uint8_t Value = 0;
    for (auto _ : State) Ports.Out(0x37A, Value ^= 0x02);
}
BENCHMARK(BackendControlWrite);

void RefusedIoctl(benchmark::State& State) {
    const int Fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    unsigned char Byte = 0;
    for (auto _ : State) benchmark::DoNotOptimize(ioctl(Fd, PPRSTATUS, &Byte));
    close(Fd);
}
BENCHMARK(RefusedIoctl);

} // namespace

BENCHMARK_MAIN();
