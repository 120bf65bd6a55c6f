// The VPP switch: the reminder of the position the part needs before the
// first voltage of every operation, what a 5 V read can tell of it, said
// before VPP rises (the switch pass over every bank), and no VPP while its
// position is unproven.
//
// Pin 22 is /OE on every part, and the switch puts the other line on it
// when it stands the other way round. A read proves the switch where the
// part's outputs followed the lines as the chosen part's position wants: a
// part that passed the switch pass and whose read, over the banks that the
// other position would have read with pin 22 high, is not one byte
// throughout (a part that needs the switch up: every bank, pin 22 then at
// the VPP line's read level of 5 V; the 27512s: the banks with A15 high).
// An erased part, or one that reads one byte everywhere (a stuck data
// line), shows nothing.
//
// The position last proven or confirmed by the operator (--switch, the
// menu's question) is remembered from run to run, for each board by the
// base address it answers at: $XDG_STATE_HOME/dozid/switch-378 (by default
// ~/.local/state/dozid/), one word, "up" or "down"; dozid-sim keeps its
// own in dozid-sim/ beside it, so that a simulated board never speaks for
// a real one. The file is looked at again at the start of every operation
// (the menu's too: another run may have changed it). What an operation
// finds is written at once: a reminder that asks for the other position
// than the one remembered forgets it (the operator may move the switch
// now), a read that proves the part's position remembers it, and one that
// finds the part's outputs following the wrong line forgets it.
// Programming raises VPP only when the position remembered is the one the
// part needs: otherwise the menu asks, and the command line refuses before
// any VPP.
#include "DOZID/dozid.h"
#include "programmer/device/device.h"
#include "programmer/device/eprom_internal.h"
#include "programmer/parts/parts.h"
#include "programmer/socket/socket.h"

#include "platform/console.h"
#include "platform/format.h"
#include "programmer/device/progress.h"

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
// The position this operation's reminder found remembered and forgot (the
// part needs the other one), for the messages that follow.
std::optional<parts::Switch> Forgotten;
// The file could not be written or removed: what this process knows is
// kept, and the file is not looked at again.
bool Unwritable = false;
bool WarnedUnwritable = false;
bool WarnedNotRegular = false;

// $XDG_STATE_HOME/dozid (dozid-sim for the simulated bench), or
// ~/.local/state/dozid; empty when neither is known (a relative
// XDG_STATE_HOME is ignored, as the base directory rules say).
std::string StateDir() {
    const char* State = std::getenv("XDG_STATE_HOME");
    if (State != nullptr && State[0] == '/') return std::string(State) + "/" + StateFolder;
    const char* Home = std::getenv("HOME");
    if (Home != nullptr && Home[0] == '/') {
        return std::string(Home) + "/.local/state/" + StateFolder;
    }
    return {};
}

// The file of the board found: switch-378 for the board at 0x378.
std::string StateName() {
    return Formatted("switch-%X", static_cast<unsigned>(BaseAddress));
}

std::string StatePath() {
    const std::string Dir = StateDir();
    return Dir.empty() ? Dir : Dir + "/" + StateName();
}

// A state file that is not a regular file (a FIFO, a device) is never
// opened for reading, which could wait: it is said once, and nothing is
// remembered.
void NotRegular(const std::string& Path) {
    if (WarnedNotRegular) return;
    WarnedNotRegular = true;
    FormatOut("Warning: %s is not a regular file: no VPP switch position is remembered\n",
              Path.c_str());
}

// What the file says: nothing when it is missing, unreadable, not a
// regular file or holds anything but one of the two words.
std::optional<parts::Switch> ReadState() {
    const std::string Path = StatePath();
    if (Path.empty()) return std::nullopt;
    struct stat Status {};
    if (lstat(Path.c_str(), &Status) != 0) return std::nullopt;
    if (!S_ISREG(Status.st_mode)) {
        NotRegular(Path);
        return std::nullopt;
    }
    // O_NONBLOCK: should it have become a FIFO since, the open returns.
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (Fd < 0) return std::nullopt;
    if (fstat(Fd, &Status) != 0 || !S_ISREG(Status.st_mode)) {
        close(Fd);
        NotRegular(Path);
        return std::nullopt;
    }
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
    std::string Temporary = Dir + "/" + StateName() + ".XXXXXX";
    const int Fd = mkostemp(Temporary.data(), O_CLOEXEC);
    if (Fd < 0) return errno;
    const std::string Word = std::string(parts::SwitchName(Position)) + "\n";
    const bool Written = write(Fd, Word.data(), Word.size()) == static_cast<ssize_t>(Word.size());
    const int Code = errno;
    if (close(Fd) != 0 || !Written) {
        unlink(Temporary.c_str());
        return Written ? EIO : Code;
    }
    if (rename(Temporary.c_str(), StatePath().c_str()) != 0) {
        const int Failed = errno;
        unlink(Temporary.c_str());
        return Failed;
    }
    return 0;
}

