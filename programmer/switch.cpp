// The VPP switch: the reminder of the position the part needs before the
// first voltage of every operation, what a 5 V read can tell of it, said
// before VPP rises (the switch pass over the first bank), and no VPP while
// its position is unproven.
//
// A read proves the switch where the part's outputs followed the lines as
// the chosen part's position wants: a part whose read is not one byte
// throughout and that passed the switch pass (a part with /OE on its own
// pin drives nothing with the switch down, where the VPP line at its read
// level of 5 V holds its /OE high). An erased part, or one that reads one
// byte everywhere (a stuck data line), shows nothing. The position last
// proven or confirmed by the operator (--switch, the menu's question) is
// remembered from run to run in $XDG_STATE_HOME/dozid/switch (by default
// ~/.local/state/dozid/switch), one word, "up" or "down". Programming
// raises VPP only when that is the position the part needs: otherwise the
// menu asks, and the command line refuses before any VPP.
#include "DOZID/dozid.h"
#include "programmer/device.h"
#include "programmer/eprom_internal.h"
#include "programmer/parts.h"
#include "programmer/socket.h"

#include "platform/console.h"
#include "programmer/progress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace socket27;

namespace eprom {

bool Declined = false;

namespace {

// ---- the position remembered --------------------------------------------------

// The position last proven or confirmed, once the file has been looked at.
std::optional<parts::Switch> Known;
bool Looked = false;
bool WarnedUnwritable = false;

// $XDG_STATE_HOME/dozid, or ~/.local/state/dozid; empty when neither is
// known (a relative XDG_STATE_HOME is ignored, as the base directory rules
// say).
std::string StateDir() {
    const char* State = std::getenv("XDG_STATE_HOME");
    if (State != nullptr && State[0] == '/') return std::string(State) + "/dozid";
    const char* Home = std::getenv("HOME");
    if (Home != nullptr && Home[0] == '/') return std::string(Home) + "/.local/state/dozid";
    return {};
}

// What the file says: nothing when it is missing, unreadable or holds
// anything but one of the two words.
std::optional<parts::Switch> ReadState() {
    const std::string Dir = StateDir();
    if (Dir.empty()) return std::nullopt;
    const int Fd = open((Dir + "/switch").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (Fd < 0) return std::nullopt;
    char Text[16];
    const ssize_t Got = read(Fd, Text, sizeof Text);
    close(Fd);
    if (Got <= 0) return std::nullopt;
    std::string Word(Text, static_cast<std::size_t>(Got));
    if (!Word.empty() && Word.back() == '\n') Word.pop_back();
    if (Word == "up") return parts::Switch::Up;
    if (Word == "down") return parts::Switch::Down;
    return std::nullopt;
}

// The directories up to Dir, each made private (0700) when it is missing.
bool MakeDirs(const std::string& Dir) {
    for (std::size_t Slash = Dir.find('/', 1);; Slash = Dir.find('/', Slash + 1)) {
        const std::string Part = Dir.substr(0, Slash);
        if (mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (Slash == std::string::npos) return true;
    }
}

// The file written whole or not at all: a new file beside it, renamed over
// it. The error's code, or 0.
int WriteState(parts::Switch Position) {
    const std::string Dir = StateDir();
    if (Dir.empty()) return ENOENT;
    if (!MakeDirs(Dir)) return errno;
    std::string Temporary = Dir + "/switch.XXXXXX";
    const int Fd = mkostemp(Temporary.data(), O_CLOEXEC);
    if (Fd < 0) return errno;
    const std::string Word = std::string(parts::SwitchName(Position)) + "\n";
    const bool Written = write(Fd, Word.data(), Word.size()) == static_cast<ssize_t>(Word.size());
    const int Code = errno;
    if (close(Fd) != 0 || !Written) {
        unlink(Temporary.c_str());
        return Written ? EIO : Code;
    }
    if (rename(Temporary.c_str(), (Dir + "/switch").c_str()) != 0) {
        const int Failed = errno;
        unlink(Temporary.c_str());
        return Failed;
    }
    return 0;
}

std::optional<parts::Switch> Remembered() {
    if (!Looked) Known = ReadState();
    Looked = true;
    return Known;
}

// Position is proven or confirmed: remembered for this run, and in the
// file for the next. A file that cannot be written is said once; the
// operation goes on.
void Remember(parts::Switch Position) {
    if (Remembered() == Position) return;
    Known = Position;
    const int Code = WriteState(Position);
    if (Code == 0 || WarnedUnwritable) return;
    WarnedUnwritable = true;
    const std::string Dir = StateDir();
    FormatOut("Warning: cannot remember the VPP switch position in %s: %s\n",
              Dir.empty() ? "a state folder (neither XDG_STATE_HOME nor HOME is set)"
                          : (Dir + "/switch").c_str(),
              std::strerror(Code));
}

// A read that shows the part's outputs: not one byte throughout.
bool ShowsOutputs(const std::vector<std::uint8_t>& ByPlace) {
    return std::adjacent_find(ByPlace.begin(), ByPlace.end(), std::not_equal_to<>()) !=
           ByPlace.end();
}

// The pin number the other position puts VPP on, and what it is on the part.
int OtherPin(const parts::Part& Chosen) {
    return Chosen.VppSwitch == parts::Switch::Up ? 22 : 1;
}
std::string_view OtherUse(const parts::Part& Chosen) {
    return Chosen.VppSwitch == parts::Switch::Up ? Chosen.Pin22 : Chosen.Pin1;
}

} // namespace

// Before the first voltage of an operation: the switch the part needs.
void Remind() {
    // The operator's word counts from the start of the operation.
    if (SwitchGiven) Remember(*SwitchGiven);
    FormatOut("%s\n", parts::SwitchReminder(Row(), parts::ChosenName).c_str());
}

// Whether the part's outputs follow the line the chosen switch position
// does not make /OE: from the last location of a read, one pass over the
// first bank with the outputs off by the row's own /OE (the VPP line at
// 5 V for a part with /OE on VPP, OEEpromA15 high for the others) and the
// other line at its "on" level. With the switch where the row needs it,
// the part's outputs stay off and every byte reads 0xFF; with it the other
// way round, a programmed part drives its data. Only 0 V and 5 V are on the
// pins either way. Leaves the counter at the last location of the first
// bank, the part powered in read mode. False when the counter lost its
// place; Wrong tells what the pass saw.
bool SwitchPass(bool& Wrong) {
    const parts::Part& Chosen = Row();
    parts::Lines Off = Chosen.Read;
    std::uint8_t OffVpp = 0;
    if (Chosen.VppSwitch == parts::Switch::Up) {
        Off.OEEpromA15 = parts::Level::High;
        OffVpp = 0;
    } else {
        Off.OEEpromA15 = parts::Level::Low;
        OffVpp = 5;
    }
    if (!NextBank(Off, 0)) return false;
    VPP(OffVpp);
    Settle(); // the VPP line at its new level before the reads count
    Wrong = false;
    Progress Shown("Checking the switch", PassSize);
    for (std::uint32_t Count = 0;; ++Count) {
        if (ReadData() != 0xFF) Wrong = true;
        if (Count == PassSize - 1) break;
        if (!NextLocation()) return false;
        HoldAccess(2);
        Shown.At(Count + 1);
    }
    VPP(Chosen.Read.Vpp);
    SetLines(Chosen.Read, Bank);
    return true;
}

// The 5 V checks before any VPP: the size warnings, and the switch. A part
// with /OE on its own pin that read anything but 0xFF drove its outputs
// with the VPP line at 5 V, so its switch is as needed; one that read only
// 0xFF may be blank or behind a switch the wrong way, and the switch pass
// tells. False when the switch is the wrong way (said, and the operation
// ends with WrongSwitch) or the counter lost its place (CounterLost done).
bool CheckPart(const std::vector<std::uint8_t>& ByPlace, const std::vector<std::uint8_t>& Part) {
    SizeWarnings(ByPlace, Part);
    const parts::Part& Chosen = Row();
    const bool AllErased =
        std::all_of(ByPlace.begin(), ByPlace.end(), [](std::uint8_t Byte) { return Byte == 0xFF; });
    if (Chosen.VppSwitch == parts::Switch::Up && !AllErased) {
        if (ShowsOutputs(ByPlace)) Remember(parts::Switch::Up);
        return true;
    }
    bool Wrong = false;
    if (!SwitchPass(Wrong)) {
        CounterLost();
        return false;
    }
    if (!Wrong) {
        // The switch pass saw the first bank only: that bank must show the
        // part's outputs.
        const std::vector<std::uint8_t> First(
            ByPlace.begin(), ByPlace.begin() + std::min<std::size_t>(ByPlace.size(), PassSize));
        if (ShowsOutputs(First)) Remember(Chosen.VppSwitch);
        return true;
    }
    PowerDown();
    const std::string Name(parts::ChosenName);
    const char* Other = Chosen.VppSwitch == parts::Switch::Up ? "down" : "up";
    FormatOut("The part's outputs follow the wrong line: the VPP switch is %s where the %s needs "
              "it %s (%s), or the part is not a %s. Nothing more was done\n",
              Other, Name.c_str(), parts::SwitchName(Chosen.VppSwitch),
              parts::SwitchPlace(Chosen.VppSwitch), Name.c_str());
    LastOutcome = DeviceOutcome::WrongSwitch;
    ClearPins();
    return false;
}

SwitchAnswer SwitchReady(const std::vector<std::uint8_t>& ByPlace) {
    const parts::Part& Chosen = Row();
    const parts::Switch Needed = Chosen.VppSwitch;
    const std::optional<parts::Switch> Last = Remembered();
    if (Last == Needed) return SwitchAnswer::Go;
    PowerDown();
    const std::string Name(parts::ChosenName);
    const char* Position = parts::SwitchName(Needed);
    const char* Other = Needed == parts::Switch::Up ? "down" : "up";
    std::string Reason = "the part reads erased, so no read can show the switch";
    if (!ByPlace.empty() && ByPlace[0] != 0xFF && !ShowsOutputs(ByPlace)) {
        char Text[96];
        std::snprintf(Text, sizeof Text,
                      "the part reads %02X at every location, so no read can show the switch",
                      ByPlace[0]);
        Reason = Text;
    }
    const std::string Known = Last ? std::string("it was last known ") + parts::SwitchName(*Last)
                                   : std::string("no position is remembered");
    FormatOut("The %s needs the VPP switch %s (%s); with it %s, 12.5 V would reach pin %d, the "
              "part's %s; %s, and %s\n",
              Name.c_str(), Position, parts::SwitchPlace(Needed), Other, OtherPin(Chosen),
              std::string(OtherUse(Chosen)).c_str(), Reason.c_str(), Known.c_str());
    if (!SwitchAsks) {
        FormatOut("Set the switch %s and give --switch %s to program; nothing more was done, no "
                  "VPP\n",
                  Position, Position);
        LastOutcome = DeviceOutcome::SwitchUnproven;
        ClearPins();
        return SwitchAnswer::Stop;
    }
    // The socket safe while the operator looks at the switch (and may set it).
    ClearPins();
    FormatOut("Is the VPP switch %s (%s)? Y: program; any other key: nothing is done\n", Position,
              parts::SwitchPlace(Needed));
    while (!KeyPressed()) KeyWait();
    const int Key = KeyRead();
    if (Key == 'Y' || Key == 'y') {
        Remember(Needed);
        FormatOut("VPP switch %s confirmed\n", Position);
        return SwitchAnswer::Again;
    }
    FormatOut("Nothing done: no VPP\n");
    LastOutcome = DeviceOutcome::SwitchUnproven;
    Declined = true;
    return SwitchAnswer::Stop;
}

} // namespace eprom
