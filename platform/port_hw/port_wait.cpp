// Timed waits on the real port: the pulses a part needs, in real time.
//
// A wait sleeps on CLOCK_MONOTONIC until shortly before its end and spins for
// the rest, so that a wake-up that comes late still ends the pulse on time.
// How long "shortly" is follows how late this machine's wake-ups have come:
// the latest lateness seen, decaying slowly, with room to spare, between
// 100 us and 2 ms. While a part is programmed, the process is locked in
// memory and asks for real-time scheduling, so that neither paging nor other
// programs stretch a pulse.
#include "platform/port_hw/port_hw.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <sys/mman.h>

#ifndef __has_feature
#define __has_feature(x) 0
#endif

namespace {

// Under AddressSanitizer the process maps terabytes of shadow memory, which
// no one can lock; such builds run without the lock.
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
constexpr bool CanLockMemory = false;
#else
constexpr bool CanLockMemory = true;
#endif

// The part of a wait spent spinning, from how late wake-ups come.
constexpr std::int64_t MinSpinNanos = 100'000;
constexpr std::int64_t MaxSpinNanos = 2'000'000;
std::int64_t LateNanos = 500'000; // the latest lateness, decaying

std::int64_t SpinNanos() {
    return std::clamp(LateNanos + LateNanos / 2 + 50'000, MinSpinNanos, MaxSpinNanos);
}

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
    std::fflush(stdout); // the program's lines so far come first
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
    const std::int64_t Wake = End - SpinNanos();
    std::int64_t Now = Start;
    if (Wake > Start) {
        const timespec WakeAt = FromNanos(Wake);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &WakeAt, nullptr) == EINTR) {
        }
        Now = NowNanos();
        LateNanos = std::max(Now - Wake, LateNanos - LateNanos / 64);
    }
    while (Now < End) Now = NowNanos();
    // A wait stretched past what the result can hold (the process stopped
    // from outside for over an hour) reports the most it can, not a wrapped
    // small figure that would pass for a pulse on time.
    const std::int64_t Took = (Now - Start) / 1000;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(Took, UINT32_MAX));
}

std::uint64_t PortMicros() {
    return static_cast<std::uint64_t>(NowNanos() / 1000);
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
        if (CanLockMemory && !Locked) {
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
