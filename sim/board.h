// A simulated programmer board on a simulated PC parallel port, at pin level.
//
// The port turns register bytes into connector pins (with the port's own
// inversions) and back; the board sees only pins. The connector is described
// once, in Connector[], and both directions are driven from that table. Pin
// levels travel as one bitmap throughout: bit n is connector pin n.
//
// A 28-pin EPROM of models.h (a 27C128 unless the settings name another) may
// sit in the board's 28-pin socket. It too sees only levels: VCC from the
// board's supply decoder; pins 1 and 22 from the VPP supply and the OE/A15
// socket line, by the VPP switch; pin 20 from CE/PGM, pin 27 from A14/PGM,
// A0..A13 from the address counter through the board's address wiring,
// O0..O7 on the data lines.
#pragma once

#include "sim/models.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class Reg : std::uint8_t { Data = 0, Status = 1, Control = 2 };

// One connector pin: which register bit it belongs to, whether the port
// inverts it, and the board line on it.
struct Pin {
    std::uint8_t Number;
    Reg Register;
    std::uint8_t Bit;
    bool Inverted;
    const char* Line;
};

inline constexpr std::array<Pin, 17> Connector = {{
    {2, Reg::Data, 0, false, "VPP 0 V code"},
    {3, Reg::Data, 1, false, "latch output enable (low drives)"},
    {4, Reg::Data, 2, false, "VPP 12.5 V code"},
    {5, Reg::Data, 3, false, "socket OE/A15"},
    {6, Reg::Data, 4, false, "socket A14/PGM"},
    {7, Reg::Data, 5, false, "VCC 0 V code"},
    {8, Reg::Data, 6, false, "VCC 6 V code"},
    {9, Reg::Data, 7, false, "socket CE/PGM"},
    {1, Reg::Control, 0, true, "not connected"},
    {14, Reg::Control, 1, true, "address counter clock"},
    {16, Reg::Control, 2, false, "shift clock"},
    {17, Reg::Control, 3, true, "serial data / multiplexer select"},
    {15, Reg::Status, 3, false, "counter overflow"},
    {13, Reg::Status, 4, false, "multiplexer Y1 (D4 / D2)"},
    {12, Reg::Status, 5, false, "multiplexer Y2 (D3 / D5)"},
    {10, Reg::Status, 6, false, "multiplexer Y3 (D6 / D7)"},
    {11, Reg::Status, 7, true, "multiplexer Y4 (D1 / D0)"},
}};

// The connector entry of a pin, looked up while compiling: a pin the
// connector does not have is a compile-time error.
consteval Pin PinNumber(std::uint8_t Number) {
    for (const Pin& P : Connector) {
        if (P.Number == Number) return P;
    }
    throw "no such pin on the connector";
}

// The pin's bit in a pin bitmap.
consteval std::uint32_t PinBit(std::uint8_t Number) {
    return 1U << PinNumber(Number).Number;
}

// Voltages as the board decodes them; Invalid when both bits of a pair are set.
enum class Volts : std::uint8_t { V0, V5, V6, V12_5, Invalid };
const char* VoltsName(Volts Value);

// The board's supplies as measured on it, in millivolts: what reaches the
// part when the decoder selects 12.5 V, 6 V or 5 V.
struct SupplyLevels {
    std::uint16_t Vpp12 = 12500;
    std::uint16_t Vcc6 = 6000;
    std::uint16_t Vcc5 = 5000;
    // How far VPP falls under the load of a program pulse (droop=MV).
    std::uint16_t VppDroop = 0;
};

// How long the board's supplies take to reach a new level, in microseconds.
struct SupplyTimes {
    std::uint32_t VccRise = 5000; // from 0 V, or between 5 and 6 V
    std::uint32_t VppRise = 5000; // to 12.5 V
    std::uint32_t VppFall = 5000; // from 12.5 V
};

