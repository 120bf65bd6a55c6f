// The 27C128 in the simulated socket on its own: its settings, its address
// wiring against the core's scrambling, its programming and margin model,
// its modes and the alarms the board raises for it.
#include "DOZID/dozid.h"
#include "sim/bench.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <string>

TEST(SimPart, Settings) {
    TempDir Dir;
    WriteFile(Dir / "part.bin", std::string("\x01\x02\x03", 3));
    sim::Setup Config;
    ASSERT_EQ(sim::ParseSetup("part=27C128 need=2000 need=1A0:5000,1A1:3000 dead=3F,100 seed=7 "
                              "order=reversed contents=" +
                                  (Dir / "part.bin"),
                              Config),
              std::nullopt);
    ASSERT_TRUE(Config.Part);
    EXPECT_EQ(Config.Part->NeedAll, 2000U);
    EXPECT_EQ(Config.Part->Needs.size(), 2U);
    EXPECT_EQ(Config.Part->Dead, (std::vector<std::uint16_t>{0x3F, 0x100}));
    EXPECT_EQ(Config.Part->Seed, 7U);
    EXPECT_EQ(Config.Part->Order, sim::Wiring::Reversed);
    const sim::Part Made(*Config.Part);
    EXPECT_EQ(Made.At(0), 0x01);
    EXPECT_EQ(Made.At(2), 0x03);
    EXPECT_EQ(Made.At(3), 0xFF) << "beyond a short file the part is erased";
    EXPECT_EQ(Made.Cells[0x1A0].Need, 5000U);
    EXPECT_EQ(Made.Cells[0x1A2].Need, 2000U);
    EXPECT_TRUE(Made.Cells[0x100].Dead);
    EXPECT_EQ(sim::ParseSetup("contents=erased part=none", Config), std::nullopt);
    EXPECT_FALSE(Config.Part) << "the last word wins";

    for (const char* Bad :
         {"part=2716", "need=0", "need=4000:10", "need=1:x", "dead=4000",
          "need=", "dead=", "order=sideways", "contents=/nonexistent/part.bin", "seed=x"}) {
        sim::Setup Ignored;
        EXPECT_NE(sim::ParseSetup(Bad, Ignored), std::nullopt) << Bad;
    }
    // A contents file that cannot be read is refused, and one longer than the
    // part gives its first 16384 bytes, read no further (an endless one too).
    {
        sim::Setup Refused;
        EXPECT_NE(sim::ParseSetup("contents=" + Dir.Path(), Refused), std::nullopt);
        sim::Setup Endless;
        ASSERT_EQ(sim::ParseSetup("contents=/dev/zero", Endless), std::nullopt);
        ASSERT_TRUE(Endless.Part);
        EXPECT_EQ(Endless.Part->Contents, std::vector<std::uint8_t>(16384, 0x00));
    }
    // The default part's needs are 1 to 3 ms, all three present.
    const sim::Part Default{sim::PartSetup{}};
    std::uint32_t Seen = 0;
    for (const auto& Cell : Default.Cells) {
        ASSERT_TRUE(Cell.Need == 1000 || Cell.Need == 2000 || Cell.Need == 3000) << Cell.Need;
        Seen |= 1U << (Cell.Need / 1000);
    }
    EXPECT_EQ(Seen, 0x0EU);
}

TEST(SimPart, TheBoardsWiringIsTheCoresScrambling) {
    for (std::uint32_t Count = 0; Count < 3 * 16384; Count += 7) {
        const auto Plain = static_cast<std::int16_t>(Count % 16384);
        ASSERT_EQ(sim::PartAddress(sim::Wiring::AsBuilt, Count),
                  static_cast<std::uint16_t>(Jumble(Plain)));
        ASSERT_EQ(sim::PartAddress(sim::Wiring::Reversed, Count),
                  static_cast<std::uint16_t>(UnJumble(Plain)));
        ASSERT_EQ(sim::PartAddress(sim::Wiring::Straight, Count), Count % 16384);
    }
}

