// dozid's parts table on its own: every row whole and consistent with the
// board, the names a user may type, the list, and the simulator's own table
// of parts held against it (the two are written apart, so that a wrong pin
// or level in one shows up here instead of agreeing with itself).
#include "programmer/parts/parts.h"
#include "sim/models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace {

using parts::Level;
using parts::Part;

std::string Upper(std::string_view Name) {
    std::string Out(Name);
    for (char& C : Out) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return Out;
}

TEST(Parts, TheDefaultIsThe27C128AsTheBoardAlwaysDroveIt) {
    const Part& Row = parts::Default();
    EXPECT_EQ(&Row, &parts::Current());
    EXPECT_EQ(Row.Name(), "27C128");
    EXPECT_EQ(Row.Size, 16384U);
    EXPECT_EQ(Row.VppSwitch, parts::Switch::Up);
    // Read: VCC and VPP at 5 V, /CE and /OE low, /PGM high.
    EXPECT_EQ(Row.Read, (parts::Lines{Level::Low, Level::Low, Level::High, 5, 5}));
    // Program: VCC 6 V, VPP 12.5 V, /OE high; the pulse on /PGM; verify
    // with /OE low.
    EXPECT_EQ(Row.Program, (parts::Lines{Level::Low, Level::High, Level::High, 6, 12}));
    EXPECT_EQ(Row.Verify, (parts::Lines{Level::Low, Level::Low, Level::High, 6, 12}));
    EXPECT_EQ(Row.Pulse, parts::Strobe::A14PGM);
    EXPECT_TRUE(Row.FastProgram);
    EXPECT_EQ(Row.UnitMicros, 1000U);
    EXPECT_EQ(parts::MenuTitle(Row), "27C128 Fast. Make sure VPP switch in up posistion");
}

TEST(Parts, EveryRowIsWholeAndAgreesWithItself) {
    std::set<std::string> Names;
    for (const Part& Row : parts::Table()) {
        SCOPED_TRACE(std::string(Row.Name()));
        for (const std::string_view Name : Row.Names) {
            if (Name.empty()) continue;
            EXPECT_TRUE(Names.insert(Upper(Name)).second) << "a name in two rows: " << Name;
            EXPECT_EQ(parts::Find(Name), &Row);
        }
        EXPECT_TRUE(Row.Size == 8192 || Row.Size == 16384 || Row.Size == 32768 ||
                    Row.Size == 65536);
        EXPECT_GE(Row.Banks() * 16384, Row.Size);
        // The switch puts VPP where the part has it.
        EXPECT_EQ(Row.VppSwitch == parts::Switch::Up, Row.Pin1 == "VPP");
        EXPECT_EQ(Row.VppSwitch == parts::Switch::Down, Row.Pin22 == "/OE-VPP");
        EXPECT_EQ(Row.Pin26 == "NC", Row.Size == 8192);
        // Address lines only where the part has them, held the same in every mode.
        const bool HasA14 = Row.Size > 16384;
        const bool HasA15 = Row.Size > 32768;
        for (const parts::Lines& L : {Row.Read, Row.Program, Row.Verify}) {
            EXPECT_EQ(L.A14PGM == Level::A14, HasA14);
            EXPECT_EQ(L.OEEpromA15 == Level::A15, HasA15);
            EXPECT_NE(L.CEPGM, Level::A14);
            EXPECT_NE(L.CEPGM, Level::A15);
        }
        EXPECT_EQ(Row.Pin27 == "A14", HasA14);
        EXPECT_EQ(Row.Pin1 == "A15", HasA15);
        EXPECT_EQ(Row.Read.Vcc, 5);
        EXPECT_EQ(Row.Read.Vpp, Row.VppSwitch == parts::Switch::Up ? 5 : 0);
        EXPECT_FALSE(Row.Datasheet.empty());
        EXPECT_EQ(Row.Confirmed, "simulated only");
        if (Row.Board == parts::Can::ReadOnly) {
            EXPECT_FALSE(Row.Why.empty());
            EXPECT_FALSE(Row.Limit.empty());
            continue;
        }
        // What the board programs: the pulse line idles high at the program
        // levels; verify is the program levels with /OE low; VPP at 12.5 V
        // only on pin 1.
        EXPECT_EQ(Row.VppSwitch, parts::Switch::Up);
        const Level Idle =
            Row.Pulse == parts::Strobe::CEPGM ? Row.Program.CEPGM : Row.Program.A14PGM;
        EXPECT_EQ(Idle, Level::High);
        EXPECT_EQ(Row.Program.OEEpromA15, Level::High);
        parts::Lines Verify = Row.Program;
        Verify.OEEpromA15 = Level::Low;
        EXPECT_EQ(Row.Verify, Verify);
        EXPECT_EQ(Row.Program.Vcc, 6);
        EXPECT_EQ(Row.Program.Vpp, 12);
        // The board's 6 V and 12.5 V lie within the datasheet's tolerance.
        EXPECT_LE(Row.ProgramVcc.Low(), parts::BoardProgramVcc);
        EXPECT_GE(Row.ProgramVcc.High(), parts::BoardProgramVcc);
        EXPECT_LE(Row.ProgramVpp.Low(), parts::BoardProgramVpp);
        EXPECT_GE(Row.ProgramVpp.High(), parts::BoardProgramVpp);
        EXPECT_GE(Row.MostUnits, 1);
        if (Row.FastProgram) {
            EXPECT_EQ(Row.MostUnits, 12);
            EXPECT_EQ(Row.FinalFactor, 4);
        }
    }
}