struct BoardFaults {
    // Clocks between two changes of the overflow line (the counter's bit 14
    // on the board as built); 0: it never changes.
    std::uint32_t OverflowPeriod = 16384;
    // Clocks the counter has already been given at power-up.
    std::uint32_t CounterStart = 0;
    std::uint8_t StuckLow = 0;  // data lines held at 0
    std::uint8_t StuckHigh = 0; // data lines held at 1
    int MuxSelectStuck = -1;    // -1 free, 0 or 1 held
    // The data lines when neither the latch nor a part drives them: pulled
    // high, or the constant byte of a device that always drives them.
    std::uint8_t Socket = 0xFF;
    // The VPP switch: up puts the VPP supply on pin 1 and the OE/A15 line on
    // pin 22; down the other way round. Not a fault: the board's setting.
    bool SwitchDown = false;
    // Faults between the socket and the board: data lines held at 0 or 1 at
    // the socket's pins (the part reads and is programmed through them, the
    // latch's read-back does not see them), and address pins A0..A13 of the
    // part held at 0 or 1.
    std::uint8_t SocketDataLow = 0;
    std::uint8_t SocketDataHigh = 0;
    std::uint16_t SocketAddressLow = 0;
    std::uint16_t SocketAddressHigh = 0;
    // Locations whose bits in the mask read inverted on every other pass
    // over their bank (each 16384 clocks of the counter with the bank's A14
    // and A15): a floating line, a bad contact.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> Unstable;
    // Locations whose bits in the mask read 1 at VCC 6 V whenever VPP is
    // not at 12.5 V: cells that passed their program verify and then lost
    // charge, so that a read at 5 V still sees them right and only a read
    // at 6 V finds them.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> FadeAt6V;
};

// How the counter's outputs reach the socket's address pins: at count c the
// part sees AsBuilt(c mod 16384), or the inverse permutation (Reversed), or
// c mod 16384 itself (Straight) on boards wired otherwise.
enum class Wiring : std::uint8_t { AsBuilt, Reversed, Straight };
std::uint16_t PartAddress(Wiring Order, std::uint64_t Count);

// A part to put in the socket.
struct PartSetup {
    const PartModel* Model = &DefaultModel();
    std::vector<std::uint8_t> Contents; // the part's size; shorter: the rest erased
    // Programming time each location needs, in microseconds; 0: a
    // pseudo-random 1 to 3 times the model's unit need from Seed.
    std::uint32_t NeedAll = 0;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> Needs; // per location
    std::vector<std::uint16_t> Dead;                            // never take
    std::uint32_t Seed = 1;
    Wiring Order = Wiring::AsBuilt;
    // Locations as a run left them short of their margin (the file beside
    // a saved part's contents): address, 5 V and 6 V bytes, pulsed byte,
    // pulse time, need.
    struct Kept {
        std::uint16_t Address;
        std::uint8_t At5V;
        std::uint8_t At6V;
        std::uint8_t PulsedData;
        std::uint32_t Pulsed;
        std::uint32_t Need;
    };
    std::vector<Kept> Unmargined;
};

// The part's state at its pins.
enum class PartMode : std::uint8_t {
    Unpowered,     // VCC 0 V
    Standby,       // /CE high
    OutputDisable, // /CE low, /OE high, /PGM high (or VPP not at 12.5 V)
    Read,          // /CE low, /OE low, VPP not at 12.5 V
    Program,       // VPP 12.5 V, /CE low, /OE high, /PGM low
    ProgramVerify, // VPP 12.5 V, /CE low, /OE low
    ProgramInhibit // VPP 12.5 V, /CE low, /OE high, /PGM high
};
const char* PartModeName(PartMode Mode);

