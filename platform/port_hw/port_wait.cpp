// Timed waits on the real port: the pulses a part needs, in real time.
//
// A wait sleeps on CLOCK_MONOTONIC until shortly before its end and spins for
// the rest, so that a wake-up that comes late by the scheduler's usual
// latency still ends the pulse on time. While a device operation runs, the
// process is locked in memory and asks for real-time scheduling, so that
// neither paging nor other programs stretch a pulse.
#include "port_hw.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <sys/mman.h>

namespace {

// The part of a wait spent spinning: more than a wake-up usually comes late.
constexpr std::int64_t SpinNanos = 200'000;

std::int64_t Nanos(const timespec& At) {
    return static_cast<std::int64_t>(At.tv_sec) * 1'000'000'000 + At.tv_nsec;
}

std::int64_t NowNanos() {
    timespec At{};
    clock_gettime(CLOCK_MONOTONIC, &At);
    return Nanos(At);
}

timespec FromNanos(std::int64_t Value) {
    timespec At{};
    At.tv_sec = static_cast<time_t>(Value / 1'000'000'000);
    At.tv_nsec = static_cast<long>(Value % 1'000'000'000);
    return At;
}

void Say(const char* Text) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, Text);
}

bool Locked = false;
bool RealTime = false;
int OldPolicy = SCHED_OTHER;
sched_param OldParam{};

} // namespace

std::uint32_t PortWait(std::uint32_t Microseconds) {
    const std::int64_t Start = NowNanos();
    const std::int64_t End = Start + static_cast<std::int64_t>(Microseconds) * 1000;
    if (End - SpinNanos > Start) {
        const timespec WakeAt = FromNanos(End - SpinNanos);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &WakeAt, nullptr) == EINTR) {
        }
    }
    std::int64_t Now = NowNanos();
    while (Now < End) Now = NowNanos();
    return static_cast<std::uint32_t>((Now - Start) / 1000);
}

void PortTimedRun(bool Running) {
    static bool SaidMemory = false;
    static bool SaidScheduling = false;
    static bool SaidShared = false;
    if (Running) {
        if (porthw::PortShared() && !SaidShared) {
            SaidShared = true;
            Say("another driver shares the parallel port: timed pulses may stretch");
        }
        if (!Locked) {
            Locked = mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
            if (!Locked && !SaidMemory) {
                SaidMemory = true;
                const std::string Why = std::strerror(errno);
                Say(("locking memory refused (" + Why +
                     "); going on, pulses may stretch if the system pages")
                        .c_str());
            }
        }
        if (!RealTime) {
            OldPolicy = sched_getscheduler(0);
            sched_getparam(0, &OldParam);
            sched_param Param{};
            Param.sched_priority = sched_get_priority_min(SCHED_FIFO);
            RealTime = sched_setscheduler(0, SCHED_FIFO, &Param) == 0;
            if (!RealTime && !SaidScheduling) {
                SaidScheduling = true;
                const std::string Why = std::strerror(errno);
                Say(("real-time scheduling refused (" + Why +
                     "); going on, pulses may stretch on a busy machine")
                        .c_str());
            }
        }
        return;
    }
    if (RealTime) {
        sched_setscheduler(0, OldPolicy, &OldParam);
        RealTime = false;
    }
    if (Locked) {
        munlockall();
        Locked = false;
    }
}
