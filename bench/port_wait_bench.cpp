// PortWait(1000) of the real-port backend: how long 10,000 waits of 1 ms
// actually take, idle and with every CPU busy, with and without the memory
// lock and real-time scheduling a device operation asks for.
#include "platform/portio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

namespace {

double NowMicros() {
    timespec At{};
    clock_gettime(CLOCK_MONOTONIC, &At);
    return static_cast<double>(At.tv_sec) * 1e6 + static_cast<double>(At.tv_nsec) / 1e3;
}

// Args: busy (1: one spinning thread per CPU), timed (1: as in a device operation).
void PortWait1000(benchmark::State& State) {
    const bool Busy = State.range(0) != 0;
    const bool Timed = State.range(1) != 0;
    std::atomic<bool> Stop{false};
    std::vector<std::thread> Load;
    if (Busy) {
        for (unsigned Cpu = 0; Cpu < std::max(1U, std::thread::hardware_concurrency()); ++Cpu) {
            Load.emplace_back([&Stop] {
                volatile std::uint64_t Spin = 0;
                while (!Stop.load(std::memory_order_relaxed)) Spin = Spin + 1;
            });
        }
    }
    if (Timed) PortTimedRun(true);
    std::vector<double> Took;
    Took.reserve(10000);
    for (auto _ : State) {
        const double Start = NowMicros();
        PortWait(1000);
        Took.push_back(NowMicros() - Start);
    }
    if (Timed) PortTimedRun(false);
    Stop = true;
    for (std::thread& T : Load) T.join();
    std::sort(Took.begin(), Took.end());
    State.counters["median_us"] = Took[Took.size() / 2];
    State.counters["p99_us"] = Took[Took.size() * 99 / 100];
    State.counters["max_us"] = Took.back();
    State.counters["over_5pct"] =
        static_cast<double>(Took.end() - std::upper_bound(Took.begin(), Took.end(), 1050.0));
}
BENCHMARK(PortWait1000)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"busy", "timed"})
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