// A part of models.h, Size x 8. Programming only clears bits: a location
// takes the 0 bits of the byte on the data lines as it has program pulse
// time with that byte. It reads so at VCC 5 V once that time reaches its 5 V
// need, and at VCC 6 V (program verify, the stricter read) only once it
// reaches its need at 6 V, a third more: a location that verifies at 6 V
// reads right at 5 V too. It keeps its byte for years only with margin: a
// location with any 0 bit is weak while its pulse time is below its
// model's margin (four times its 6 V need for the parts whose algorithm
// ends with a final pulse; once its 6 V need for the 100 us parts, whose
// verify gives the margin). A weak location reads exactly like a good one;
// only the count shows it.
struct Part {
    // The largest part's size: what a setting may name.
    static constexpr std::uint32_t MaxSize = 65536;
    // The 6 V need is SixVoltNeed / FiveVoltNeed times the 5 V need.
    static constexpr std::uint32_t SixVoltNeed = 13;
    static constexpr std::uint32_t FiveVoltNeed = 10;
    // Pulse time of a location that came programmed (contents=): with margin.
    static constexpr std::uint32_t Programmed = UINT32_MAX;
    struct Cell {
        std::uint8_t At5V = 0xFF; // what reads at VCC 5 V
        std::uint8_t At6V = 0xFF; // what reads at VCC 6 V (program verify)
        std::uint8_t PulsedData = 0xFF;
        bool Dead = false;
        std::uint32_t Pulsed = 0; // microseconds of program pulse with PulsedData
        std::uint16_t Pulses = 0; // program pulses begun with PulsedData
        std::uint32_t Need = 0;   // microseconds, at VCC 6 V
        std::uint32_t NeedAt5V() const {
            return static_cast<std::uint32_t>(
                (static_cast<std::uint64_t>(Need) * FiveVoltNeed + SixVoltNeed - 1) / SixVoltNeed);
        }
        std::uint8_t Margin = 4; // the model's pulse time for retention, in 6 V needs
        bool Weak() const {
            return At5V != 0xFF && Pulsed < static_cast<std::uint64_t>(Margin) * Need;
        }
    };
    const PartModel* Model;
    std::uint32_t Size;
    std::vector<Cell> Cells;
    Wiring Order = Wiring::AsBuilt;

    explicit Part(const PartSetup& Config);
    // What location Address reads at VCC 5 V (the contents as a reader sees them).
    std::uint8_t At(std::uint16_t Address) const { return Cells[Address].At5V; }
    void Pulse(std::uint16_t Address, std::uint8_t Data, std::uint64_t Micros);
    // A program pulse begins at Address with Data: the pulses it has had
    // with that byte, this one included.
    std::uint16_t CountPulse(std::uint16_t Address, std::uint8_t Data);
    // The weak locations, by address.
    std::vector<std::uint16_t> WeakLocations() const;
};

// The kinds of alarm the board raises.
enum class Alarm : std::uint8_t {
    VoltagePair,       // a supply's two code bits both set
    VppWithoutVcc,     // VPP on while VCC is at 0 V
    LineWithoutVcc,    // a socket line or a driven data line high while VCC is at 0 V
    BusFight,          // the latch and the part drive the data lines at once
    VccUnsettled,      // the part read or pulsed before VCC settled
    VppUnsettled,      // a pulse before VPP settled at 12.5 V
    VccWhileVppFalls,  // VCC changed while VPP was still falling from 12.5 V
    DataSetup,         // tDS: the data lines changed under 2 us before the pulse began
    DataHold,          // tDH: the data lines changed under 2 us after the pulse ended
    OutputEnableSetup, // tOES: /OE fell for the verify under 2 us after the pulse ended
    HighVoltagePin,    // 12.5 V on an address pin or a plain /OE: the VPP switch is wrong
    ProgramVoltage,    // a program pulse at supplies the part does not take
    LongPulse,         // a program pulse longer than the part's datasheet allows
    EarlySample,       // the data lines sampled before tACC or tOE (and the multiplexer)
    LineBeforeVcc,     // a socket line or a driven data line high while VCC still rises
    ManyPulses,        // more program pulses at one location than the part's sheet allows
};
inline constexpr std::size_t AlarmKinds = 16;
// The 157 multiplexer's delay from its inputs to its outputs, in nanoseconds.
inline constexpr std::uint64_t MultiplexerNanos = 50;
// The datasheet's tDS, tDH and tOES, in microseconds.
inline constexpr std::uint64_t EdgeMicros = 2;
const char* AlarmName(Alarm Kind);

