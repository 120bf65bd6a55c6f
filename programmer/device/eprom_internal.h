// The internals dozid's device code shares between its files: eprom.cpp
// (the hooks of blank check, read, verify and the data lines' direction),
// program.cpp (programming), passes.cpp (read passes), power.cpp (the
// supplies), switch.cpp (the VPP switch), diagnose.cpp (what a read points
// at), sixvolt.cpp (the check at VCC 6 V) and progress.h (the progress
// line).
#pragma once

#include "programmer/device/device.h"
#include "programmer/parts/parts.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace eprom {

// The chosen part's row.
inline const parts::Part& Row() {
    return parts::Current();
}

// The 16K bank of the part the counter is in (passes.cpp).
extern std::uint32_t Bank;

// Places of a whole read over the part: its banks of 16K counts.
std::uint32_t Places();

// A count and its words, singular for 1: "1 byte is", "2 bytes are".
std::string Counted(std::uint32_t Count, const char* One, const char* More);

// The buffer byte for the part's address Address (0xFF beyond the buffer).
std::uint8_t Wanted(std::uint32_t Address);

// power.cpp: whether VCC is on, whether the latch drives the data lines;
// the supplies settle; the warning of a shared port; up into read mode at
// bank 0; down towards the safe state (VPP at its read level, the latch off).
bool Powered();
bool LatchDriving();
void Settle();
void SharedWarning();
void PowerUpRead();
void PowerDown();

// passes.cpp: the part's access time held. Between a change of the part's
// address, /CE or /OE and the first sample of the data lines its tACC and
// the multiplexer's delay pass: the Between port accesses that stand there
// take it when the port is slow enough (as the read passes measure it),
// and a wait covers the rest when it is not; the microseconds waited.
// StartMeasure forgets the port's measured speed (a new operation).
std::uint32_t HoldAccess(std::uint32_t Between);
void StartMeasure();

// passes.cpp: the counter to the next location of a pass (false when the
// overflow line changed) or to the first of bank To (false when it did not).
bool NextLocation();
bool NextBank(const parts::Lines& Levels, std::uint32_t To);

// Locations whose passes disagree, by the part's address.
struct Instability {
    std::uint32_t Locations = 0;
    std::uint8_t Bits = 0; // data bits that changed between passes
    struct Sample {
        std::uint16_t Address;
        std::vector<std::uint8_t> Passes;
    };
    std::vector<Sample> First; // the lowest few addresses
};
inline constexpr std::size_t UnstableShown = 4;

// passes.cpp: reads (by place, LinesAt), their agreement and their report.
bool ReadLocations(std::vector<std::uint8_t>& ByPlace, const char* What);
bool ReadPass(std::vector<std::uint8_t>& ByPlace, const char* What);
std::vector<std::uint8_t> ByAddress(const std::vector<std::uint8_t>& ByPlace);
bool ReadAgreed(std::vector<std::uint8_t>& First, const char* What, int Passes, Instability& Found);
std::string LineNames(std::uint8_t Bits);
void ReportUnstable(const Instability& Found);
// The counter lost its place: said, the socket made safe, the outcome set.
void CounterLost();
// A read over the part, then its checks: false when the operation ends
// here (its outcome set). On true the part is powered in read mode.
bool ReadAndCheck(std::vector<std::uint8_t>& ByPlace, std::vector<std::uint8_t>& Part,
                  const char* What, int Passes, Instability& Unstable);

// switch.cpp: the reminder of the switch; the switch pass; the 5 V checks
// of a read before any VPP.
void Remind();
bool SwitchPass(bool& Wrong);
bool CheckPart(const std::vector<std::uint8_t>& ByPlace, const std::vector<std::uint8_t>& Part);
// Before the first VPP rise of programming, from the read before it: Go
// when the switch is known to be where the part needs it (proven by a read
// or confirmed, now or in an earlier run); otherwise the socket is made
// safe and the command line stops (Stop, the outcome set), while the menu
// asks: Again once the operator has said the switch is there (the
// operation starts over: the part may have been changed meanwhile), Stop
// on any other key (and Declined is set).
enum class SwitchAnswer : std::uint8_t { Go, Again, Stop };
SwitchAnswer SwitchReady(const std::vector<std::uint8_t>& ByPlace);
// Set when the operator declined programming at the switch question: the
// verify the menu runs after programming then does nothing (it takes the
// flag back).
extern bool Declined;

// program.cpp: what programming Image into the part takes, from the part's
// read at VCC 5 V (by address) and the image alone, before any voltage; no
// port access. Image holds the byte wanted at each address, FF beyond its
// end. Programming only clears bits: a 1 the image wants where the part
// holds a 0 cannot be made, and that is all the 5 V read decides; which
// locations need pulses, the program verify at VCC 6 V decides at each
// location's turn (a location may read right at 5 V and not yet at 6 V).
struct ProgramPlan {
    std::uint32_t NotErased = 0;      // locations that want a 1 the part holds at 0
    std::uint32_t FirstNotErased = 0; // the lowest of them (0 when there is none)
    std::uint32_t ToProgram = 0;      // locations the image wants other than FF
    std::uint32_t Differ = 0;         // locations where the part and the image differ
    std::uint32_t Beyond = 0;         // bytes of the image beyond the part, not FF
    int Constant = -1;                // ConstantByte of the read
    bool operator==(const ProgramPlan&) const = default;
};
ProgramPlan PlanProgramming(const std::vector<std::uint8_t>& Part,
                            std::span<const std::uint8_t> Image);
// program.cpp: whether the programming just done cut a final pulse short
// or ran a pulse over the part's longest (once: the verify that follows
// takes it); the locations it did so at, named.
bool TakeShortMarginsDue();
void ReportShortMargins();
// Once, for the verify that follows: the programming just done failed its
// check at VCC 6 V; it was refused, and nothing was programmed.
bool TakeSixVoltFailed();
bool TakeNothingProgrammed();
// sixvolt.cpp: the whole part read at VCC 6 V (VPP at its read level) and
// compared with the buffer, from the counter at the last location of a
// pass; true when it holds the buffer, the part left powered at VCC 6 V.
// On false the failure is said (status 8) and the socket is safe.
bool SixVoltCheck();

// diagnose.cpp: what a read points at.
const char* OrderName(AddressOrder Order);
void SizeWarnings(const std::vector<std::uint8_t>& ByPlace, const std::vector<std::uint8_t>& Part);
// The byte other than FF that a read found at every location of the part,
// or -1 when it found more than one byte, or FF.
int ConstantByte(const std::vector<std::uint8_t>& Part);
// A part that read Byte (not FF) at every location is not taken as holding
// any image: an empty socket or a stuck data line reads so. Said as the
// hardware check says its fault (status 3), the socket made safe; the
// part is powered down first. Programming tells which operation it ends.
void RefuseConstant(std::uint8_t Byte, bool Programming);
// What the image is called in a difference listing: "file" on the command
// line, "buffer" in the menu; and " (file address XXXX)" for a part's
// address under --offset (empty otherwise).
std::string ImageName();
std::string FileAddress(std::uint32_t Address);
// The differences of a failed verify: how many (Where says at which
// level, "" at 5 V), then the first eight as address, buffer, part (the
// file's address beside the part's under --offset).
void ListDifferences(const std::vector<std::uint8_t>& Part, const char* Where);
void Diagnose(const std::vector<std::uint8_t>& Part);
void DiagnoseOrder(const std::vector<std::uint8_t>& ByPlace);

} // namespace eprom
