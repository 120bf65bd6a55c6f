#include "tests/support/safe.h"

#include "sim/bench.h"

#include <gtest/gtest.h>

#include <sstream>

std::vector<std::map<std::string, std::string>> LogLines(const std::string& Log,
                                                         const std::string& Tag) {
    std::vector<std::map<std::string, std::string>> Out;
    std::istringstream Lines(Log);
    std::string Line;
    while (std::getline(Lines, Line)) {
        if (Line.rfind(Tag + " ", 0) != 0) continue;
        std::map<std::string, std::string> Fields;
        std::istringstream Words(Line.substr(Tag.size()));
        std::string Word;
        while (Words >> Word) {
            const auto Equals = Word.find('=');
            Fields[Word.substr(0, Equals)] =
                Equals == std::string::npos ? std::string() : Word.substr(Equals + 1);
        }
        Out.push_back(std::move(Fields));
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
