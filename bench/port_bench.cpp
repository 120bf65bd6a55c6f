// The software's own cost per port access on the simulated board: the core's
// line functions plus the simulator, with no real port behind them.
#include "DOZID/dozid.h"
#include "sim/bench.h"

#include <benchmark/benchmark.h>

namespace {

void StartBench() {
    sim::Reset(sim::Setup{});
    BaseAddress = 0x378;
    DDataPort = 0x23;
    DControlPort = 0x04;
}

void AccessRate(benchmark::State& State, std::uint64_t Before) {
    const sim::Bench& Bench = sim::Current();
    const auto Accesses = static_cast<double>(Bench.Reads + Bench.Writes - Before);
    State.counters["accesses"] = Accesses;
    State.counters["per_access"] =
        benchmark::Counter(Accesses, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One counter sweep of the self-test: 16384 clocks, 65536 accesses.
void CounterSweep(benchmark::State& State) {
    StartBench();
    const std::uint64_t Before = sim::Current().Reads + sim::Current().Writes;
    for (auto _ : State) {
        for (int Address = 0; Address <= 0x3FFF; ++Address) {
            benchmark::DoNotOptimize(AddressClock());
        }
    }
    AccessRate(State, Before);
}
BENCHMARK(CounterSweep);

// One sweep of the data test: 255 latch loads with read-back, 8160 accesses.
void DataSweep(benchmark::State& State) {
    StartBench();
    const std::uint64_t Before = sim::Current().Reads + sim::Current().Writes;
    for (auto _ : State) {
        for (int Value = 0; Value <= 254; ++Value) SetData(static_cast<std::uint8_t>(Value));
    }
    AccessRate(State, Before);
}
BENCHMARK(DataSweep);

} // namespace

BENCHMARK_MAIN();