TEST(SimPart, ALocationReadsAtFiveVoltsFirstAndHoldsOnlyAfterFourTimesItsNeed) {
    // A need of 2 ms at 6 V: 1539 us at 5 V (the 6 V need is 1.3 times it).
    sim::PartSetup Setup;
    Setup.NeedAll = 2000;
    Setup.Dead = {0x0005};
    Setup.Contents = {0xFF, 0xFF, 0x5A};
    sim::Part P(Setup);
    EXPECT_EQ(P.Cells[1].NeedAt5V(), 1539U);
    P.Pulse(1, 0x12, 1538);
    EXPECT_EQ(P.At(1), 0xFF);
    EXPECT_FALSE(P.Cells[1].Weak()) << "no 0 bit yet";
    P.Pulse(1, 0x12, 1);
    EXPECT_EQ(P.At(1), 0x12) << "reads programmed at 5 V";
    EXPECT_EQ(P.Cells[1].At6V, 0xFF) << "but not yet at program verify";
    EXPECT_TRUE(P.Cells[1].Weak());
    P.Pulse(1, 0x12, 2000 - 1539 - 1);
    EXPECT_EQ(P.Cells[1].At6V, 0xFF);
    P.Pulse(1, 0x12, 1);
    EXPECT_EQ(P.Cells[1].At6V, 0x12) << "passes program verify";
    EXPECT_TRUE(P.Cells[1].Weak()) << "still short of its margin";
    P.Pulse(1, 0x12, 8000 - 2000 - 1);
    EXPECT_TRUE(P.Cells[1].Weak());
    P.Pulse(1, 0x12, 1);
    EXPECT_FALSE(P.Cells[1].Weak()) << "four times its 6 V need";
    EXPECT_EQ(P.WeakLocations(), std::vector<std::uint16_t>{});
    // Programming only clears bits; another byte starts its time afresh.
    P.Pulse(1, 0x31, 1538);
    EXPECT_EQ(P.At(1), 0x12);
    P.Pulse(1, 0x31, 1);
    EXPECT_EQ(P.At(1), 0x10);
    EXPECT_EQ(P.WeakLocations(), std::vector<std::uint16_t>{1});
    P.Pulse(5, 0x00, 1000000);
    EXPECT_EQ(P.At(5), 0xFF) << "a dead location never takes";
    EXPECT_EQ(P.At(2), 0x5A);
    EXPECT_FALSE(P.Cells[2].Weak()) << "a part programmed elsewhere has its margin";
}

TEST(SimPart, ModesAndAlarmsAtThePins) {
    // Data register bytes as the port writes them, and what the board makes of them.
    struct Case {
        std::uint8_t Data;
        bool Part;
        sim::PartMode Mode;
        std::optional<sim::Alarm> Raised;
    };
    using M = sim::PartMode;
    using A = sim::Alarm;
    const Case Cases[] = {
        {0x23, true, M::Unpowered, std::nullopt},             // the safe state
        {0x27 & ~0x01, true, M::Unpowered, A::VppWithoutVcc}, // VPP 12.5 V, VCC 0 V
        {0x22, true, M::Unpowered, A::VppWithoutVcc},         // VPP 5 V, VCC 0 V
        {0xA3, true, M::Unpowered, A::LineWithoutVcc},        // /CE high
        {0x2B, true, M::Unpowered, A::LineWithoutVcc},        // /OE high
        {0x33, true, M::Unpowered, A::LineWithoutVcc},        // /PGM high
        {0x12, true, M::Read, std::nullopt},                  // VCC 5 V, latch off
        {0x10, true, M::Read, A::BusFight},                   // and the latch drives
        {0x18, true, M::OutputDisable, std::nullopt},         // /OE high: the latch may drive
        {0x80, true, M::Standby, std::nullopt},               // /CE high
        {0x4C, true, M::Program, A::DataSetup},            // 6 V, 12.5 V, /OE high, /PGM low; the
                                                           // latch begins to drive as /PGM falls
        {0x5C, true, M::ProgramInhibit, std::nullopt},     // /PGM high
        {0x56, true, M::ProgramVerify, std::nullopt},      // /OE low, latch off
        {0xA7 & ~0x01, false, M::Unpowered, std::nullopt}, // no part: nothing to harm
        {0x65, true, M::Unpowered, A::VoltagePair},        // both VCC bits set
    };
    for (const Case& C : Cases) {
        sim::Setup Config;
        if (C.Part) Config.Part.emplace();
        Config.Supplies = {0, 0, 0}; // supplies that settle at once: the pins alone
        sim::Bench Bench(Config);
        Bench.Out(0x378, C.Data);
        const sim::Board& B = *Bench.BoardAt(0x378);
        if (C.Part) {
            EXPECT_EQ(B.Mode(), C.Mode) << std::hex << int{C.Data};
        }
        EXPECT_EQ(B.Alarms, C.Raised ? 1U : 0U) << std::hex << int{C.Data};
        if (C.Raised) {
            EXPECT_EQ(B.LastAlarm, C.Raised) << std::hex << int{C.Data};
        }
        // An alarm is raised when its condition begins, not again while it lasts.
        Bench.Out(0x37A, 0x04);
        EXPECT_EQ(B.Alarms, C.Raised ? 1U : 0U) << std::hex << int{C.Data};
    }
}