// A part whose levels the board cannot give is refused, and says which.
TEST(Parts, RefusalsNameTheirReason) {
    for (const Part& Row : parts::Table()) {
        SCOPED_TRACE(std::string(Row.Name()));
        const bool BeyondBoard = Row.ProgramVpp.Low() > parts::BoardProgramVpp ||
                                 Row.ProgramVpp.High() < parts::BoardProgramVpp ||
                                 Row.ProgramVcc.Low() > parts::BoardProgramVcc ||
                                 Row.ProgramVcc.High() < parts::BoardProgramVcc;
        if (BeyondBoard) {
            EXPECT_EQ(Row.Board, parts::Can::ReadOnly);
            EXPECT_NE(Row.Why.find(" V"), std::string_view::npos) << Row.Why;
        }
        if (Row.VppSwitch == parts::Switch::Down) {
            EXPECT_EQ(Row.Board, parts::Can::ReadOnly);
        }
    }
    EXPECT_EQ(parts::Find("2764")->Board, parts::Can::ReadOnly);
    EXPECT_EQ(parts::Find("27C512A")->Limit, "VPP 13 V");
    EXPECT_NE(parts::Find("27512")->Why.find("/OE"), std::string_view::npos);
    // The 13 V parts are refused by name, with both sets of figures.
    for (const char* Name : {"AT27C256R", "MCHP27C256", "MCHP27C128", "MCHP27C64", "TMS27C256",
                             "TMS27C128", "27C512A"}) {
        const Part* Row = parts::Find(Name);
        ASSERT_NE(Row, nullptr) << Name;
        EXPECT_EQ(Row->Board, parts::Can::ReadOnly) << Name;
        for (const char* Figure : {"13 V", "6.5 V", "12.5 V", "6 V"}) {
            EXPECT_NE(Row->Why.find(Figure), std::string_view::npos) << Name << ": " << Row->Why;
        }
    }
    // Only the programmable 12.75 V parts program at the bottom of their
    // levels (a tolerance that holds 12.5 V and 6 V), and are warned of it
    // with both sets of figures; no 13 V part is.
    for (const Part& Row : parts::Table()) {
        const bool Bottom =
            Row.Board == parts::Can::Program && Row.ProgramVpp.Low() == parts::BoardProgramVpp;
        EXPECT_EQ(!parts::LevelWarning(Row).empty(), Bottom) << Row.Name();
        if (Bottom) {
            EXPECT_TRUE(Row.BoardLevelsFit()) << Row.Name();
        }
    }
    for (const char* Name : {"27C256", "AM27C128", "AM27C64"}) {
        const std::string Warning = parts::LevelWarning(*parts::Find(Name));
        for (const char* Figure : {"12.75 V", "6.25 V", "12.5 V", "6 V"}) {
            EXPECT_NE(Warning.find(Figure), std::string::npos) << Figure << " in " << Warning;
        }
    }
}

// No pulse of a row's algorithm is longer than its datasheet's longest:
// the unit pulse with the 5% a host may add, and the final pulse at its cap.
// The 100 us parts' tPW is at most 105 us, and they have no final pulse.
TEST(Parts, NoPulseBeyondTheDatasheetsLongest) {
    for (const Part& Row : parts::Table()) {
        SCOPED_TRACE(std::string(Row.Name()));
        EXPECT_LE(Row.UnitMicros * 105 / 100, Row.LongestPulse);
        EXPECT_LE(Row.LongestFinal(), Row.LongestPulse);
        if (Row.UnitMicros == 100) {
            EXPECT_EQ(Row.LongestPulse, 105U);
            EXPECT_EQ(Row.FinalFactor, 0);
        }
        EXPECT_FALSE(Row.Datasheet.empty());
    }
}

