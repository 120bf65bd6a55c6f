// The simulator's connector against the standard PC parallel-port pinout, so
// that the simulated board is an independent check of the core: the core
// describes the same connector on its own (DOZID/regs.h), and a wrong row in
// either shows up as a failing test.
#include "sim/bench.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

struct StandardPin {
    sim::Reg Register;
    std::uint8_t Bit;
    std::uint8_t Number;
    bool Inverted; // by the port's own hardware
};

// The IBM PC parallel port: data register at the base, status at base + 1,
// control at base + 2, on the 25-pin connector.
constexpr StandardPin Standard[] = {
    {sim::Reg::Data, 0, 2, false},     {sim::Reg::Data, 1, 3, false},
    {sim::Reg::Data, 2, 4, false},     {sim::Reg::Data, 3, 5, false},
    {sim::Reg::Data, 4, 6, false},     {sim::Reg::Data, 5, 7, false},
    {sim::Reg::Data, 6, 8, false},     {sim::Reg::Data, 7, 9, false},
    {sim::Reg::Control, 0, 1, true},   {sim::Reg::Control, 1, 14, true},
    {sim::Reg::Control, 2, 16, false}, {sim::Reg::Control, 3, 17, true},
    {sim::Reg::Status, 3, 15, false},  {sim::Reg::Status, 4, 13, false},
    {sim::Reg::Status, 5, 12, false},  {sim::Reg::Status, 6, 10, false},
    {sim::Reg::Status, 7, 11, true},
};

} // namespace

TEST(SimConnector, MatchesTheStandardPinout) {
    ASSERT_EQ(sim::Connector.size(), std::size(Standard));
    std::set<int> Pins;
    std::set<std::tuple<int, int>> Bits;
    for (const sim::Pin& Pin : sim::Connector) {
        SCOPED_TRACE(Pin.Line);
        EXPECT_TRUE(Pins.insert(Pin.Number).second) << "pin " << int(Pin.Number) << " twice";
        EXPECT_TRUE(Bits.insert({int(Pin.Register), Pin.Bit}).second) << "register bit twice";
        const StandardPin* Match = nullptr;
        for (const StandardPin& S : Standard) {
            if (S.Register == Pin.Register && S.Bit == Pin.Bit) Match = &S;
        }
        ASSERT_NE(Match, nullptr) << "register " << int(Pin.Register) << " bit " << int(Pin.Bit)
                                  << " is not on the connector";
        EXPECT_EQ(Pin.Number, Match->Number);
        EXPECT_EQ(Pin.Inverted, Match->Inverted);
    }
}

// The control pins through the simulated port: pins 1, 14 and 17 are
// inverted, pin 16 is not.
TEST(SimConnector, ControlRegisterReachesThePinsWithThePortsInversions) {
    struct Case {
        std::uint8_t Control;
        bool CounterClock, ShiftClock, Serial; // pins 14, 16, 17
    };
    const Case Cases[] = {
        {0x00, true, false, true},  {0x02, false, false, true}, {0x04, true, true, true},
        {0x08, true, false, false}, {0x0F, false, true, false}, {0x01, true, false, true},
    };
    sim::Bench Bench;
    sim::Board* Board = Bench.BoardAt(0x378);
    ASSERT_NE(Board, nullptr);
    for (const Case& C : Cases) {
        Bench.Out(0x37A, C.Control);
        EXPECT_EQ((Board->OutputPins & sim::PinBit(14)) != 0, C.CounterClock) << int(C.Control);
        EXPECT_EQ((Board->OutputPins & sim::PinBit(16)) != 0, C.ShiftClock) << int(C.Control);
        EXPECT_EQ((Board->OutputPins & sim::PinBit(17)) != 0, C.Serial) << int(C.Control);
    }
}
