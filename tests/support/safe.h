// The board's safe state as a test sees it: data register 0x23 (VCC and VPP
// at their 0 V codes, the latch off the data lines, the socket lines low),
// control register 0x04, no alarm of the board, and no weak location in the
// part in its socket (one short of its programming margin). Seen from the end of a whole program
// run (the BOARDSIM_LOG file) or from the simulated port in the test's own process.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace sim {
struct PortSlot;
}

// The fields of every BOARDSIM_LOG line that starts with Tag ("end",
// "data", "mode", "alarm", "accesses"): key=value words by key, a word
// without '=' (a part's mode) as a key with an empty value. The one reader
// of the board's log for every test.
std::vector<std::map<std::string, std::string>> LogLines(const std::string& Log,
                                                         const std::string& Tag);

// One line of a board log with its tag and text, for tests that follow
// lines of several tags in their order (a pulse's "mode" lines and the
// "data" lines within it).
struct LogLine {
    std::string Tag;
    std::string Text;
    std::map<std::string, std::string> Fields;
    // A field's value; "?" when the line has none.
    std::string operator[](const std::string& Name) const;
    bool Has(const std::string& Name) const { return Fields.count(Name) != 0; }
};

// Every line of a log in order, but the control register's (a programming
// run has a million of them). The same reader as LogLines.
std::vector<LogLine> ReadLog(const std::string& Log);

// The lines of one tag.
std::vector<LogLine> Tagged(const std::vector<LogLine>& Lines, const std::string& Tag);

// The fields of the last such line; empty when there is none.
std::map<std::string, std::string> LogFields(const std::string& Log, const std::string& Tag);

// The fields of a log's "end" line show the safe state, with no alarm.
void ExpectSafe(const std::map<std::string, std::string>& End, const std::string& Context = "");

// The registers of a simulated port show the safe state, and its board (when
// one is fitted) never raised an alarm.
void ExpectSafe(const sim::PortSlot& Slot, const std::string& Context = "");
