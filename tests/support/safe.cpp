#include "safe.h"

#include "board.h"

#include <gtest/gtest.h>

#include <sstream>

std::map<std::string, std::string> LogFields(const std::string& Log, const std::string& Tag) {
    std::map<std::string, std::string> Fields;
    std::istringstream Lines(Log);
    std::string Line;
    while (std::getline(Lines, Line)) {
        if (Line.rfind(Tag + " ", 0) != 0) continue;
        Fields.clear();
        std::istringstream Words(Line.substr(Tag.size()));
        std::string Word;
        while (Words >> Word) {
            const auto Equals = Word.find('=');
            if (Equals != std::string::npos)
                Fields[Word.substr(0, Equals)] = Word.substr(Equals + 1);
        }
    }
    return Fields;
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