struct Access {
    bool Write;
    std::uint16_t Address;
    std::uint8_t Value;
    bool operator==(const Access&) const = default;
};

// The board: an address counter, a 595-type shift register and latch on one
// clock, a 157-type multiplexer, the VCC/VPP decoders and the socket.
struct Board {
    BoardFaults Faults;
    SupplyTimes Supplies;
    SupplyLevels Levels;
    std::optional<Part> Socketed;
    std::uint64_t Now = 0;      // the bench's virtual time, microseconds
    std::uint64_t NowNanos = 0; // the same in nanoseconds
    // The time one port access takes: a change a write makes is complete at
    // its end, and a read samples at its start.
    std::uint64_t AccessNanos = 1000;
    // Levels of the output pins the port drives: data pins 2..9, control
    // pins 14, 16, 17 (bit n = pin n). Until the program's first write the
    // port holds what the last program left: the safe state, supplies at
    // 0 V and the latch off the data lines.
    std::uint32_t OutputPins = PinBit(2) | PinBit(3) | PinBit(7) | PinBit(14) | PinBit(17);
    std::uint64_t CounterClocks = 0;
    // The counter's passes (its outputs back to 0) finished in each 16K bank
    // of the part, by the A14 and A15 the part had then.
    std::array<std::uint64_t, 4> BankPasses{};
    std::uint64_t ShiftClocks = 0;
    std::uint8_t ShiftRegister = 0; // Q0..Q7 of the shift stage
    std::uint8_t Latch = 0;         // Q0..Q7 of the output latch
    std::uint64_t Alarms = 0;       // every alarm raised
    std::array<std::uint64_t, AlarmKinds> AlarmCounts{};
    std::optional<Alarm> LastAlarm;

    bool Overflow() const;
    std::uint8_t DataLines(bool Early = false) const; // what stands on data lines D0..D7
    std::uint8_t LatchLines() const;                  // what the latch would put on them
    Volts Vcc() const;
    Volts Vpp() const;
    bool LatchDrives() const { return (OutputPins & PinBit(3)) == 0; }
    bool OEEpromA15() const { return (OutputPins & PinBit(5)) != 0; }
    bool A14PGM() const { return (OutputPins & PinBit(6)) != 0; }
    bool CEPGM() const { return (OutputPins & PinBit(9)) != 0; }
    // The levels at socket pins 1 and 22, by the VPP switch.
    Volts Pin1() const;
    Volts Pin22() const;
    // The part's mode by its own pins (models.h).
    PartMode Mode() const;
    bool PartDrives() const;
    std::uint16_t Address() const; // the part's address pins
    // The part takes the supplies a program pulse has now.
    bool ProgramLevels() const;
    // How much of a pulse's time the part takes at the supplies it has, per
    // mille: all of it in the middle half of its tolerance and above, less
    // towards the bottom (700 of it at the bottom of each supply's range),
    // so a part programmed at the bottom of its tolerance needs more pulses.
    std::uint32_t ProgramShare() const;
    // Data lines as the part's pins see them, through the socket's faults.
    std::uint8_t SocketSide(std::uint8_t Lines) const;

    // The port wrote register Written, and its output pins are now Pins.
    void SetOutputPins(std::uint32_t Pins, Reg Written);
    // The data register held Data before the program's first write, long
    // enough for the supplies it selects to have settled; what a part
    // suffers from it is the board's past, not the program's doing (no
    // alarm for a condition it starts with).
    void StartFrom(std::uint8_t Data);
    // Time passes (nanoseconds): a part in program mode takes its pulse.
    void Elapse(std::uint64_t Nanos);
    // Status pins 15, 13, 12, 10, 11; Early: the part's outputs are not yet
    // valid, and the sample reads garbage.
    std::uint32_t StatusPins(bool Early = false) const;
    // The port reads the status register. Just after a change of the
    // multiplexer's select that is half of a byte read from the data lines:
    // a part that drives them is read. True when that sample comes before
    // the part's outputs are valid (tACC, tOE and the multiplexer's delay).
    bool Sampled();
    bool VccSettled() const;
    bool VppSettled() const;

