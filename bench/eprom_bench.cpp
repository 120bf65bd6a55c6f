// dozid programming and reading a whole part of each programmable row on
// the simulated board, where a port access takes one microsecond of virtual
// time and the part's programming pulses take theirs without real waiting.
//
// Programming is held against its algorithm's floor: every programmed
// location needs its unit pulses (1 ms, or 100 us for the 100 us rows) and, where
// the algorithm has one, a final pulse four times as long, and the operation
// waits for its supplies to settle a few times (10 ms each); what the port
// accesses, the edges of the pulses and the read before programming add is
// the overhead, with the check of the whole part at VCC 6 V that ends every
// programming run (one read pass). The part's weak locations (short of their programming
// margin) are counted: there must be none. Reading is held against 8
// accesses a location (4 for the byte, 4 for the counter clock), per byte of
// the part.
#include "DOZID/dozid.h"
#include "programmer/device/device.h"
#include "programmer/parts/parts.h"
#include "sim/bench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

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

// The programmable parts, by the name dozid and the simulator both take.
constexpr const char* Parts[] = {"2764A", "27C128", "27256", "27C256", "AM27C64", "AM27C128"};

// A fresh bench with an erased Name, the core started with it chosen, a
// random image with runs of 0xFF in the buffer over the part's size.
void StartWithImage(const char* Name, std::uint32_t Seed) {
    sim::Setup Config;
    const std::string Settings = std::string("part=") + Name;
    sim::ParseSetup(Settings, Config);
    Config.Part->Seed = Seed;
    sim::Reset(Config);
    parts::Choose(Name);
    DeviceTop = static_cast<std::int32_t>(parts::Current().Size) - 1;
    Quiet(Init);
    std::mt19937 Random(Seed);
    for (std::int32_t Address = 0; Address <= DeviceTop; ++Address) {
        EPROM[Address] = static_cast<std::uint8_t>(Random());
    }
    for (std::int32_t At = 0; At <= DeviceTop; At += 256) {
        for (std::int32_t Run = At; Run < At + 40 && Run <= DeviceTop; ++Run) EPROM[Run] = 0xFF;
    }
}

std::uint64_t Accesses() {
    return sim::Current().Reads + sim::Current().Writes;
}

// The accesses of a read of the part as it is, in one pass; the buffer is
// kept.
std::uint64_t ReadAccesses() {
    const std::vector<std::uint8_t> Kept(EPROM, EPROM + DeviceTop + 1);
    // One pass, as programming reads the part before it programs.
    const int Passes = Settings.ReadPasses;
    Settings.ReadPasses = 1;
    const std::uint64_t Before = Accesses();
    Quiet(ReadEprom);
    const std::uint64_t Took = Accesses() - Before;
    Settings.ReadPasses = Passes;
    std::copy(Kept.begin(), Kept.end(), EPROM);
    return Took;
}

void ProgramWholePart(benchmark::State& State) {
    const char* Name = Parts[State.range(0)];
    State.SetLabel(Name);
    double Virtual = 0;
    double Floor = 0;
    double Bytes = 0;
    double ProgramAccesses = 0;
    double AccessTime = 0;
    double Settles = 0;
    double Weak = 0;
    double Check = 0;
    std::uint32_t Seed = 1;
    for (auto _ : State) {
        State.PauseTiming();
        StartWithImage(Name, Seed++);
        const parts::Part& Row = parts::Current();
        const sim::Board& B = *sim::Current().BoardAt(0x378);
        // The floor: every unit pulse each programmed location needs, and
        // its final pulse when the algorithm has one.
        double Need = 0;
        for (std::int32_t Address = 0; Address <= DeviceTop; ++Address) {
            if (EPROM[Address] == 0xFF) continue;
            const std::uint32_t Units =
                (B.Socketed->Cells[static_cast<std::size_t>(Address)].Need + Row.UnitMicros - 1) /
                Row.UnitMicros;
            Need += static_cast<double>(Units) * Row.UnitMicros * (1 + Row.FinalFactor) / 1e6;
        }
        const std::uint64_t Read = ReadAccesses();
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
        Floor += Need + Waited * (Settings.SettleTime / 1e6);
        Weak += static_cast<double>(B.Socketed->WeakLocations().size());
        Bytes += LastProgram.Bytes;
        // The accesses of programming alone: all but the read before it.
        ProgramAccesses += static_cast<double>(Accesses() - Before - Read);
        AccessTime += static_cast<double>(Accesses() - Before) / 1e6;
        // The check at VCC 6 V after the last location is one pass over the
        // programmed part, as many accesses as a one-pass read of it (an
        // erased part's read adds the switch pass); its supplies wait nothing
        // more (VCC stays at 6 V, VPP settles once as before).
        Check += static_cast<double>(ReadAccesses()) / 1e6;
        State.ResumeTiming();
    }
    const auto Runs = static_cast<double>(State.iterations());
    State.counters["virtual_s"] = Virtual / Runs;
    State.counters["floor_s"] = Floor / Runs;
    State.counters["over_floor_pct"] = 100.0 * (Virtual - Floor) / Floor;
    // The pulses alone: the time less the port accesses' microsecond each.
    State.counters["pulses_over_floor_pct"] = 100.0 * (Virtual - AccessTime - Floor) / Floor;
    State.counters["bytes"] = Bytes / Runs;
    State.counters["accesses_per_programmed_byte"] = ProgramAccesses / Bytes;
    State.counters["settles"] = Settles / Runs;
    State.counters["weak"] = Weak / Runs;
    State.counters["check6_s"] = Check / Runs;
}
BENCHMARK(ProgramWholePart)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

void ReadWholePart(benchmark::State& State) {
    const char* Name = Parts[State.range(0)];
    State.SetLabel(Name);
    StartWithImage(Name, 1);
    Quiet(WriteEprom);
    double Read = 0;
    for (auto _ : State) {
        const std::uint64_t Before = Accesses();
        Quiet(ReadEprom);
        Read += static_cast<double>(Accesses() - Before);
    }
    State.counters["accesses_per_byte"] =
        Read / static_cast<double>(State.iterations()) / parts::Current().Size;
}
BENCHMARK(ReadWholePart)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
