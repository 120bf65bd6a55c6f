// Programming pulse sequences over scripted device hooks, and the address
// scrambling both ways.
#include "DOZID/dozid.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

// This program's device hooks: every call is recorded; ProgramPulse answers
// from a script.
namespace {
std::vector<std::string> Calls;
std::deque<std::uint8_t> PulseAnswers;
} // namespace

const std::int32_t TopAddress = 0x3FFF;

void DataDirection(std::uint8_t InOut) {
    Calls.push_back("dir " + std::to_string(InOut));
}

std::uint8_t ProgramPulse(std::uint8_t Time) {
    Calls.push_back("pulse " + std::to_string(Time));
    if (PulseAnswers.empty()) return 0;
    const std::uint8_t Answer = PulseAnswers.front();
    PulseAnswers.pop_front();
    return Answer;
}

void BlankCheck() {}
void WriteEprom() {}
void ReadEprom() {}
void VerifyEprom() {}

namespace {

std::vector<std::string> Pulses(std::initializer_list<int> Times) {
    std::vector<std::string> Out;
    for (const int Time : Times) Out.push_back("pulse " + std::to_string(Time));
    return Out;
}

} // namespace

TEST(FastProgram, UnitPulsesUntilTakenThenFourTimesTheirSum) {
    struct Case {
        std::string Name;
        std::deque<std::uint8_t> Answers;
        std::vector<std::string> Calls;
        std::int16_t Result;
    };
    const std::deque<std::uint8_t> Never(13, 0);
    std::deque<std::uint8_t> OnTwelfth(11, 0);
    OnTwelfth.push_back(1);
    std::deque<std::uint8_t> OnEleventh(10, 0);
    OnEleventh.push_back(0x80); // every bit of the answer counts
    const std::vector<Case> Cases = {
        {"at once", {255}, Pulses({1, 4}), 4},
        {"on pulse 5", {0, 0, 0, 0, 1}, Pulses({1, 1, 1, 1, 1, 20}), 20},
        {"on pulse 11", OnEleventh, Pulses({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 44}), 44},
        {"on pulse 12", OnTwelfth, Pulses({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 48}), 48},
        {"never", Never, Pulses({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 48}), 48},
    };
    for (const Case& C : Cases) {
        Calls.clear();
        PulseAnswers = C.Answers;
        EXPECT_EQ(FastProgram(), C.Result) << C.Name;
        EXPECT_EQ(Calls, C.Calls) << C.Name; // and never a data direction call
    }
}

TEST(SlowProgram, DataDirectionThenOnePulseOfFifty) {
    Calls.clear();
    PulseAnswers = {7};
    EXPECT_EQ(SlowProgram(), 50);
    EXPECT_EQ(Calls, (std::vector<std::string>{"dir 255", "pulse 50"}));
}

TEST(Scrambling, FollowsTheBoardWiringBothWays) {
    // Bit n of the argument sets this bit of the result.
    const int JumbleTo[16] = {0, 10, 11, 3, 5, 9, 8, 13, 6, 7, 12, 4, 1, 2, 14, 15};
    const int UnJumbleTo[16] = {0, 12, 13, 3, 11, 4, 8, 9, 6, 5, 1, 2, 10, 7, 14, 15};
    for (int Bit = 0; Bit < 16; ++Bit) {
        const auto In = static_cast<std::int16_t>(1U << Bit);
        EXPECT_EQ(static_cast<std::uint16_t>(Jumble(In)), 1U << JumbleTo[Bit]) << Bit;
        EXPECT_EQ(static_cast<std::uint16_t>(UnJumble(In)), 1U << UnJumbleTo[Bit]) << Bit;
    }
    const std::pair<std::uint16_t, std::uint16_t> Worked[] = {
        // value, Jumble, UnJumble
        {0x0002, 0x0400}, {0x0080, 0x2000}, {0x2000, 0x0004},
        {0x0000, 0x0000}, {0x3FFF, 0x3FFF}, {0xFFFF, 0xFFFF},
    };
    for (const auto& [Plain, Scrambled] : Worked) {
        EXPECT_EQ(static_cast<std::uint16_t>(Jumble(static_cast<std::int16_t>(Plain))), Scrambled);
    }
    EXPECT_EQ(static_cast<std::uint16_t>(UnJumble(0x0002)), 0x1000);
    EXPECT_EQ(static_cast<std::uint16_t>(UnJumble(0x0080)), 0x0200);
    EXPECT_EQ(static_cast<std::uint16_t>(UnJumble(0x2000)), 0x0080);
    for (std::uint32_t Value = 0; Value <= 0xFFFF; ++Value) {
        const auto A = static_cast<std::int16_t>(Value);
        ASSERT_EQ(UnJumble(Jumble(A)), A) << Value;
        ASSERT_EQ(Jumble(UnJumble(A)), A) << Value;
        if (Value <= 0x3FFF) {
            ASSERT_LE(static_cast<std::uint16_t>(Jumble(A)), 0x3FFF) << Value;
        }
        ASSERT_EQ(Jumble(A) & 0xC000, A & 0xC000) << Value;
    }
}
