#include "board.h"

#include "portio.h"

#include <charconv>
#include <csignal>
#include <sstream>

namespace sim {

namespace {

// Which latch output drives each data line: the shift order 2,1,0,7,6,5,3,4
// leaves bit 2 in Q7 and bit 4 in Q0, and the board is wired to match.
constexpr std::array<std::uint8_t, 8> LineFromQ = {4, 3, 5, 6, 7, 0, 1, 2};

// The 157's four outputs: pin, data line with select low, with select high.
struct MuxWire {
    std::uint8_t Pin;
    std::uint8_t LineA;
    std::uint8_t LineB;
};
constexpr std::array<MuxWire, 4> Mux = {{{13, 4, 2}, {12, 3, 5}, {10, 6, 7}, {11, 1, 0}}};

constexpr std::uint8_t UnusedStatusBits = 0x07; // read back as ones

bool PinLevel(const Pin& P, std::uint8_t Register) {
    return (((Register >> P.Bit) & 1U) != 0) != P.Inverted;
}

const Pin& PinNumber(std::uint8_t Number) {
    for (const Pin& P : Connector) {
        if (P.Number == Number) return P;
    }
    return Connector[0];
}

Volts Decode(bool ZeroBit, bool HighBit, Volts High) {
    if (ZeroBit && HighBit) return Volts::Invalid;
    if (ZeroBit) return Volts::V0;
    if (HighBit) return High;
    return Volts::V5;
}

} // namespace

const char* VoltsName(Volts Value) {
    switch (Value) {
    case Volts::V0:
        return "0";
    case Volts::V5:
        return "5";
    case Volts::V6:
        return "6";
    case Volts::V12_5:
        return "12.5";
    case Volts::Invalid:
        break;
    }
    return "invalid";
}

bool Board::Overflow() const {
    if (Faults.OverflowPeriod == 0) return false;
    return ((CounterClocks + Faults.CounterStart) / Faults.OverflowPeriod) % 2 != 0;
}

std::uint8_t Board::DataLines() const {
    std::uint8_t Lines = Faults.Socket;
    if (LatchDrives()) {
        Lines = 0;
        for (std::uint8_t Q = 0; Q < 8; ++Q) {
            if (((Latch >> Q) & 1U) != 0) Lines |= static_cast<std::uint8_t>(1U << LineFromQ[Q]);
        }
    }
    Lines &= static_cast<std::uint8_t>(~Faults.StuckLow);
    Lines |= Faults.StuckHigh;
    return Lines;
}

Volts Board::Vcc() const {
    return Decode((DataPins & 0x20) != 0, (DataPins & 0x40) != 0, Volts::V6);
}

Volts Board::Vpp() const {
    return Decode((DataPins & 0x01) != 0, (DataPins & 0x04) != 0, Volts::V12_5);
}

void Board::SetDataPins(std::uint8_t Pins) {
    DataPins = Pins;
    if ((Pins & 0x60) == 0x60 || (Pins & 0x05) == 0x05) ++Alarms;
}

void Board::SetControlPins(bool CounterClock, bool ShiftClock, bool Serial) {
    if (CounterClock && !CounterClockPin) ++CounterClocks; // rising edge counts
    if (ShiftClock && !ShiftClockPin) {
        // The latch takes the shift stage as it was before this edge.
        Latch = ShiftRegister;
        ShiftRegister = static_cast<std::uint8_t>((ShiftRegister << 1) | (SerialPin ? 1U : 0U));
        ++ShiftClocks;
    }
    CounterClockPin = CounterClock;
    ShiftClockPin = ShiftClock;
    SerialPin = Serial;
}

std::uint32_t Board::StatusPins() const {
    std::uint32_t Pins = 0;
    if (Overflow()) Pins |= 1U << 15;
    const bool Select = Faults.MuxSelectStuck >= 0 ? Faults.MuxSelectStuck != 0 : SerialPin;
    const std::uint8_t Lines = DataLines();
    for (const MuxWire& Wire : Mux) {
        const std::uint8_t Line = Select ? Wire.LineB : Wire.LineA;
        if (((Lines >> Line) & 1U) != 0) Pins |= 1U << Wire.Pin;
    }
    return Pins;
}

std::uint8_t StatusRegisterFromPins(std::uint32_t Pins) {
    std::uint8_t Register = UnusedStatusBits;
    for (const Pin& P : Connector) {
        if (P.Register != Reg::Status) continue;
        const bool Level = ((Pins >> P.Number) & 1U) != 0;
        if (Level != P.Inverted) Register |= static_cast<std::uint8_t>(1U << P.Bit);
    }
    return Register;
}

Bench::Bench(const Setup& Config)
    : Tracing(Config.Trace), BreakSignal(Config.BreakSignal), BreakAt(Config.BreakAt) {
    const auto& Bases = CandidatePorts;
    for (std::size_t I = 0; I < Slots.size(); ++I) {
        Slots[I].Base = Bases[I];
        for (const std::uint16_t At : Config.Boards) {
            if (At == Bases[I]) {
                Slots[I].Fitted.emplace();
                Slots[I].Fitted->Faults = Config.Faults;
            }
        }
    }
}

PortSlot* Bench::Find(std::uint16_t Address, std::uint16_t& Offset) {
    for (PortSlot& Slot : Slots) {
        if (Address >= Slot.Base && Address < Slot.Base + 3) {
            Offset = static_cast<std::uint16_t>(Address - Slot.Base);
            return &Slot;
        }
    }
    return nullptr;
}

PortSlot* Bench::SlotAt(std::uint16_t Base) {
    for (PortSlot& Slot : Slots) {
        if (Slot.Base == Base) return &Slot;
    }
    return nullptr;
}

Board* Bench::BoardAt(std::uint16_t Base) {
    PortSlot* Slot = SlotAt(Base);
    return Slot != nullptr && Slot->Fitted ? &*Slot->Fitted : nullptr;
}

void Bench::Count() {
    if (BreakAt != 0 && Reads + Writes == BreakAt) std::raise(BreakSignal);
}

std::uint8_t Bench::In(std::uint16_t Address) {
    ++Reads;
    Count();
    std::uint16_t Offset = 0;
    PortSlot* Slot = Find(Address, Offset);
    std::uint8_t Value = 0xFF; // nothing answers: the bus floats high
    if (Slot != nullptr && Slot->Fitted) {
        switch (Offset) {
        case 1:
            Value = StatusRegisterFromPins(Slot->Fitted->StatusPins());
            break;
        // The output registers do not read back what was written.
        case 0:
            Value = static_cast<std::uint8_t>(~Slot->DataRegister);
            break;
        default:
            Value = static_cast<std::uint8_t>(~Slot->ControlRegister);
            break;
        }
    }
    if (Tracing) Trace.push_back({false, Address, Value});
    return Value;
}

void Bench::Out(std::uint16_t Address, std::uint8_t Value) {
    ++Writes;
    Count();
    if (Tracing) Trace.push_back({true, Address, Value});
    std::uint16_t Offset = 0;
    PortSlot* Slot = Find(Address, Offset);
    if (Slot == nullptr || !Slot->Fitted) return;
    Board& B = *Slot->Fitted;
    if (Offset == 0) {
        Slot->DataRegister = Value;
        std::uint8_t Pins = 0;
        for (const Pin& P : Connector) {
            if (P.Register == Reg::Data && PinLevel(P, Value)) {
                Pins |= static_cast<std::uint8_t>(1U << (P.Number - 2));
            }
        }
        B.SetDataPins(Pins);
    } else if (Offset == 2) {
        Slot->ControlRegister = Value;
        static const Pin& CounterClock = PinNumber(14);
        static const Pin& ShiftClock = PinNumber(16);
        static const Pin& Serial = PinNumber(17);
        B.SetControlPins(PinLevel(CounterClock, Value), PinLevel(ShiftClock, Value),
                         PinLevel(Serial, Value));
    }
    // Writes to the status register go nowhere.
}

std::optional<std::string> ParseSetup(const std::string& Text, Setup& Config) {
    std::istringstream Words(Text);
    std::string Word;
    auto Number = [](std::string_view Digits, int Base, std::uint32_t& Out) {
        const auto [End, Error] =
            std::from_chars(Digits.data(), Digits.data() + Digits.size(), Out, Base);
        return Error == std::errc{} && End == Digits.data() + Digits.size() && !Digits.empty();
    };
    while (Words >> Word) {
        const std::size_t Equals = Word.find('=');
        if (Equals == std::string::npos) return "expected key=value: " + Word;
        const std::string Key = Word.substr(0, Equals);
        const std::string Value = Word.substr(Equals + 1);
        std::uint32_t N = 0;
        if (Key == "boards") {
            Config.Boards.clear();
            std::istringstream List(Value);
            std::string Item;
            while (std::getline(List, Item, ',')) {
                if (Item.empty() || Item == "none") continue;
                if (!Number(Item, 16, N) || N > 0xFFFF) return "bad board address: " + Item;
                Config.Boards.push_back(static_cast<std::uint16_t>(N));
            }
        } else if (Key == "overflow" && Number(Value, 10, N)) {
            Config.Faults.OverflowPeriod = N;
        } else if (Key == "start" && Number(Value, 10, N)) {
            Config.Faults.CounterStart = N;
        } else if (Key == "stuck0" && Number(Value, 10, N) && N < 8) {
            Config.Faults.StuckLow |= static_cast<std::uint8_t>(1U << N);
        } else if (Key == "stuck1" && Number(Value, 10, N) && N < 8) {
            Config.Faults.StuckHigh |= static_cast<std::uint8_t>(1U << N);
        } else if (Key == "mux" && Number(Value, 10, N) && N < 2) {
            Config.Faults.MuxSelectStuck = static_cast<int>(N);
        } else if (Key == "break" && Value.find('@') != std::string::npos &&
                   Number(Value.substr(0, Value.find('@')), 10, N) && N > 0 && N < 65) {
            Config.BreakSignal = static_cast<int>(N);
            std::uint32_t At = 0;
            if (!Number(Value.substr(Value.find('@') + 1), 10, At)) return "bad setting: " + Word;
            Config.BreakAt = At;
        } else if (Key == "socket" && Number(Value, 16, N) && N < 256) {
            Config.Faults.Socket = static_cast<std::uint8_t>(N);
        } else {
            return "bad setting: " + Word;
        }
    }
    return std::nullopt;
}

} // namespace sim