TEST(SimPart, VirtualTimeProgramsTheLocationAtTheCounter) {
    sim::Setup Config;
    Config.Part.emplace();
    Config.Part->NeedAll = 1000;
    sim::Bench Bench(Config);
    const sim::Board& B = *Bench.BoardAt(0x378);
    // Two counter clocks: count 2, the part's address Jumble(2) = 0x0400.
    for (int Clock = 0; Clock < 2; ++Clock) {
        Bench.Out(0x37A, 0x06);
        Bench.Out(0x37A, 0x04);
    }
    EXPECT_EQ(B.Address(), 0x0400);
    Bench.Out(0x378, 0x5C); // program inhibit, latch drives its 0
    Bench.Wait(5000);       // the supplies settle
    Bench.Out(0x378, 0x4C); // /PGM low
    Bench.Wait(2999);       // with the /PGM-low write's microsecond: 3 ms
    Bench.Out(0x378, 0x5C); // /PGM high
    EXPECT_EQ(Bench.Now, 7U + 5000U + 2999U);
    EXPECT_EQ(B.Socketed->At(0x0400), 0x00);
    EXPECT_EQ(B.Socketed->At(0x0002), 0xFF);
    // VCC rose with /PGM and /OE high in one write: that alarm alone.
    EXPECT_EQ(B.Alarms, 1U);
    EXPECT_EQ(B.AlarmCounts[static_cast<std::size_t>(sim::Alarm::LineBeforeVcc)], 1U);
}

// The VPP switch and the parts of models.h at their pins: 12.5 V where a
// part has an address pin or a plain /OE, and a program pulse at supplies a
// part does not take, each raise their alarm; the others program.
TEST(SimPart, TheSwitchAndEachPartsPins) {
    struct Case {
        const char* Settings;
        std::uint8_t Data;
        sim::PartMode Mode;
        std::optional<sim::Alarm> Raised;
    };
    using M = sim::PartMode;
    using A = sim::Alarm;
    const Case Cases[] = {
        // VCC 6 V, VPP 12.5 V, OE/A15 high, CE/PGM low, A14/PGM low.
        {"part=27C128 switch=up", 0x4C, M::Program, std::nullopt},
        {"part=27C128 switch=down", 0x4C, M::OutputDisable, A::HighVoltagePin}, // 12.5 V on /OE
        {"part=27512 switch=up", 0x46, M::Read, A::HighVoltagePin},             // 12.5 V on A15
        {"part=27512 switch=down", 0x44, M::Program, std::nullopt},             // on /OE-VPP
        {"part=2764 switch=up", 0x4C, M::Program, A::ProgramVoltage},           // a 21 V part
        {"part=27C512A switch=down", 0x44, M::Program, A::ProgramVoltage},      // a 13 V part
        {"part=27C256 switch=up", 0x4C, M::Program, std::nullopt},      // 12.5 V: its bottom
        {"part=27256 switch=up", 0xC6, M::ProgramVerify, std::nullopt}, // /CE high, /OE low
        {"part=27256 switch=up", 0xCC, M::ProgramInhibit, std::nullopt},
        // Read at 5 V: the switch down puts the VPP line (5 V) on a 27C128's /OE.
        {"part=27C128 switch=down", 0x12, M::OutputDisable, std::nullopt},
        {"part=27512 switch=down", 0x13, M::Read, std::nullopt}, // VPP 0 V: outputs on
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Settings) + " data " + std::to_string(C.Data));
        sim::Setup Config;
        ASSERT_EQ(sim::ParseSetup(C.Settings, Config), std::nullopt);
        sim::Bench Bench(Config);
        Bench.Out(0x378, C.Data);
        const sim::Board& B = *Bench.BoardAt(0x378);
        EXPECT_EQ(B.Mode(), C.Mode);
        // The supplies' own alarms (no time to settle here) are not looked at.
        for (const A Kind : {A::HighVoltagePin, A::ProgramVoltage, A::BusFight}) {
            EXPECT_EQ(B.AlarmCounts[static_cast<std::size_t>(Kind)], C.Raised == Kind ? 1U : 0U)
                << sim::AlarmName(Kind);
        }
    }
    // A pulse at supplies the part does not take programs nothing.
    sim::Setup Nmos;
    ASSERT_EQ(sim::ParseSetup("part=2764", Nmos), std::nullopt);
    sim::Bench Bench(Nmos);
    Bench.Out(0x378, 0x4C);
    Bench.Wait(1000000);
    EXPECT_EQ(Bench.BoardAt(0x378)->Socketed->At(0), 0xFF);
    sim::Setup Unknown;
    EXPECT_NE(sim::ParseSetup("part=2716", Unknown), std::nullopt);
    EXPECT_NE(sim::ParseSetup("switch=sideways", Unknown), std::nullopt);
}