// The file removed; the error's code, or 0 (a missing file is forgotten).
int RemoveState() {
    const std::string Path = StatePath();
    if (Path.empty()) return 0;
    if (unlink(Path.c_str()) != 0 && errno != ENOENT) return errno;
    return 0;
}

std::optional<parts::Switch> Remembered() {
    if (!Looked) Known = ReadState();
    Looked = true;
    return Known;
}

// A file that cannot be written or removed is said once; the operation
// goes on, with what this process knows.
void Unwritten(int Code) {
    if (Code == 0) return;
    Unwritable = true;
    if (WarnedUnwritable) return;
    WarnedUnwritable = true;
    const std::string Path = StatePath();
    FormatOut("Warning: cannot remember the VPP switch position in %s: %s\n",
              Path.empty() ? "a state folder (neither XDG_STATE_HOME nor HOME is set)"
                           : Path.c_str(),
              std::strerror(Code));
}

// Position is proven or confirmed: remembered for this run, and in the
// file for the next, at once.
void Remember(parts::Switch Position) {
    if (Remembered() == Position) return;
    Known = Position;
    Unwritten(WriteState(Position));
}

// What was remembered may be stale: forgotten, in the file too, at once.
void Forget() {
    if (!Remembered()) return;
    Known.reset();
    Unwritten(RemoveState());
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

const char* OtherName(parts::Switch Position) {
    return Position == parts::Switch::Up ? "down" : "up";
}

// Whether a read of bank Index, with the switch the other way round, has
// the part's outputs off: pin 22, /OE on every part, then carries the
// other line at its read level (the VPP line for a part that needs the
// switch up, OEEpromA15 for one that needs it down).
bool OffTheOtherWay(std::uint32_t Index) {
    const parts::Part& Chosen = Row();
    if (Chosen.VppSwitch == parts::Switch::Up) return Chosen.Read.Vpp != 0;
    return LevelHigh(Chosen.Read.OEEpromA15, Index);
}

// The operation's read proves the part's position: it shows the part's
// outputs in the banks that the other position would have read with them
// off.
bool Proves(const std::vector<std::uint8_t>& ByPlace) {
    std::vector<std::uint8_t> Seen;
    for (std::uint32_t Index = 0; Index < Row().Banks(); ++Index) {
        if (!OffTheOtherWay(Index)) continue;
        const auto First = ByPlace.begin() + static_cast<std::ptrdiff_t>(Index * PassSize);
        Seen.insert(Seen.end(), First, First + PassSize);
    }
    return ShowsOutputs(Seen);
}

} // namespace

// Before the first voltage of an operation: the switch the part needs. The
// file is looked at again (another run may have changed it); a position
// remembered that is not the one the part needs is forgotten, since the
// reminder asks the operator to move the switch.
void Remind() {
    if (!Unwritable) Looked = false;
    Forgotten.reset();
    // The operator's word counts from the start of the operation.
    if (Settings.SwitchGiven) Remember(*Settings.SwitchGiven);
    FormatOut("%s\n", parts::SwitchReminder(Row(), parts::ChosenName).c_str());
    const std::optional<parts::Switch> Last = Remembered();
    const parts::Switch Needed = Row().VppSwitch;
    if (!Last || *Last == Needed) return;
    Forgotten = Last;
    Forget();
    FormatOut("The VPP switch was last known %s: forgotten, as the %s needs it %s\n",
              parts::SwitchName(*Last), std::string(parts::ChosenName).c_str(),
              parts::SwitchName(Needed));
}

