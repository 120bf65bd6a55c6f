#include "tests/support/power.h"

#include "tests/support/safe.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace {

using Fields = std::map<std::string, std::string>;

// The time VPP takes to settle after it leaves 12.5 V, in microseconds.
constexpr std::uint64_t VppSettle = 10000;

// Address lines A0-A13 come from the counter.
constexpr std::uint64_t CounterAddresses = 16384;

// One write of the data register as the rules see it: the fields they use,
// viewed in the log's text or in a line of LogLines (a programming run's log
// has half a million writes: no copy of each).
struct Write {
    std::string_view Base = "?", Vcc = "?", Vpp = "?", Latch = "?", Latched = "?", Oea15 = "?",
                     A14pgm = "?", Cepgm = "?", Alarms = "?", Counter = "?", T = "?", Access = "?",
                     Pulse = "?";

    void Set(std::string_view Key, std::string_view Value, std::string_view PulseLine) {
        if (Key == PulseLine) Pulse = Value;
        if (Key == "base")
            Base = Value;
        else if (Key == "vcc")
            Vcc = Value;
        else if (Key == "vpp")
            Vpp = Value;
        else if (Key == "latch")
            Latch = Value;
        else if (Key == "latched")
            Latched = Value;
        else if (Key == "oea15")
            Oea15 = Value;
        else if (Key == "a14pgm")
            A14pgm = Value;
        else if (Key == "cepgm")
            Cepgm = Value;
        else if (Key == "alarms")
            Alarms = Value;
        else if (Key == "counter")
            Counter = Value;
        else if (Key == "t")
            T = Value;
        else if (Key == "access")
            Access = Value;
    }
};

Write FromFields(const Fields& Line, const std::string& PulseLine) {
    Write Out;
    for (const auto& [Key, Value] : Line) Out.Set(Key, Value, PulseLine);
    return Out;
}

// A "data" line of the log's text (its words after the tag).
Write FromText(std::string_view Line, const std::string& PulseLine) {
    Write Out;
    while (!Line.empty()) {
        const std::size_t Space = Line.find(' ');
        const std::string_view Word = Line.substr(0, Space);
        const std::size_t Equals = Word.find('=');
        if (Equals != std::string_view::npos) {
            Out.Set(Word.substr(0, Equals), Word.substr(Equals + 1), PulseLine);
        }
        if (Space == std::string_view::npos) break;
        Line.remove_prefix(Space + 1);
    }
    return Out;
}

std::uint64_t Number(std::string_view Text) {
    std::uint64_t Value = 0;
    std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Value;
}

// What the rules keep of one board between its writes.
struct BoardState {
    std::optional<Write> Before;
    std::string_view Alarms; // the count at the first write: no alarm after it
    bool Left12 = false;
    std::uint64_t VppLeft12 = 0;
};

