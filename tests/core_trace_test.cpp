// Exact register traces of the board lines, the counter clock and the latch
// path, on a scripted port.
#include "DOZID/dozid.h"
#include "tests/support/mock_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using mock::R;
using mock::W;

namespace {

constexpr std::uint16_t Data = 0x378;
constexpr std::uint16_t Status = 0x379;
constexpr std::uint16_t Control = 0x37A;

struct TraceCase {
    std::string Name;
    std::uint8_t DataShadow;
    std::uint8_t ControlShadow;
    std::function<void()> Calls;
    std::vector<mock::Access> Expected;
};

void Fresh(std::uint8_t DataShadow = 0, std::uint8_t ControlShadow = 0) {
    mock::Reset();
    BaseAddress = Data;
    DDataPort = DataShadow;
    DControlPort = ControlShadow;
}

} // namespace

TEST(LineTrace, EachCallWritesItsWholeShadowOnce) {
    const std::vector<TraceCase> Cases = {
        {"VCC(0), VPP(0), OEData(255) from zero",
         0,
         0,
         [] { VCC(0), VPP(0), OEData(255); },
         {W(Data, 0x20), W(Data, 0x21), W(Data, 0x23)}},
        {"VCC(5) clears both bits", 0x60, 0, [] { VCC(5); }, {W(Data, 0x00)}},
        {"VCC(6) from 0 V", 0x20, 0, [] { VCC(6); }, {W(Data, 0x40)}},
        {"VCC(0) from 6 V", 0x40, 0, [] { VCC(0); }, {W(Data, 0x20)}},
        {"unlisted VCC(7) and VPP(6) still write",
         0x21,
         0,
         [] { VCC(7), VPP(6); },
         {W(Data, 0x21), W(Data, 0x21)}},
        {"unlisted VPP(13) and VCC(12)",
         0x44,
         0,
         [] { VPP(13), VCC(12); },
         {W(Data, 0x44), W(Data, 0x44)}},
        {"VPP(12) then VPP(5)", 0x01, 0, [] { VPP(12), VPP(5); }, {W(Data, 0x04), W(Data, 0x00)}},
        {"VPP(0) from 12.5 V", 0x04, 0, [] { VPP(0); }, {W(Data, 0x01)}},
        {"socket lines on",
         0x00,
         0,
         [] { OEEpromA15(255), A14PGM(1), CEPGM(0x80); },
         {W(Data, 0x08), W(Data, 0x18), W(Data, 0x98)}},
        {"socket lines and latch off",
         0xFF,
         0,
         [] { CEPGM(0), A14PGM(0), OEEpromA15(0), OEData(0); },
         {W(Data, 0x7F), W(Data, 0x6F), W(Data, 0x67), W(Data, 0x65)}},
        {"SerDataAB(1) and (255) clear bit 3",
         0,
         0x0C,
         [] { SerDataAB(1), SerDataAB(255); },
         {W(Control, 0x04), W(Control, 0x04)}},
        {"SerDataAB(0) sets bit 3", 0, 0x04, [] { SerDataAB(0); }, {W(Control, 0x0C)}},
        {"SerClock from 0x08", 0, 0x08, [] { SerClock(); }, {W(Control, 0x08), W(Control, 0x0C)}},
        {"DataDirection(255) from the safe state",
         0x23,
         0,
         [] { DataDirection(255); },
         {W(Data, 0x22), W(Data, 0x20)}},
        {"DataDirection(0) from driving",
         0x20,
         0,
         [] { DataDirection(0); },
         {W(Data, 0x22), W(Data, 0x23)}},
    };
    for (const TraceCase& Case : Cases) {
        Fresh(Case.DataShadow, Case.ControlShadow);
        Case.Calls();
        EXPECT_EQ(mock::Trace, Case.Expected) << Case.Name;
    }
}

TEST(AddressClock, OnePulseBetweenTwoStatusReads) {
    struct Case {
        std::uint8_t Before, After, ControlShadow;
        std::int16_t Result;
    };
    const Case Cases[] = {
        {0x00, 0x08, 0x00, 255}, {0x08, 0x00, 0x04, 255},
        {0x08, 0x08, 0x04, 0},   {0xF7, 0xFF, 0x0C, 255}, // only bit 3 counts
        {0x07, 0xF0, 0x00, 0},
    };
    for (const Case& C : Cases) {
        Fresh(0, C.ControlShadow);
        mock::Status = {C.Before, C.After};
        EXPECT_EQ(AddressClock(), C.Result);
        const std::uint8_t High = C.ControlShadow | 0x02;
        EXPECT_EQ(mock::Trace,
                  (std::vector<mock::Access>{R(Status, C.Before), W(Control, High),
                                             W(Control, C.ControlShadow), R(Status, C.After)}));
    }
}

