// dozid programming and reading a whole 27C128 on the simulated board, where
// a port access takes one microsecond of virtual time and the part's
// programming pulses take theirs without real waiting.
//
// Programming is held against its floor: every programmed location needs its
// unit pulses of 1 ms and a final pulse four times as long, 5 ms per unit
// pulse in all, and the operation waits for its supplies to settle a few
// times (10 ms each); what the port accesses, the edges of the pulses and the
// read before programming add is the overhead. The part's weak locations
// (short of their programming margin) are counted: there must be none. Reading is held against 8
// accesses a location (4 for the byte, 4 for the counter clock).
#include "board.h"
#include "device.h"
#include "dozid.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <random>
#include <unistd.h>

namespace {

// Runs an operation with its console messages thrown away.
void Quiet(const std::function<void()>& Body) {
    std::fflush(stdout);
    const int Saved = dup(STDOUT_FILENO);
    const int Null = open("/dev/null", O_WRONLY);
    dup2(Null, STDOUT_FILENO);
    close(Null);
    Body();
    std::fflush(stdout);
    dup2(Saved, STDOUT_FILENO);
    close(Saved);
}

// A fresh bench with an erased part, the core started, a random image with
// runs of 0xFF in the buffer.
void StartWithImage(std::uint32_t Seed) {
    sim::Setup Config;
    Config.Part.emplace();
    Config.Part->Seed = Seed;
    sim::Reset(Config);
    Quiet(Init);
    std::mt19937 Random(Seed);
    for (std::int32_t Address = 0; Address <= TopAddress; ++Address) {
        EPROM[Address] = static_cast<std::uint8_t>(Random());
    }
    for (std::int32_t At = 0; At <= TopAddress; At += 256) {
        for (std::int32_t Run = At; Run < At + 40 && Run <= TopAddress; ++Run) EPROM[Run] = 0xFF;
    }
}

std::uint64_t Accesses() {
    return sim::Current().Reads + sim::Current().Writes;
}

void ProgramWholePart(benchmark::State& State) {
    double Virtual = 0;
    double Floor = 0;
    double Bytes = 0;
    double ProgramAccesses = 0;
    double Settles = 0;
    double Weak = 0;
    std::uint32_t Seed = 1;
    for (auto _ : State) {
        State.PauseTiming();
        StartWithImage(Seed++);
        const sim::Board& B = *sim::Current().BoardAt(0x378);
        // The floor: 5 ms for every unit pulse each programmed location needs.
        double Need = 0;
        for (std::int32_t Address = 0; Address <= TopAddress; ++Address) {
            if (EPROM[Address] == 0xFF) continue;
            Need += 5.0 * ((B.Socketed->Cells[Address].Need + 999) / 1000) / 1000.0;
        }
        const std::uint64_t Start = sim::Current().Now;
        const std::uint64_t Before = Accesses();
        const std::uint32_t SettlesBefore = SettlesWaited;
        State.ResumeTiming();
        Quiet(WriteEprom);
        State.PauseTiming();
        if (LastOutcome != DeviceOutcome::Programmed) State.SkipWithError("not programmed");
        Virtual += static_cast<double>(sim::Current().Now - Start) / 1e6;
        const std::uint32_t Waited = SettlesWaited - SettlesBefore;
        Settles += Waited;
        Floor += Need + Waited * (SettleTime / 1e6);
        Weak += static_cast<double>(B.Socketed->WeakLocations().size());
        Bytes += LastProgram.Bytes;
        // The accesses of programming alone: all but the read before it.
        ProgramAccesses += static_cast<double>(Accesses() - Before) - 8.0 * 16384;
        State.ResumeTiming();
    }
    const auto Runs = static_cast<double>(State.iterations());
    State.counters["virtual_s"] = Virtual / Runs;
    State.counters["floor_s"] = Floor / Runs;
    State.counters["over_floor_pct"] = 100.0 * (Virtual - Floor) / Floor;
    State.counters["bytes"] = Bytes / Runs;
    State.counters["accesses_per_programmed_byte"] = ProgramAccesses / Bytes;
    State.counters["settles"] = Settles / Runs;
    State.counters["weak"] = Weak / Runs;
}
BENCHMARK(ProgramWholePart)->Unit(benchmark::kMillisecond)->Iterations(5);

void ReadWholePart(benchmark::State& State) {
    StartWithImage(1);
    Quiet(WriteEprom);
    double ReadAccesses = 0;
    for (auto _ : State) {
        const std::uint64_t Before = Accesses();
        Quiet(ReadEprom);
        ReadAccesses += static_cast<double>(Accesses() - Before);
    }
    State.counters["accesses_per_byte"] =
        ReadAccesses / static_cast<double>(State.iterations()) / 16384;
}
BENCHMARK(ReadWholePart)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