TEST(SimPart, SuppliesAndPulseEdgesTakeTheirTime) {
    // Steps at the pins: a data register byte, or a wait (microseconds), or
    // a byte read (the multiplexer's select changed, then the status read).
    // The supplies take 5 ms; the edges of a pulse 2 us.
    constexpr int Read = -1;
    struct Case {
        const char* What;
        std::vector<std::pair<int, std::uint32_t>> Steps; // {byte, 0}, {0, wait} or {Read, 0}
        std::vector<sim::Alarm> Raised;
    };
    using A = sim::Alarm;
    auto Out = [](int Byte) { return std::pair<int, std::uint32_t>{Byte, 0}; };
    auto Wait = [](std::uint32_t Micros) { return std::pair<int, std::uint32_t>{0, Micros}; };
    const auto Byte = std::pair<int, std::uint32_t>{Read, 0};
    const Case Cases[] = {
        {"a read before VCC settled", {Out(0x12), Wait(4900), Byte}, {A::VccUnsettled}},
        {"a read once VCC settled", {Out(0x12), Wait(5000), Byte}, {}},
        {"a pulse before VPP settled",
         {Out(0x58), Wait(5000), Out(0x5C), Wait(4000), Out(0x4C)},
         {A::VppUnsettled}},
        {"a pulse before VCC settled at 6 V",
         {Out(0x18), Wait(5000), Out(0x5C), Wait(1000), Out(0x4C)},
         {A::VccUnsettled, A::VppUnsettled}},
        {"a pulse once both settled",
         {Out(0x58), Wait(5000), Out(0x5C), Wait(5000), Out(0x4C)},
         {}},
        {"VCC changed while VPP falls",
         {Out(0x5C), Wait(5000), Out(0x58), Wait(4000), Out(0x18)},
         {A::VccWhileVppFalls}},
        {"VCC changed once VPP has fallen",
         {Out(0x5C), Wait(5000), Out(0x58), Wait(5000), Out(0x18)},
         {}},
        {"the byte under 2 us before /PGM falls (tDS)",
         {Out(0x5E), Wait(5000), Out(0x5C), Out(0x4C)},
         {A::DataSetup}},
        {"the byte 2 us before /PGM falls",
         {Out(0x5E), Wait(5000), Out(0x5C), Wait(1), Out(0x4C)},
         {}},
        {"the latch lets go under 2 us after /PGM rises (tDH)",
         {Out(0x5C), Wait(5000), Out(0x4C), Wait(1000), Out(0x5C), Out(0x5E)},
         {A::DataHold}},
        {"/OE falls as /PGM rises (tOES)",
         {Out(0x5C), Wait(5000), Out(0x4C), Wait(1000), Out(0x54)},
         {A::BusFight, A::OutputEnableSetup}},
        {"the verify 2 us after /PGM rises",
         {Out(0x5C), Wait(5000), Out(0x4C), Wait(1000), Out(0x5C), Wait(1), Out(0x5E), Out(0x56),
          Byte},
         {}},
    };
    for (const Case& C : Cases) {
        sim::Setup Config;
        Config.Part.emplace();
        sim::Bench Bench(Config);
        const sim::Board& B = *Bench.BoardAt(0x378);
        std::uint8_t Control = 0x04;
        for (const auto& [Write, Micros] : C.Steps) {
            if (Write == Read) {
                Control ^= 0x08;
                Bench.Out(0x37A, Control);
                Bench.In(0x379);
            } else if (Micros != 0) {
                Bench.Wait(Micros);
            } else {
                Bench.Out(0x378, static_cast<std::uint8_t>(Write));
            }
        }
        std::array<std::uint64_t, sim::AlarmKinds> Want{};
        for (const A Kind : C.Raised) ++Want[static_cast<std::size_t>(Kind)];
        // Every case raises VCC with socket lines high in its first write.
        ++Want[static_cast<std::size_t>(A::LineBeforeVcc)];
        EXPECT_EQ(B.AlarmCounts, Want) << C.What;
    }
}