  private:
    std::uint32_t AlarmStates = 0; // conditions that hold now, bit per Alarm
    bool Programming = false;      // the part is in program mode
    // When each supply last changed (virtual time; none: not since the
    // start, settled long before), and whether an early read or pulse has
    // been raised since; when the latch's byte last reached the data lines
    // and when the last pulse ended.
    std::optional<std::uint64_t> VccChanged;
    std::optional<std::uint64_t> VppRose;
    std::optional<std::uint64_t> VppFell;
    bool VccEarly = false;
    // When VCC last rose from 0 V.
    std::uint64_t VccPowered = 0;
    // When the part's outputs are valid after the last address, /CE or /OE
    // change (nanoseconds); whether an early sample has been raised since
    // the last sample in time.
    std::uint64_t OutputsValid = 0;
    bool SampleEarly = false;
    // When the pulse in progress began (nanoseconds), and the part's pulse
    // time not yet whole microseconds.
    std::uint64_t PulseBegan = 0;
    std::uint64_t PulseNanos = 0;
    bool SelectMoved = false; // the last write changed the multiplexer's select, no read since
    bool VppEarly = false;
    std::uint64_t DataChanged = 0;
    std::optional<std::uint64_t> PulseEnded;
    void Raise(Alarm Kind);
    // The part's conditions that hold now, bit per Alarm.
    std::uint32_t AlarmConditions() const;
    // The part's outputs valid no sooner than After nanoseconds past the
    // end of the access that changes them.
    void Outputs(std::uint64_t After);
    void CheckAlarms(bool PairWritten);
    void CheckTimes(Volts VccBefore, Volts VppBefore, PartMode ModeBefore,
                    std::optional<std::uint8_t> DrivenBefore);
    std::optional<std::uint8_t> Driven() const; // the latch's byte on the lines, if it drives
};

// One port address with or without a board behind it.
struct PortSlot {
    std::uint16_t Base = 0;
    std::optional<Board> Fitted;
    std::uint8_t DataRegister = 0;    // last byte written (a board's: or the start's)
    std::uint8_t ControlRegister = 0; // last byte written
};

struct Setup {
    // Port addresses with a board; each has its own board.
    std::vector<std::uint16_t> Boards = {0x378};
    // The simulated PC's kernel ports: parportN at KernelPorts[N], for
    // --port parportN and --ports.
    std::vector<std::uint16_t> KernelPorts = {0x378};
    BoardFaults Faults;
    // The part in each board's socket; none by default.
    std::optional<PartSetup> Part;
    bool Trace = false;
    // The operator's break, as the signal the terminal would send, raised
    // just before port access number BreakAt (counted from 1); 0: never.
    int BreakSignal = 0;
    std::uint64_t BreakAt = 0;
    // Virtual time one port access takes, in nanoseconds.
    std::uint32_t AccessNanos = 1000;
    // The data register of every port before the program's first write:
    // the safe state a run leaves, or what the kernel's probe of the port
    // leaves (0x04: VPP 12.5 V, VCC 5 V, the latch on).
    // None: as a run left it (0x23 at the pins), and the register's byte
    // shows as 00, never written.
    std::optional<std::uint8_t> DataStart;
    SupplyTimes Supplies;
    SupplyLevels Levels;
    // The wait of program pulse number StretchPulse (counted from 1; 0:
    // none) lasts StretchMicros longer, and says so, as a late wake-up on a
    // loaded machine would.
    std::uint32_t StretchPulse = 0;
    std::uint32_t StretchMicros = 0;
    // Port access number PauseAccess (counted from 1; 0: none) is followed
    // by PauseMicros in which the program does nothing, as when a loaded
    // machine takes the processor away just after a write.
    std::uint64_t PauseAccess = 0;
    std::uint32_t PauseMicros = 0;
    // Another driver (the printer driver) shares the port.
    bool Shared = false;
    // Waits also take this percentage of their time in real time (0: none),
    // to watch a long operation at a human pace.
    std::uint32_t PacePercent = 0;
    // Whether a log of the run (BOARDSIM_LOG) records the control register's
    // writes too, or only the data register's (a programming run writes the
    // control register a million times).
    bool LogControl = true;
};