void ExpectWrite(const Write& Line, BoardState& Board, const std::string& Context,
                 const std::string& PulseLine) {
    // Where, for a failure's message alone.
    const auto At = [&] {
        return Context + (Context.empty() ? "" : ", ") + "access " + std::string(Line.Access) +
               " t=" + std::string(Line.T);
    };
    const bool Powered = Line.Vcc != "0";
    if (!Board.Before) Board.Alarms = Line.Alarms;
    EXPECT_EQ(Line.Alarms, Board.Alarms) << At() << ": the board raised an alarm";
    if (!Powered) {
        EXPECT_EQ(Line.Vpp, "0") << At() << ": VPP without VCC";
        EXPECT_EQ(std::string(Line.Cepgm) + std::string(Line.Oea15) + std::string(Line.A14pgm),
                  "000")
            << At() << ": a socket line high without VCC";
        EXPECT_TRUE(Line.Latch == "off" || Line.Latched == "00")
            << At() << ": the latch drives " << Line.Latched << " without VCC";
    } else {
        EXPECT_FALSE(Line.Latch == "drives" && Line.Cepgm == "0" && Line.Oea15 == "0")
            << At() << ": the latch drives the data lines while the part's outputs are on";
    }
    if (Board.Before) {
        const Write& B = *Board.Before;
        if (B.Vpp == "12.5" && Line.Vpp != "12.5") {
            Board.Left12 = true;
            Board.VppLeft12 = Number(Line.T);
        }
        if (Line.Vcc != B.Vcc) {
            EXPECT_EQ(Line.Vpp, B.Vpp) << At() << ": VCC and VPP changed in one write";
            EXPECT_NE(B.Vpp, "12.5") << At() << ": VCC changed under VPP at 12.5 V";
            if (Board.Left12) {
                EXPECT_GE(Number(Line.T), Board.VppLeft12 + VppSettle)
                    << At() << ": VCC changed while VPP was still falling from 12.5 V";
            }
            if (!Powered) {
                EXPECT_EQ(Number(Line.Counter) % CounterAddresses, 0U)
                    << At() << ": VCC fell with address lines high";
            }
        }
        if (Line.Vpp == "12.5" && B.Vpp != "12.5") {
            EXPECT_EQ(B.Vpp, "5") << At() << ": VPP to 12.5 V not from 5 V";
            if (!PulseLine.empty()) {
                EXPECT_EQ(std::string(B.Vcc) + "/" + std::string(Line.Vcc), "6/6")
                    << At() << ": VPP to 12.5 V without VCC at 6 V";
                EXPECT_EQ(std::string(B.Pulse) + std::string(Line.Pulse), "11")
                    << At() << ": VPP to 12.5 V with the pulse line (" << PulseLine << ") low";
            }
        }
        EXPECT_FALSE(B.Latch != Line.Latch && B.Oea15 != Line.Oea15)
            << At() << ": the data lines handed over between the latch and the part in one write";
    }
    Board.Before = Line;
}

// The rules over writes in order, per board. The first write that breaks a
// rule is enough: a sweep makes hundreds of runs.
class Rules {
  public:
    Rules(const std::string& Named, const std::string& Pulse)
        : Context(Named), PulseLine(Pulse), Failed(::testing::Test::HasFailure()) {}
    // False once a write broke a rule.
    bool Check(const Write& Line) {
        ExpectWrite(Line, Boards[std::string(Line.Base)], Context, PulseLine);
        return Failed || !::testing::Test::HasFailure();
    }

  private:
    const std::string& Context;
    const std::string& PulseLine;
    bool Failed;
    std::map<std::string, BoardState> Boards;
};

} // namespace

void ExpectPowerOrder(const std::vector<Fields>& Data, const std::string& Context,
                      const std::string& Pulse) {
    ASSERT_FALSE(Data.empty()) << Context << ": no write of the data register";
    Rules Check(Context, Pulse);
    for (const Fields& Line : Data) {
        if (!Check.Check(FromFields(Line, Pulse))) return;
    }
}

void ExpectPowerLog(const std::string& Log, const std::string& Context, const std::string& Pulse) {
    Rules Check(Context, Pulse);
    bool Any = false;
    const std::string_view Text = Log;
    for (std::size_t At = 0; At < Text.size();) {
        std::size_t End = Text.find('\n', At);
        if (End == std::string_view::npos) End = Text.size();
        const std::string_view Line = Text.substr(At, End - At);
        At = End + 1;
        if (!Line.starts_with("data ")) continue;
        Any = true;
        if (!Check.Check(FromText(Line.substr(5), Pulse))) break;
    }
    EXPECT_TRUE(Any) << Context << ": no write of the data register";
    for (const Fields& Alarm : LogLines(Log, "alarm")) {
        ADD_FAILURE() << Context << ": the board raised an alarm at t=" << Alarm.at("t");
    }
    const std::vector<Fields> Ends = LogLines(Log, "end");
    ASSERT_FALSE(Ends.empty()) << Context << ": the log has no end line";
    std::set<std::string> Bases;
    for (const Fields& End : Ends) {
        EXPECT_TRUE(Bases.insert(End.count("base") != 0 ? End.at("base") : "?").second)
            << Context << ": two end lines for one board";
        ExpectSafe(End, Context);
    }
}
