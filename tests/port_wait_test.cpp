// The real port's timed wait: never shorter than asked, and it reports what
// it actually waited. (How much longer it may run is a figure of the machine
// and its load, measured by bench/port_wait_bench, not tested here.)
#include "platform/portio.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(PortWait, WaitsAtLeastAsLongAsAskedAndSaysHowLong) {
    for (const std::uint32_t Micros : {0U, 1U, 50U, 1000U, 4000U, 48000U}) {
        const auto Start = std::chrono::steady_clock::now();
        const std::uint32_t Took = PortWait(Micros);
        const auto Measured = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - Start)
                                  .count();
        EXPECT_GE(Took, Micros);
        EXPECT_GE(Measured, Micros);
        EXPECT_LE(Took, Measured + 1) << "it reports no more than it waited";
    }
}

TEST(PortWait, ATimedRunCanBeginAndEndAgain) {
    // Where the system refuses the memory lock or real-time scheduling, the
    // run goes on all the same.
    PortTimedRun(true);
    EXPECT_GE(PortWait(1000), 1000U);
    PortTimedRun(false);
    PortTimedRun(true);
    PortTimedRun(false);
}