TEST(ResetCounter, StopsRightAfterTheChangeOrAfter16384Clocks) {
    Fresh();
    mock::Status = {0x00, 0x08};
    EXPECT_EQ(ResetCounter(), 0);
    EXPECT_EQ(mock::Trace.size(), 4U); // exactly one clock

    Fresh();
    mock::StatusDefault = 0x08; // never changes
    EXPECT_EQ(ResetCounter(), 255);
    EXPECT_EQ(mock::Trace.size(), 4U * 16384);

    Fresh();
    mock::StatusDefault = 0x00;
    for (int Clock = 0; Clock < 16383; ++Clock) mock::Status.insert(mock::Status.end(), {0, 0});
    mock::Status.insert(mock::Status.end(), {0x00, 0x08}); // changes on the last clock
    EXPECT_EQ(ResetCounter(), 0);
    EXPECT_EQ(mock::Trace.size(), 4U * 16384);
}

TEST(ReadData, TwoSamplesThroughTheMultiplexer) {
    struct Case {
        std::uint8_t First, Second, Byte;
    };
    const Case Cases[] = {
        {0xFF, 0xFF, 0xFC}, {0x00, 0x00, 0x03}, {0x80, 0x80, 0x00}, {0x7F, 0x7F, 0xFF},
        {0x90, 0x80, 0x10}, {0xA0, 0x80, 0x08}, {0xC0, 0x80, 0x40}, {0x00, 0x80, 0x02},
        {0x80, 0x90, 0x04}, {0x80, 0xA0, 0x20}, {0x80, 0xC0, 0x80}, {0x80, 0x00, 0x01},
        {0x8F, 0x8F, 0x00}, // bits 0 to 3 are not data
    };
    for (const Case& C : Cases) {
        Fresh(0, 0x04);
        mock::Status = {C.First, C.Second};
        EXPECT_EQ(ReadData(), C.Byte) << int(C.First) << "/" << int(C.Second);
        EXPECT_EQ(mock::Trace, (std::vector<mock::Access>{W(Control, 0x0C), R(Status, C.First),
                                                          W(Control, 0x04), R(Status, C.Second)}));
    }
}

TEST(SetData, NineShiftClocksInTheFixedBitOrder) {
    // The status bytes the board answers with when the latch holds Byte
    // (select low, then select high), and the serial line level (control
    // bit 3 clear = high) at each rising shift clock.
    struct Case {
        std::uint8_t Byte, First, Second;
        std::string Expected;
    };
    const Case Cases[] = {
        {0x01, 0x80, 0x00, "001000000"}, {0x10, 0x90, 0x80, "000000011"},
        {0xFF, 0x70, 0x70, "111111111"}, {0x00, 0x80, 0x80, "000000000"},
        {0x04, 0x80, 0x90, "100000000"}, {0x80, 0x80, 0xC0, "000100000"},
    };
    for (const auto& [Byte, First, Second, Expected] : Cases) {
        Fresh(0x23, 0x04);
        mock::Status = {First, Second};
        SetData(Byte);
        std::string Levels;
        std::uint8_t Previous = 0x04;
        int Writes = 0;
        int Reads = 0;
        for (const mock::Access& A : mock::Trace) {
            (A.Write ? Writes : Reads) += 1;
            if (!A.Write || A.Address != Control) continue;
            if ((A.Value & 0x04) != 0 && (Previous & 0x04) == 0) {
                Levels += (A.Value & 0x08) != 0 ? '0' : '1';
            }
            Previous = A.Value;
        }
        EXPECT_EQ(Levels, Expected) << int(Byte);
        EXPECT_EQ(Writes, 8 + 9 * 2 + 2 + 2);
        EXPECT_EQ(Reads, 2);
        EXPECT_EQ(DDataPort, 0x20); // rigcheck's DataDirection(255): VPP 5 V, latch drives
    }
}

TEST(Verify, ReleasesTheLatchThenCompares) {
    // What the socket drives, as the two status bytes: 0x5A, 0x5B, 0xA5.
    struct Case {
        std::uint8_t First, Second;
        std::int16_t Result;
    };
    for (const auto& [First, Second, Result] :
         {Case{0x70, 0x80, 255}, Case{0x70, 0x00, 0}, Case{0x80, 0x70, 0}}) {
        Fresh(0x20, 0x04);
        mock::Status = {First, Second};
        EXPECT_EQ(Verify(0x5A), Result);
        EXPECT_EQ(mock::Writes().front(), W(Data, 0x22));
        EXPECT_EQ(mock::Writes()[1], W(Data, 0x23));
    }
}

TEST(RigcheckHooks, PlaceholdersSayNotUsed) {
    Fresh(0x23, 0x04);
    testing::internal::CaptureStdout();
    EXPECT_EQ(FastProgram(), 4); // the placeholder's answer 1 ends the unit pulses at once
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not Used\nNot Used\n");
    EXPECT_TRUE(mock::Trace.empty());

    testing::internal::CaptureStdout();
    EXPECT_EQ(SlowProgram(), 50);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not Used\n");
    // DataDirection(255) came first: VPP to 5 V, then the latch drives.
    EXPECT_EQ(mock::Trace, (std::vector<mock::Access>{W(Data, 0x22), W(Data, 0x20)}));

    testing::internal::CaptureStdout();
    EXPECT_EQ(ProgramPulse(0), 0);
    EXPECT_EQ(ProgramPulse(50), 50);
    BlankCheck();
    WriteEprom();
    ReadEprom();
    VerifyEprom();
    std::fflush(stdout);
    std::string SixTimes;
    for (int Call = 0; Call < 6; ++Call) SixTimes += "Not Used\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), SixTimes);
}