TEST(Parts, NamesAreCaseInsensitiveAndUnknownOnesHaveNearNames) {
    EXPECT_EQ(parts::Find("27c128"), &parts::Default());
    EXPECT_EQ(parts::Find("m27128a"), &parts::Default());
    EXPECT_EQ(parts::Find("27c64"), parts::Find("2764A"));
    EXPECT_NE(parts::Find("2764"), parts::Find("2764A"));
    EXPECT_EQ(parts::Find("2716"), nullptr);
    EXPECT_EQ(parts::Find(""), nullptr);
    const auto Near = parts::NearNames("27C129");
    ASSERT_FALSE(Near.empty());
    EXPECT_TRUE(Near.front().starts_with("27C128 (Intel, SGS-Thomson/ST: 1 ms pulses")) << Near[0];
    EXPECT_TRUE(parts::NearNames("flash").empty());
}

TEST(Parts, TheListShowsEveryRow) {
    const std::string List = parts::List();
    for (const Part& Row : parts::Table()) {
        const auto At = List.find(std::string("\n").append(Row.Name()));
        ASSERT_NE(At, std::string::npos) << Row.Name();
        const std::string Line = List.substr(At + 1, List.find('\n', At + 1) - At - 1);
        EXPECT_NE(Line.find(std::to_string(Row.Size / 1024).append(" KiB")), std::string::npos)
            << Line;
        EXPECT_NE(Line.find(parts::SwitchName(Row.VppSwitch)), std::string::npos) << Line;
        EXPECT_NE(Line.find("simulated only"), std::string::npos) << Line;
        EXPECT_NE(Line.find(Row.Board == parts::Can::Program ? "program" : "read only"),
                  std::string::npos)
            << Line;
    }
}

// The simulator's parts against dozid's: the same size, pins, switch and
// pulse line, and a part dozid programs takes the board's levels.
TEST(Parts, TheSimulatorModelsEveryRowAlike) {
    for (const Part& Row : parts::Table()) {
        SCOPED_TRACE(std::string(Row.Name()));
        for (const std::string_view Name : Row.Names) {
            if (Name.empty() || Name.starts_with("M2") || Name.starts_with("ST")) continue;
            const sim::PartModel* Model = sim::FindModel(Name);
            ASSERT_NE(Model, nullptr) << Name;
            EXPECT_EQ(Model->Size, Row.Size);
            EXPECT_EQ(Model->Pin1 == sim::PinUse::Vpp, Row.Pin1 == "VPP");
            EXPECT_EQ(Model->Pin1 == sim::PinUse::Address, Row.Pin1 == "A15");
            EXPECT_EQ(Model->Pin22 == sim::PinUse::OutputEnableVpp, Row.Pin22 == "/OE-VPP");
            EXPECT_EQ(Model->Pin26 == sim::PinUse::NotConnected, Row.Pin26 == "NC");
            EXPECT_EQ(Model->Pin27 == sim::PinUse::Program, Row.Pin27 == "/PGM");
            EXPECT_EQ(Model->PulseOnChipEnable, Row.Pulse == parts::Strobe::CEPGM);
            EXPECT_EQ(Model->UnitNeed, Row.UnitMicros);
            // The same datasheet: its tolerance, its longest pulse, its tACC.
            EXPECT_EQ(Model->VppLow, Row.ProgramVpp.Low());
            EXPECT_EQ(Model->VppHigh, Row.ProgramVpp.High());
            EXPECT_EQ(Model->VccLow, Row.ProgramVcc.Low());
            EXPECT_EQ(Model->VccHigh, Row.ProgramVcc.High());
            EXPECT_EQ(Model->LongestPulse, Row.LongestPulse);
            EXPECT_EQ(Model->AccessNanos, Row.AccessNanos);
            if (Row.Board != parts::Can::Program) continue;
            EXPECT_LE(Model->VppLow, parts::BoardProgramVpp);
            EXPECT_GE(Model->VppHigh, parts::BoardProgramVpp);
            EXPECT_LE(Model->VccLow, parts::BoardProgramVcc);
            EXPECT_GE(Model->VccHigh, parts::BoardProgramVcc);
        }
    }
}

} // namespace