// The whole bench: the PC's ports (the three candidate ones and any other
// a board sits at) and what hangs on them.
class Bench {
  public:
    explicit Bench(const Setup& Config = Setup{});

    std::uint8_t In(std::uint16_t Address);
    void Out(std::uint16_t Address, std::uint8_t Value);
    // Virtual time passes without a port access; the time that passed.
    std::uint64_t Wait(std::uint64_t Micros);

    Board* BoardAt(std::uint16_t Base);
    PortSlot* SlotAt(std::uint16_t Base);
    // Every port: the three candidate bases first, then any other base a
    // board sits at, in the order of the setup.
    std::vector<PortSlot>& AllSlots() { return Slots; }
    // The kernel's parallel ports of the simulated PC: parportN at
    // KernelPorts[N] (see Setup).
    std::vector<std::uint16_t> KernelPorts;

    std::vector<Access> Trace;
    bool Tracing = false;
    std::uint64_t Reads = 0;
    std::uint64_t Writes = 0;
    std::uint64_t Now = 0;         // virtual time, microseconds
    std::uint64_t NowNanos = 0;    // the same in nanoseconds
    std::uint32_t PacePercent = 0; // see Setup
    bool LogControl = true;        // see Setup
    std::uint64_t Waited = 0;      // of which spent in Wait
    std::uint64_t PulseWaits = 0;  // waits with a part in program mode
    bool Shared = false;           // see Setup

  private:
    std::vector<PortSlot> Slots;
    int BreakSignal = 0;
    std::uint64_t BreakAt = 0;
    std::uint32_t AccessNanos = 1000;
    std::uint32_t StretchPulse = 0;
    std::uint32_t StretchMicros = 0;
    std::uint64_t PauseAccess = 0;
    std::uint32_t PauseMicros = 0;
    bool AnyPart = false; // a part in some socket: time matters to it
    void Count();
    std::uint64_t AccessTime() const;
    void Elapse(std::uint64_t Nanos);
    PortSlot* Find(std::uint16_t Address, std::uint16_t& Offset);
};

// Register byte <-> pins through the connector table.
std::uint8_t StatusRegisterFromPins(std::uint32_t Pins);

// The bench behind PortIn/PortOut of the port_sim backend.
Bench& Current();
void Reset(const Setup& Config);

// Parse a setup from text such as "boards=378,278 overflow=16383 start=5
// stuck0=3 stuck1=7 mux=1 socket=5A dline0=3 dline1=5 aline0=12 aline1=2
// unstable=1A0:08,3FFF break=2@300000 pace=10 log=data part=27C128
// contents=FILE need=2000 need=1A0:5000 dead=3F,100 seed=7 order=reversed".
// Returns an error text when malformed.
std::optional<std::string> ParseSetup(const std::string& Text, Setup& Config);

// Puts the part saved in the file Path (and Path.weak beside it, when there
// is one) into Into, as contents=Path does; an error text when it cannot.
std::optional<std::string> LoadContents(const std::string& Path, PartSetup& Into);

// The settings a program's simulated board starts from, before BOARDSIM;
// each program built on the simulated port defines it.
extern const char* const ProgramBoard;

// The part a program has chosen for its socket, by a name part= takes (the
// model's VPP switch position with it: down for a part with VPP on pin 22).
// It goes in after ProgramBoard's settings and before BOARDSIM's, so that a
// part= there still decides, and only before the board is made (the first
// port access). False, and nothing chosen, for a name no model has.
bool ChooseSocketPart(std::string_view Name);

} // namespace sim
