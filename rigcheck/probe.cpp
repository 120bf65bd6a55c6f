// rigcheck's bench mode: one key, one change of the board, held until the
// next key, with what each socket pin should measure meanwhile.
//
// The power order holds whatever the keys: VPP rises only with VCC on and
// only from its read level (5 V) to 12.5 V; VCC never changes while VPP is
// at 12.5 V (the key takes VPP to 5 V first and waits for it to settle);
// before VCC falls to 0 V everything that would feed an unpowered socket
// comes down in the order of the safe state (VPP, the latch, the socket
// lines, the address lines). No socket line goes high, no latch drives the
// data lines and no counter clock is given while VCC is at 0 V, and /CE and
// /OE are never both low while the latch drives the data lines (a part would
// drive against it). A key that would break one of these is refused with
// the reason.
#include "rigcheck/probe.h"
#include "rigcheck/probe_internal.h"

#include "DOZID/dozid.h"
#include "DOZID/socket.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/portio.h"
#include "platform/process.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace probe {

std::uint32_t Clocks = 0;
bool CounterKnown = true;
std::optional<std::uint8_t> Loaded;
std::optional<std::uint8_t> ReadByte;
std::vector<std::string> Said;
std::vector<std::string> Rows;

namespace {

using socket27::DataPin;
using socket27::PassSize;
using socket27::VccNow;
using socket27::VccPin;
using socket27::VppNow;
using socket27::VppPin;

// The time the keys wait for the board's supplies to settle after a change
// of VCC or a change of VPP to or from 12.5 V: dozid's default.
constexpr std::uint32_t ProbeSettle = socket27::DefaultSettle;

// Where each data bit comes back: the multiplexer's half (select low or
// high) and the port's status pin. Status pin 11 is inverted by the port.
struct ReadBackPath {
    bool SelectHigh;
    std::uint8_t PortPin;
};
constexpr std::array<ReadBackPath, 8> ReadBack = {{
    {true, 11},  // D0
    {false, 11}, // D1
    {true, 13},  // D2
    {false, 12}, // D3
    {false, 13}, // D4
    {true, 12},  // D5
    {false, 10}, // D6
    {true, 10},  // D7
}};

void Say(const std::string& Line) {
    Said.push_back(Line);
}

// A part in the socket would drive the data lines: VCC on, /CE and /OE low.
bool PartOutputsOn(std::uint8_t Data) {
    return (Data & DatVcc0) == 0 &&
           (Data & (socket27::ChipLine.Mask | socket27::OutputLine.Mask)) == 0;
}

void Settle(const char* What) {
    PortWait(ProbeSettle);
    Say(Formatted("  %s, and waited %u ms for it to settle", What, ProbeSettle / 1000));
}

// ---- The counter ------------------------------------------------------------

// Clocks until the overflow line changes, at most one pass; the clocks given.
std::uint32_t ClockToChange(bool& Changed) {
    for (std::uint32_t Given = 1; Given <= PassSize; ++Given) {
        if (AddressClock() != 0) {
            Changed = true;
            return Given;
        }
    }
    Changed = false;
    return PassSize;
}

// The address lines low: the counter on to its overflow line's change.
void AddressLinesLow() {
    if (CounterKnown && Clocks % PassSize == 0) return;
    bool Changed = false;
    const std::uint32_t Given = ClockToChange(Changed);
    Clocks = 0;
    CounterKnown = Changed;
    Say(Formatted("  the counter on to its overflow (%u clocks): every address line low", Given));
}

// ---- Supplies ----------------------------------------------------------------

void SetVcc(std::uint8_t Volts) {
    if (VccNow() == Volts) {
        Say(Formatted("VCC is at %s already.", VoltsText(Volts)));
        return;
    }
    Say(Formatted("VCC to %s:", VoltsText(Volts)));
    if (VppNow() == 12) {
        VPP(5);
        Say("  VCC never changes under 12.5 V:");
        Settle("VPP down to 5 V first");
    }
    if (Volts == 0) {
        // Nothing stays up on an unpowered socket: the safe state's order.
        if (VppNow() != 0) {
            VPP(0);
            Say("  VPP to 0 V first (never without VCC)");
        }
        if (LatchOn()) {
            OEData(255);
            Say("  the latch off the data lines");
        }
        for (const SocketLine& Each : SocketLines) {
            if (!IsHigh(Each)) continue;
            socket27::Set(Each.Socket, false);
            Say(Formatted("  %s (pin %u) low", Each.Name, Each.Socket.Pin));
        }
        AddressLinesLow();
    }
    VCC(Volts);
    Settle(Formatted("VCC at %s on pin %u", VoltsText(Volts), VccPin).c_str());
}

// The 12.5 V question: true only for Y.
bool SocketEmpty();

void SetVpp(std::uint8_t Volts) {
    if (VppNow() == Volts) {
        Say(Formatted("VPP is at %s already.", VoltsText(Volts)));
        return;
    }
    if (Volts != 0 && VccNow() == 0) {
        Say(Formatted("Refused: VPP never rises without VCC. Set VCC first (key 5 or 6)."));
        return;
    }
    if (Volts == 12 && VppNow() != 5) {
        Say("Refused: VPP rises to 12.5 V only from its read level, 5 V (key r first).");
        return;
    }
    if (Volts == 12 && !SocketEmpty()) {
        Say("VPP stays at 5 V.");
        return;
    }
    const bool From12 = VppNow() == 12;
    VPP(Volts);
    const std::string What = Formatted("VPP at %s on pin %u", VoltsText(Volts), VppPin);
    if (Volts == 12 || From12) {
        Settle(What.c_str());
    } else {
        Say(What);
    }
}

// ---- Socket lines ------------------------------------------------------------

void SetLine(const SocketLine& Each, bool High) {
    if (IsHigh(Each) == High) {
        Say(Formatted("%s is %s already.", Each.Name, High ? "high" : "low"));
        return;
    }
    if (High && VccNow() == 0) {
        Say(Formatted(
            "Refused: no socket line high while VCC is 0 V. Set VCC first (key 5 or 6)."));
        return;
    }
    const std::uint8_t Mask = Each.Socket.Mask;
    const auto After = static_cast<std::uint8_t>(High ? DDataPort | Mask : DDataPort & ~Mask);
    if (LatchOn() && PartOutputsOn(After)) {
        Say("Refused: /CE (pin 20) and /OE (pin 22) are never both low while the latch drives");
        Say("the data lines: a part would drive against it. Key x takes the latch off.");
        return;
    }
    socket27::Set(Each.Socket, High);
    Say(Formatted("%s (pin %u) %s.", Each.Name, Each.Socket.Pin, High ? "high" : "low"));
}

// ---- The address counter -------------------------------------------------------

bool CounterAllowed() {
    if (VccNow() != 0) return true;
    Say("Refused: the address lines would feed an unpowered socket.");
    Say("Set VCC first (key 5 or 6).");
    return false;
}

void ResetKey() {
    if (!CounterAllowed()) return;
    bool Changed = false;
    const std::uint32_t Given = ClockToChange(Changed);
    Clocks = 0;
    CounterKnown = Changed;
    if (Changed) {
        Say(Formatted("Reset: the overflow line changed after %u clocks; the count is 0.", Given));
    } else {
        Say("Reset: the overflow line did not change in 16384 clocks (the counter, its clock");
        Say("on port pin 14, or the overflow line on port pin 15).");
    }
}

void ClockKey(std::uint32_t Count) {
    if (!CounterAllowed()) return;
    std::string Changes;
    for (std::uint32_t Given = 1; Given <= Count; ++Given) {
        ++Clocks;
        if (AddressClock() != 0) Changes += Formatted(" %u", Clocks);
    }
    Say(Formatted("%u clock%s: the count is %u.", Count, Count == 1 ? "" : "s", Clocks));
    if (!Changes.empty()) Say("  The overflow line changed at count" + Changes + ".");
}

// On to the count where the overflow line should change next: the self-test's
// check of one sweep.
void OverflowKey() {
    if (!CounterAllowed()) return;
    const std::uint32_t Need = PassSize - Clocks % PassSize;
    std::string Early;
    bool Last = false;
    for (std::uint32_t Given = 1; Given <= Need; ++Given) {
        ++Clocks;
        if (AddressClock() == 0) continue;
        if (Given == Need) {
            Last = true;
        } else if (Early.size() < 40) {
            Early += Formatted(" %u", Clocks);
        } else if (Early.back() != '.') {
            Early += " ...";
        }
    }
    Say(Formatted("%u clocks, to count %u:", Need, Clocks));
    Say(Last ? "  the overflow line changed on the last one, as it should."
             : "  the overflow line did NOT change on the last one (Error counter fail).");
    if (!Early.empty()) Say("  It changed at count" + Early + " too.");
}

// ---- The data latch ------------------------------------------------------------

bool LatchAllowed() {
    if (VccNow() == 0) {
        Say("Refused: the latch drives the data lines only with VCC on (key 5 or 6).");
        return false;
    }
    if (!LatchOn() && PartOutputsOn(DDataPort)) {
        Say("Refused: /CE (pin 20) and /OE (pin 22) are both low: a part would drive against");
        Say("the latch. Set one high first (key C or O).");
        return false;
    }
    return true;
}

// The bits that differ between what was loaded and what came back, each
// with its socket pin and the port pin and multiplexer half that carry it
// back: one line each, or (Short) all in a few words.
std::vector<std::string> Differences(std::uint8_t Want, std::uint8_t Got, bool Short) {
    std::vector<std::string> Out;
    for (std::uint8_t Bit = 0; Bit < 8; ++Bit) {
        const auto Mask = static_cast<std::uint8_t>(1U << Bit);
        if (((Want ^ Got) & Mask) == 0) continue;
        const ReadBackPath& Path = ReadBack[Bit];
        const unsigned Read = (Got & Mask) != 0 ? 1 : 0;
        const char* Half = Path.SelectHigh ? "high" : "low";
        Out.push_back(
            Short ? Formatted("D%u=%u (pin %u, port %u %s)", Bit, Read, DataPin[Bit], Path.PortPin,
                              Half)
                  : Formatted("  D%u reads %u, loaded %u: socket pin %u; back on port pin %u "
                              "with the select %s",
                              Bit, Read, 1 - Read, DataPin[Bit], Path.PortPin, Half));
    }
    return Out;
}

// The four bits of each multiplexer half, as read.
std::string Halves(std::uint8_t Byte) {
    const auto B = [Byte](unsigned Bit) { return (static_cast<unsigned>(Byte) >> Bit) & 1U; };
    return Formatted("low %u%u%u%u  high %u%u%u%u", B(4), B(3), B(6), B(1), B(2), B(5), B(7), B(0));
}

std::uint8_t Load(std::uint8_t Byte) {
    ShiftData(Byte);
    if (!LatchOn()) OEData(0);
    Loaded = Byte;
    ReadByte = ReadData();
    return *ReadByte;
}

void LoadKey(std::uint8_t Byte) {
    if (!LatchAllowed()) return;
    const std::uint8_t Got = Load(Byte);
    Say(Formatted("Latch: loaded %02X, read %02X%s", Byte, Got, Got == Byte ? ", OK" : ":"));
    // A line each; more than four in short, two to a line, to fit the screen.
    const auto Wrong = Differences(Byte, Got, Differences(Byte, Got, true).size() > 4);
    if (Wrong.size() <= 4) {
        for (const std::string& Line : Wrong) Say(Line);
    } else {
        for (std::size_t At = 0; At < Wrong.size(); At += 2) {
            std::string Line = " ";
            for (std::size_t Each = At; Each < Wrong.size() && Each < At + 2; ++Each) {
                Line += " " + Wrong[Each];
            }
            Say(Line);
        }
    }
    Say(Formatted("  multiplexer halves: select %s (D4 D3 D6 D1, D2 D5 D7 D0)",
                  Halves(Got).c_str()));
}

void WalkKey(bool One) {
    if (!LatchAllowed()) return;
    Say(Formatted("Walk a %c: loaded, read, select low D4 D3 D6 D1, select high D2 D5 D7 D0:",
                  One ? '1' : '0'));
    for (std::uint8_t Bit = 0; Bit < 8; ++Bit) {
        const auto Mask = static_cast<std::uint8_t>(1U << Bit);
        const auto Byte = static_cast<std::uint8_t>(One ? Mask : ~Mask);
        const std::uint8_t Got = Load(Byte);
        std::string Row = Formatted("  %02X read %02X  %s ", Byte, Got, Halves(Got).c_str());
        // One bit wrong: with its pins; more: the bits alone, to fit the row.
        const auto Wrong = Differences(Byte, Got, true);
        if (Got == Byte) Row.append(" OK");
        for (const std::string& Each : Wrong) {
            Row.append(" ").append(Wrong.size() == 1 ? Each : Each.substr(0, Each.find(' ')));
        }
        Rows.push_back(Row);
    }
}

void LatchOffKey() {
    if (!LatchOn()) {
        Say("The latch is off the data lines already.");
        return;
    }
    OEData(255);
    Say("The latch off the data lines.");
}

// ---- Keys --------------------------------------------------------------------

int NextKey() {
    while (!KeyPressed()) KeyWait();
    const int Key = KeyRead();
    if (Key != 0x1B) return Key;
    // A key that sends an escape sequence (an arrow, a function key) comes
    // whole: it is one key that does nothing, never its letters one by one.
    if (!KeyPressed()) return Key;
    const int Next = KeyRead();
    if (Next != '[' && Next != 'O') return Key;
    while (KeyPressed()) {
        const int Part = KeyRead();
        if (Part < 0 || (Part >= 0x40 && Part <= 0x7E)) break;
    }
    return Key;
}

bool SocketEmpty() {
    Said.push_back("VPP to 12.5 V on pin 1 (pin 22 with the VPP switch down).");
    Said.push_back("The socket must be EMPTY. Is it? Y: go on; any other key: no.");
    Draw();
    const int Answer = NextKey();
    Said.clear();
    return Answer == 'Y' || Answer == 'y';
}

// A byte typed in hex: two digits, or one and Enter; anything else gives
// none. Each digit is shown as it is typed.
std::optional<std::uint8_t> TypedByte() {
    const std::string Prompt =
        "The byte to load, in hex (two digits, or one and Enter; Esc: none): ";
    std::string Digits;
    while (Digits.size() < 2) {
        Said.assign(1, Prompt + Digits);
        Draw();
        const int Key = NextKey();
        const bool Hex =
            (Key >= '0' && Key <= '9') || (Key >= 'a' && Key <= 'f') || (Key >= 'A' && Key <= 'F');
        if (Hex) {
            Digits.push_back(static_cast<char>(Key));
            continue;
        }
        if ((Key == '\n' || Key == '\r') && !Digits.empty()) break;
        Said.clear();
        Say("No byte loaded.");
        return std::nullopt;
    }
    Said.clear();
    return static_cast<std::uint8_t>(std::stoul(Digits, nullptr, 16));
}

// The byte typed, loaded; nothing is asked when the latch may not drive.
void LoadTypedKey() {
    if (!LatchAllowed()) return;
    if (const auto Byte = TypedByte()) LoadKey(*Byte);
}

void HelpKey();

// Everything down in the safe state's order (as the VCC 0 V key), and the
// process ends there. Not through the self-test's ending (Exit): its latch
// load takes VPP to 5 V for the latch to drive, with VCC already at 0 V.
[[noreturn]] void Quit() {
    Said.clear();
    Rows.clear();
    if (VccNow() != 0) SetVcc(0);
    if (VppNow() != 0) VPP(0);
    EndProcess(LevelPass);
}

// Every key (Keys): Probe does what a key's row says, ? shows its help, and
// the screen lists the keys in this order with their words.
constexpr std::array<ProbeKey, 22> KeyTable = {{
    {'0', [] { SetVcc(0); }, nullptr,
     "VCC to 0 V. VPP goes to 0 V first (from 12.5 V by way of 5 V, settled), then the "
     "latch off the data lines, the socket lines low and the address lines low (the "
     "counter on to its overflow), as the safe state does. Pin 28 reads 0 V."},
    {'5', [] { SetVcc(5); }, nullptr,
     "VCC to 5 V on pin 28. From VPP at 12.5 V, VPP goes to 5 V first and settles. "
     "Measure 4.75 to 5.25 V (5 V +- 5%, the parts' read supply)."},
    {'6', [] { SetVcc(6); }, "VCC;",
     "VCC to 6 V on pin 28 (the level a part is programmed at). From VPP at 12.5 V, VPP "
     "goes to 5 V first and settles. Measure 5.75 to 6.25 V: above 6.25 V is beyond the "
     "M27128A's and M27256's absolute maximum."},
    {'z', [] { SetVpp(0); }, nullptr, "VPP to 0 V on pin 1 (pin 22 with the VPP switch down)."},
    {'r', [] { SetVpp(5); }, nullptr, "VPP to 5 V, its read level, on pin 1. Only with VCC on."},
    {'P', [] { SetVpp(12); }, "VPP 0/5/12.5;",
     "VPP to 12.5 V on pin 1 (pin 22 with the switch down), only from 5 V and only with "
     "VCC on; asks first, as the socket must be empty. Y goes on, any other key does not. "
     "Measure 12.2 to 12.8 V (12.5 V +- 0.3 V, the 12.5 V parts' programming supply)."},
    {'c', [] { SetLine(SocketLines[0], false); }, nullptr, "/CE (pin 20) low."},
    {'C', [] { SetLine(SocketLines[0], true); }, nullptr, "/CE (pin 20) high. Only with VCC on."},
    {'o', [] { SetLine(SocketLines[1], false); }, nullptr,
     "/OE (pin 22; pin 1, A15, with the VPP switch down) low. Refused while the latch "
     "drives and /CE is low."},
    {'O', [] { SetLine(SocketLines[1], true); }, nullptr,
     "/OE (pin 22; pin 1, A15, with the VPP switch down) high. Only with VCC on."},
    {'a', [] { SetLine(SocketLines[2], false); }, nullptr, "/PGM or A14 (pin 27) low."},
    {'A', [] { SetLine(SocketLines[2], true); }, "line low/high;",
     "/PGM or A14 (pin 27) high. Only with VCC on."},
    {'n', ResetKey, nullptr,
     "Reset the address counter: clock it until its overflow line (port pin 15) changes, "
     "at most 16384 clocks. The count is 0 after it: every address pin low."},
    {'k', [] { ClockKey(1); }, nullptr,
     "One clock of the address counter (port pin 14). The screen names the address pins "
     "that should be high at the new count."},
    {'K', [] { ClockKey(16); }, nullptr, "Sixteen clocks of the address counter."},
    {'f', OverflowKey, "counter",
     "Clock the counter on to the count where its overflow line should change (the next "
     "multiple of 16384) and say whether it changed on that last clock, as the self-test "
     "requires."},
    {'l', LoadTypedKey, "load,",
     "Load a byte typed in hex into the data latch, let it drive the data lines and read "
     "it back through both halves of the multiplexer. Only with VCC on and with /CE or /OE "
     "high."},
    {'w', [] { WalkKey(true); }, nullptr,
     "Walk a single 1 through the latch: 01, 02 ... 80, each read back, the bits that "
     "differ named. The latch holds 80 afterwards."},
    {'W', [] { WalkKey(false); }, "walk a 1/0,",
     "Walk a single 0 through the latch: FE, FD ... 7F. The latch holds 7F afterwards."},
    {'x', LatchOffKey, "latch off;", "Take the latch off the data lines."},
    {'?', HelpKey, "explain a key;", "Then a key: what that key does."},
    {'q', Quit, "quit",
     "Quit: every line to the safe state (VPP, latch, socket lines, address lines, "
     "VCC); status 0. The end of input does the same. The latch is not loaded again: with "
     "VCC at 0 V that would take VPP to 5 V."},
}};

const ProbeKey* Find(int Key) {
    for (const ProbeKey& Each : KeyTable) {
        if (Each.Key == Key) return &Each;
    }
    return nullptr;
}

void HelpKey() {
    Said.push_back("Which key? (press it: it is explained, not done)");
    Draw();
    const int Key = NextKey();
    Said.clear();
    if (const ProbeKey* Each = Find(Key)) {
        // Wrapped at word boundaries for the screen.
        std::string Line = Formatted("%c: ", Each->Key);
        std::string Word;
        for (const char* At = Each->Help;; ++At) {
            if (*At != ' ' && *At != '\0') {
                Word.push_back(*At);
                continue;
            }
            if (Line.size() + 1 + Word.size() > 78) {
                Say(Line);
                Line = "   ";
            }
            Line += (Line.back() == ' ' ? "" : " ") + Word;
            Word.clear();
            if (*At == '\0') break;
        }
        Say(Line);
        return;
    }
    Say("That key does nothing here; the keys are listed below.");
}

} // namespace

std::span<const ProbeKey> Keys() {
    return KeyTable;
}

} // namespace probe

void Probe() {
    using namespace probe;
    // The stops' and breaks' endings wait for VPP to come down from 12.5 V
    // before VCC changes, as the keys do.
    SupplySettle = ProbeSettle;
    Say("Every line is in its safe state. ? and a key explains that key.");
    for (;;) {
        Draw();
        const int Key = NextKey();
        Said.clear();
        Rows.clear();
        // The end of input does as q.
        if (const ProbeKey* Chosen = Find(Key == -1 ? 'q' : Key)) {
            Chosen->Do();
        } else {
            Say("That key does nothing here; ? and a key explains one.");
        }
    }
}
