// The order in which the board's supplies and socket lines may rise and
// fall, held against the data register's writes of a board log: the one
// copy of these rules for every test that looks at a run's power.
//
// Over every write, per board (the log's "base"):
//  - with VCC at 0 V: VPP at 0 V, every socket line low (/CE-/PGM, /OE-A15,
//    A14-/PGM) and no data line driven high (the latch off the data lines,
//    or driving the 0 that the safe state loads into it);
//  - with VCC on: never the latch driving the data lines while /CE and /OE
//    are both low;
//  - no alarm of the board (the count never changes from the first write's;
//    ExpectPowerLog holds a whole run to none at all);
//  - VCC and VPP never changed by one write; VCC never changed while VPP is
//    at 12.5 V, nor within 10 ms after VPP left it; VCC to 0 V only with
//    every counter address line low;
//  - VPP to 12.5 V only from 5 V; and in a programming run, only with VCC
//    at 6 V and the program pulse line (Pulse: the log's name for it) high
//    before and after. The bench mode (rigcheck --probe) passes no Pulse:
//    it programs nothing, and gives 12.5 V only to a socket the operator
//    has said is empty, with whatever VCC and lines they set;
//  - the latch and the part never hand the data lines over in one write.
#pragma once

#include <map>
#include <string>
#include <vector>

// The rules over the data register's writes of a log ("data" lines, in
// order; a slice of a log is fine). Context names the run in failures.
void ExpectPowerOrder(const std::vector<std::map<std::string, std::string>>& Data,
                      const std::string& Context = "", const std::string& Pulse = "a14pgm");

// A whole run's log: its data register's writes by those rules, no alarm
// line, and one end line per board, in the safe state.
void ExpectPowerLog(const std::string& Log, const std::string& Context = "",
                    const std::string& Pulse = "a14pgm");
