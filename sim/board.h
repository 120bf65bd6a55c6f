// A simulated programmer board on a simulated PC parallel port, at pin level.
//
// The port turns register bytes into connector pins (with the port's own
// inversions) and back; the board sees only pins. The connector is described
// once, in Connector[], and both directions are driven from that table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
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

// Voltages as the board decodes them; Invalid when both bits of a pair are set.
enum class Volts : std::uint8_t { V0, V5, V6, V12_5, Invalid };
const char* VoltsName(Volts Value);

struct BoardFaults {
    // Clocks between two changes of the overflow line; 0: it never changes.
    std::uint32_t OverflowPeriod = 8192;
    // Clocks the counter has already been given at power-up.
    std::uint32_t CounterStart = 0;
    std::uint8_t StuckLow = 0;  // data lines held at 0
    std::uint8_t StuckHigh = 0; // data lines held at 1
    int MuxSelectStuck = -1;    // -1 free, 0 or 1 held
    std::uint8_t Socket = 0xFF; // what the device in the socket drives
};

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
    std::uint8_t DataPins = 0;   // pins 2..9, bit n = pin n+2
    bool CounterClockPin = true; // pin 14
    bool ShiftClockPin = false;  // pin 16
    bool SerialPin = true;       // pin 17
    std::uint64_t CounterClocks = 0;
    std::uint64_t ShiftClocks = 0;
    std::uint8_t ShiftRegister = 0; // Q0..Q7 of the shift stage
    std::uint8_t Latch = 0;         // Q0..Q7 of the output latch
    std::uint64_t Alarms = 0;       // voltage pairs written with both bits set

    bool Overflow() const;
    std::uint8_t DataLines() const; // what stands on data lines D0..D7
    Volts Vcc() const;
    Volts Vpp() const;
    bool LatchDrives() const { return (DataPins & 0x02) == 0; }
    bool OEEpromA15() const { return (DataPins & 0x08) != 0; }
    bool A14PGM() const { return (DataPins & 0x10) != 0; }
    bool CEPGM() const { return (DataPins & 0x80) != 0; }

    void SetDataPins(std::uint8_t Pins);
    void SetControlPins(bool CounterClock, bool ShiftClock, bool Serial);
    // Status pins 15, 13, 12, 10, 11 as a map: bit n of the result is pin n.
    std::uint32_t StatusPins() const;
};

// One port address with or without a board behind it.
struct PortSlot {
    std::uint16_t Base = 0;
    std::optional<Board> Fitted;
    std::uint8_t DataRegister = 0;    // last byte written
    std::uint8_t ControlRegister = 0; // last byte written
};

struct Setup {
    // Port addresses with a board; each has its own board.
    std::vector<std::uint16_t> Boards = {0x378};
    BoardFaults Faults;
    bool Trace = false;
    // The operator's break, as the signal the terminal would send, raised
    // just before port access number BreakAt (counted from 1); 0: never.
    int BreakSignal = 0;
    std::uint64_t BreakAt = 0;
};

// The whole bench: the PC's three candidate ports and what hangs on them.
class Bench {
  public:
    explicit Bench(const Setup& Config = Setup{});

    std::uint8_t In(std::uint16_t Address);
    void Out(std::uint16_t Address, std::uint8_t Value);

    Board* BoardAt(std::uint16_t Base);
    PortSlot* SlotAt(std::uint16_t Base);

    std::vector<Access> Trace;
    bool Tracing = false;
    std::uint64_t Reads = 0;
    std::uint64_t Writes = 0;

  private:
    std::array<PortSlot, 3> Slots;
    int BreakSignal = 0;
    std::uint64_t BreakAt = 0;
    void Count();
    PortSlot* Find(std::uint16_t Address, std::uint16_t& Offset);
};

// Register byte <-> pins through the connector table.
std::uint8_t StatusRegisterFromPins(std::uint32_t Pins);

// The bench behind PortIn/PortOut of the port_sim backend.
Bench& Current();
void Reset(const Setup& Config);

// Parse a setup from text such as "boards=378,278 overflow=16383 start=5
// stuck0=3 stuck1=7 mux=1 socket=5A break=2@300000". Returns an error text
// when malformed.
std::optional<std::string> ParseSetup(const std::string& Text, Setup& Config);

} // namespace sim
