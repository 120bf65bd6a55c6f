#include "tests/support/safe.h"

#include "sim/bench.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A line's words after its tag, by key.
std::map<std::string, std::string> Fields(const std::string& Words) {
    std::map<std::string, std::string> Out;
    std::istringstream Read(Words);
    std::string Word;
    while (Read >> Word) {
        const auto Equals = Word.find('=');
        Out[Word.substr(0, Equals)] =
            Equals == std::string::npos ? std::string() : Word.substr(Equals + 1);
    }
    return Out;
}

} // namespace

std::vector<std::map<std::string, std::string>> LogLines(const std::string& Log,
                                                         const std::string& Tag) {
    std::vector<std::map<std::string, std::string>> Out;
    const std::string Start = Tag + " ";
    // Only the lines of the tag are copied: a programming run's log holds a
    // million lines of the control register.
    for (std::size_t At = 0; At < Log.size();) {
        std::size_t End = Log.find('\n', At);
        if (End == std::string::npos) End = Log.size();
        if (Log.compare(At, Start.size(), Start) == 0) {
            Out.push_back(Fields(Log.substr(At + Tag.size(), End - At - Tag.size())));
        }
        At = End + 1;
    }
    return Out;
}

std::string LogLine::operator[](const std::string& Name) const {
    const auto Found = Fields.find(Name);
    return Found == Fields.end() ? "?" : Found->second;
}

std::vector<LogLine> ReadLog(const std::string& Log) {
    std::vector<LogLine> Out;
    std::istringstream Lines(Log);
    std::string Line;
    while (std::getline(Lines, Line)) {
        if (Line.rfind("control ", 0) == 0) continue;
        const auto Space = Line.find(' ');
        LogLine Read;
        Read.Tag = Line.substr(0, Space);
        Read.Fields = Fields(Space == std::string::npos ? "" : Line.substr(Space));
        Read.Text = std::move(Line);
        Out.push_back(std::move(Read));
    }
    return Out;
}

std::vector<LogLine> Tagged(const std::vector<LogLine>& Lines, const std::string& Tag) {
    std::vector<LogLine> Out;
    for (const LogLine& Line : Lines) {
        if (Line.Tag == Tag) Out.push_back(Line);
    }
    return Out;
}

std::map<std::string, std::string> LogFields(const std::string& Log, const std::string& Tag) {
    auto All = LogLines(Log, Tag);
    if (All.empty()) return {};
    return std::move(All.back());
}

void ExpectSafe(const std::map<std::string, std::string>& End, const std::string& Context) {
    const auto Field = [&End](const char* Name) {
        const auto Found = End.find(Name);
        return Found == End.end() ? std::string("(none)") : Found->second;
    };
    EXPECT_EQ(Field("data"), "23") << Context;
    EXPECT_EQ(Field("control"), "04") << Context;
    EXPECT_EQ(Field("alarms"), "0") << Context;
    // A part in the socket: no location short of its margin.
    if (End.count("weak") != 0) {
        EXPECT_EQ(Field("weak"), "0") << Context << ", weak at " << Field("weakat");
    }
}

void ExpectSafe(const sim::PortSlot& Slot, const std::string& Context) {
    EXPECT_EQ(Slot.DataRegister, 0x23) << Context;
    EXPECT_EQ(Slot.ControlRegister, 0x04) << Context;
    if (Slot.Fitted) {
        EXPECT_EQ(Slot.Fitted->Alarms, 0U) << Context;
        if (Slot.Fitted->Socketed) {
            EXPECT_EQ(Slot.Fitted->Socketed->WeakLocations().size(), 0U) << Context;
        }
    }
}