// Whether the part's outputs follow the line the chosen switch position
// does not make /OE: from the last location of a read, one pass over every
// bank with the outputs off by the row's own /OE (the VPP line at 5 V for a
// part with /OE on VPP, OEEpromA15 high for the others) and the other line
// at its "on" level. With the switch where the row needs it, the part's
// outputs stay off and every byte reads 0xFF; with it the other way round,
// a programmed part drives its data (a 27512 then shows its banks with A15
// high, the other line on its pin 1). Only 0 V and 5 V are on the pins
// either way. Leaves the counter at the last location of the last bank, the
// part powered in read mode. False when the counter lost its place; Wrong
// tells what the pass saw.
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
    const std::uint32_t Total = Places();
    Progress Shown("Checking the switch", Total);
    for (std::uint32_t Place = 0;; ++Place) {
        if (ReadData() != 0xFF) Wrong = true;
        if (Place == Total - 1) break;
        if ((Place + 1) % PassSize == 0) {
            if (!NextBank(Off, (Place + 1) / PassSize)) return false;
            // The bank's address lines changed with the last write.
            HoldAccess(1);
        } else {
            if (!NextLocation()) return false;
            HoldAccess(2);
        }
        Shown.At(Place + 1);
    }
    VPP(Chosen.Read.Vpp);
    SetLines(Chosen.Read, Bank);
    return true;
}

// The 5 V checks before any VPP: the size warnings, and the switch. A part
// whose every bank the other position reads with /OE high, and that read
// anything but one byte throughout, drove its outputs as its position
// wants: proven. Otherwise the switch pass tells whether the part's outputs
// follow the wrong line, and a read that shows them in the banks the other
// position keeps off proves the position. False when the switch is the
// wrong way (said, what was remembered forgotten, and the operation ends
// with WrongSwitch) or the counter lost its place (CounterLost done).
bool CheckPart(const std::vector<std::uint8_t>& ByPlace, const std::vector<std::uint8_t>& Part) {
    SizeWarnings(ByPlace, Part);
    const parts::Part& Chosen = Row();
    const bool AllErased =
        std::all_of(ByPlace.begin(), ByPlace.end(), [](std::uint8_t Byte) { return Byte == 0xFF; });
    bool EveryBankOff = true;
    for (std::uint32_t Index = 0; Index < Chosen.Banks(); ++Index) {
        EveryBankOff = EveryBankOff && OffTheOtherWay(Index);
    }
    if (EveryBankOff && !AllErased) {
        if (ShowsOutputs(ByPlace)) Remember(Chosen.VppSwitch);
        return true;
    }
    bool Wrong = false;
    if (!SwitchPass(Wrong)) {
        CounterLost();
        return false;
    }
    if (!Wrong) {
        if (Proves(ByPlace)) Remember(Chosen.VppSwitch);
        return true;
    }
    PowerDown();
    const std::optional<parts::Switch> Last = Remembered();
    Forget();
    const std::string Name(parts::ChosenName);
    FormatOut("The part's outputs follow the wrong line: the VPP switch is %s where the %s needs "
              "it %s (%s), or the part is not a %s. Nothing more was done\n",
              OtherName(Chosen.VppSwitch), Name.c_str(), parts::SwitchName(Chosen.VppSwitch),
              parts::SwitchPlace(Chosen.VppSwitch), Name.c_str());
    if (Last) {
        FormatOut("The VPP switch was last known %s: forgotten\n", parts::SwitchName(*Last));
    }
    LastOutcome = DeviceOutcome::WrongSwitch;
    ClearPins();
    return false;
}

SwitchAnswer SwitchReady(const std::vector<std::uint8_t>& ByPlace) {
    const parts::Part& Chosen = Row();
    const parts::Switch Needed = Chosen.VppSwitch;
    if (Remembered() == Needed) return SwitchAnswer::Go;
    // What was remembered before this operation's reminder forgot it.
    const std::optional<parts::Switch> Last = Forgotten ? Forgotten : Remembered();
    PowerDown();
    const std::string Name(parts::ChosenName);
    const char* Position = parts::SwitchName(Needed);
    const char* Other = OtherName(Needed);
    std::string Reason = "the part reads erased, so no read can show the switch";
    if (!ByPlace.empty() && ByPlace[0] != 0xFF && !ShowsOutputs(ByPlace)) {
        Reason = Formatted("the part reads %02X at every location, so no read can show the switch",
                           ByPlace[0]);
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