// The simulated part is as strict as its datasheet's read timings: a byte
// sampled sooner than tACC (and the multiplexer) after a counter clock, or
// tOE after /OE falls, is never the location's byte, and raises an alarm;
// the same sample later reads right. A port access of 0 ns: only the waits
// pass time.
TEST(SimPart, ASampleBeforeTheAccessTimeReadsGarbage) {
    struct Case {
        const char* What;
        bool ClockFirst; // a counter clock, or /OE falling, just before the sample
        std::uint32_t Wait;
        bool Right;
    };
    const Case Cases[] = {
        {"at once after a counter clock", true, 0, false},
        {"1 us after a counter clock", true, 1, true},
        {"at once after /OE falls", false, 0, false},
        {"1 us after /OE falls", false, 1, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        sim::Setup Config;
        Config.AccessNanos = 0;
        Config.Part.emplace();
        Config.Part->Contents.assign(0x4000, 0x00);
        for (std::uint32_t Address = 0; Address < 0x4000; ++Address) {
            Config.Part->Contents[Address] = static_cast<std::uint8_t>(Address * 7 + 3);
        }
        sim::Bench Bench(Config);
        const sim::Board& B = *Bench.BoardAt(0x378);
        Bench.Out(0x378, 0x03); // VCC 5 V alone, VPP 0 V, latch off
        Bench.Wait(5000);
        Bench.Out(0x378, 0x12); // /PGM high, VPP 5 V, /CE and /OE low: read
        Bench.Wait(5000);
        if (C.ClockFirst) {
            Bench.Out(0x37A, 0x06);
            Bench.Out(0x37A, 0x04); // the counter's rising edge
        } else {
            Bench.Out(0x378, 0x1A); // /OE high
            Bench.Wait(5);
            Bench.Out(0x378, 0x12); // /OE low
        }
        Bench.Wait(C.Wait);
        // The byte's two halves, each just after the select changed.
        Bench.Out(0x37A, 0x0C);
        const std::uint8_t Low = Bench.In(0x379);
        Bench.Out(0x37A, 0x04);
        const std::uint8_t High = Bench.In(0x379);
        // The byte as the core's multiplexer table puts it together.
        std::uint8_t Byte = 0;
        if ((Low & 0x10) != 0) Byte |= 0x10;
        if ((Low & 0x20) != 0) Byte |= 0x08;
        if ((Low & 0x40) != 0) Byte |= 0x40;
        if ((Low & 0x80) == 0) Byte |= 0x02;
        if ((High & 0x10) != 0) Byte |= 0x04;
        if ((High & 0x20) != 0) Byte |= 0x20;
        if ((High & 0x40) != 0) Byte |= 0x80;
        if ((High & 0x80) == 0) Byte |= 0x01;
        const std::uint8_t Want = B.Socketed->At(B.Address());
        EXPECT_EQ(Byte == Want, C.Right) << std::hex << int(Byte) << " " << int(Want);
        EXPECT_EQ(B.AlarmCounts[static_cast<std::size_t>(sim::Alarm::EarlySample)],
                  C.Right ? 0U : 1U);
        EXPECT_EQ(B.Alarms, C.Right ? 0U : 1U);
    }
}
