// The simulated board on the simulated parallel ports: connector pins, supply
// decoders, address counter, shift register and latch, multiplexer, and the
// bench of ports they sit on. The part in the socket, its modes and alarms,
// is in socket.cpp; its cells in part.cpp.
#include "sim/bench.h"

#include "platform/portio.h"

#include <algorithm>
#include <csignal>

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

// Every connector pin of one register: which pins a register byte puts high.
constexpr std::uint32_t RegisterPins(Reg Register) {
    std::uint32_t Pins = 0;
    for (const Pin& P : Connector) {
        if (P.Register == Register) Pins |= 1U << P.Number;
    }
    return Pins;
}
constexpr std::uint32_t DataRegisterPins = RegisterPins(Reg::Data);
constexpr std::uint32_t ControlRegisterPins = RegisterPins(Reg::Control);

constexpr std::uint32_t PinsOf(Reg Register, std::uint8_t Value) {
    std::uint32_t Pins = 0;
    for (const Pin& P : Connector) {
        if (P.Register != Register) continue;
        if ((((static_cast<unsigned>(Value) >> P.Bit) & 1U) != 0) != P.Inverted) Pins |= 1U << P.Number;
    }
    return Pins;
}

// The pins of every register byte, from the connector table.
constexpr auto PinsTable(Reg Register) {
    std::array<std::uint32_t, 256> Table{};
    for (unsigned Value = 0; Value < 256; ++Value) {
        Table[Value] = PinsOf(Register, static_cast<std::uint8_t>(Value));
    }
    return Table;
}
constexpr auto DataPinsOf = PinsTable(Reg::Data);
constexpr auto ControlPinsOf = PinsTable(Reg::Control);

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

std::uint8_t Board::LatchLines() const {
    std::uint8_t Lines = 0;
    for (std::uint8_t Q = 0; Q < 8; ++Q) {
        if (((Latch >> Q) & 1U) != 0) Lines |= static_cast<std::uint8_t>(1U << LineFromQ[Q]);
    }
    return Lines;
}

std::uint8_t Board::DataLines(bool Early) const {
    std::uint8_t Lines = Faults.Socket;
    const bool Latched = LatchDrives();
    const bool Parted = PartDrives();
    if (Parted) {
        const std::uint16_t At = Address();
        const Part::Cell& C = Socketed->Cells[At];
        Lines = Vcc() == Volts::V6 ? C.At6V : C.At5V;
        if (Vcc() == Volts::V6 && Vpp() != Volts::V12_5) {
            for (const auto& [Where, Bits] : Faults.FadeAt6V) {
                if (Where == At) Lines |= Bits;
            }
        }
        // Until VCC has settled the outputs are anything at all.
        if (!VccSettled()) Lines = static_cast<std::uint8_t>((Now * 2654435761U) >> 11);
        // Before tACC or tOE the outputs are still changing: never the
        // location's byte.
        if (Early) {
            const std::uint64_t Mix = (NowNanos + CounterClocks * 7919 + At) * 2654435761U;
            Lines ^= static_cast<std::uint8_t>((Mix >> 13) | 1U);
        }
        // Every other pass over the location's own bank: a part of several
        // banks is read bank by bank, so the counter's passes alone would
        // give one bank every odd pass and another every even one.
        const bool OddPass = (Faults.CounterStart / 16384 + BankPasses[At >> 14]) % 2 != 0;
        for (const auto& [Where, Bits] : Faults.Unstable) {
            if (Where == At && OddPass) Lines ^= Bits;
        }
        Lines = SocketSide(Lines);
    }
    if (Latched) {
        // Where both drive, the low side wins (and the board raises an alarm).
        Lines = Parted ? static_cast<std::uint8_t>(Lines & LatchLines()) : LatchLines();
    }
    Lines &= static_cast<std::uint8_t>(~Faults.StuckLow);
    Lines |= Faults.StuckHigh;
    return Lines;
}

Volts Board::Vcc() const {
    return Decode((OutputPins & PinBit(7)) != 0, (OutputPins & PinBit(8)) != 0, Volts::V6);
}

Volts Board::Vpp() const {
    return Decode((OutputPins & PinBit(2)) != 0, (OutputPins & PinBit(4)) != 0, Volts::V12_5);
}

Volts Board::Pin1() const {
    if (!Faults.SwitchDown) return Vpp();
    return OEEpromA15() ? Volts::V5 : Volts::V0;
}

Volts Board::Pin22() const {
    if (Faults.SwitchDown) return Vpp();
    return OEEpromA15() ? Volts::V5 : Volts::V0;
}

void Board::Outputs(std::uint64_t After) {
    // A change a write makes is complete at the end of its access.
    OutputsValid = std::max(OutputsValid, NowNanos + AccessNanos + After);
}

void Board::SetOutputPins(std::uint32_t Pins, Reg Written) {
    const Volts VccBefore = Vcc();
    const Volts VppBefore = Vpp();
    const PartMode ModeBefore = Mode();
    const std::optional<std::uint8_t> DrivenBefore = Driven();
    const bool CounterClock = (Pins & PinBit(14)) != 0;
    const bool ShiftClock = (Pins & PinBit(16)) != 0;
    if (CounterClock && (OutputPins & PinBit(14)) == 0) {
        ++CounterClocks; // rising edge counts
        if (Socketed) {
            Outputs(Socketed->Model->AccessNanos); // a new address
            // Back to 0: a pass over the bank the part's A14 and A15 select.
            if ((CounterClocks + Faults.CounterStart) % 16384 == 0) ++BankPasses[Address() >> 14];
        }
    }
    bool Shifted = false;
    if (ShiftClock && (OutputPins & PinBit(16)) == 0) {
        // The latch takes the shift stage as it was before this edge.
        Latch = ShiftRegister;
        const bool Serial = (OutputPins & PinBit(17)) != 0;
        ShiftRegister = static_cast<std::uint8_t>((ShiftRegister << 1) | (Serial ? 1 : 0));
        ++ShiftClocks;
        Shifted = true;
    }
    // A byte sample is the status read that follows the select's change at
    // once; any other write between them makes it a read of something else.
    SelectMoved = ((Pins ^ OutputPins) & PinBit(17)) != 0;
    // The socket lines that can be address bits (A14, A15) changed.
    if (Socketed && Written == Reg::Data && ((Pins ^ OutputPins) & (PinBit(5) | PinBit(6))) != 0) {
        const std::uint16_t Before = Address();
        OutputPins = Pins;
        if (Address() != Before) Outputs(Socketed->Model->AccessNanos);
    }
    OutputPins = Pins;
    // Only a data register write or a new latch byte can begin an alarm.
    if (Written == Reg::Data || Shifted) {
        CheckAlarms(Written == Reg::Data);
        CheckTimes(VccBefore, VppBefore, ModeBefore, DrivenBefore);
    }
    Programming = Socketed && Mode() == PartMode::Program && ProgramLevels();
}

void Board::StartFrom(std::uint8_t Data) {
    OutputPins = (OutputPins & ~DataRegisterPins) | DataPinsOf[Data];
    if (Socketed) AlarmStates = AlarmConditions();
    Programming = Socketed && Mode() == PartMode::Program && ProgramLevels();
}

std::uint32_t Board::StatusPins(bool Early) const {
    std::uint32_t Pins = 0;
    if (Overflow()) Pins |= PinBit(15);
    const bool Select =
        Faults.MuxSelectStuck >= 0 ? Faults.MuxSelectStuck != 0 : (OutputPins & PinBit(17)) != 0;
    const std::uint8_t Lines = DataLines(Early);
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
    : Tracing(Config.Trace), PacePercent(Config.PacePercent), LogControl(Config.LogControl),
      Shared(Config.Shared), BreakSignal(Config.BreakSignal), BreakAt(Config.BreakAt),
      AccessNanos(Config.AccessNanos), StretchPulse(Config.StretchPulse),
      StretchMicros(Config.StretchMicros), PauseAccess(Config.PauseAccess),
      PauseMicros(Config.PauseMicros) {
    KernelPorts = Config.KernelPorts;
    std::vector<std::uint16_t> Bases(CandidatePorts.begin(), CandidatePorts.end());
    for (const std::uint16_t At : Config.Boards) {
        if (std::find(Bases.begin(), Bases.end(), At) == Bases.end()) Bases.push_back(At);
    }
    Slots.resize(Bases.size());
    for (std::size_t I = 0; I < Slots.size(); ++I) {
        Slots[I].Base = Bases[I];
        for (const std::uint16_t At : Config.Boards) {
            if (At == Bases[I] && !Slots[I].Fitted) {
                Board& B = Slots[I].Fitted.emplace();
                B.Faults = Config.Faults;
                B.Supplies = Config.Supplies;
                B.Levels = Config.Levels;
                B.AccessNanos = Config.AccessNanos;
                if (Config.Part) {
                    B.Socketed.emplace(*Config.Part);
                    AnyPart = true;
                }
                if (Config.DataStart) {
                    B.StartFrom(*Config.DataStart);
                    Slots[I].DataRegister = *Config.DataStart;
                }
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

// The time the access just made takes, a pause after it included, in
// nanoseconds.
std::uint64_t Bench::AccessTime() const {
    return AccessNanos + (Reads + Writes == PauseAccess ? std::uint64_t{PauseMicros} * 1000 : 0);
}

void Bench::Elapse(std::uint64_t Nanos) {
    NowNanos += Nanos;
    Now = NowNanos / 1000;
    for (PortSlot& Slot : Slots) {
        if (!Slot.Fitted) continue;
        if (AnyPart && Slot.Fitted->Socketed) Slot.Fitted->Elapse(Nanos);
        Slot.Fitted->Now = Now;
        Slot.Fitted->NowNanos = NowNanos;
    }
}

std::uint64_t Bench::Wait(std::uint64_t Micros) {
    bool Pulse = false;
    for (const PortSlot& Slot : Slots) {
        Pulse = Pulse ||
                (Slot.Fitted && Slot.Fitted->Socketed && Slot.Fitted->Mode() == PartMode::Program);
    }
    if (Pulse && ++PulseWaits == StretchPulse) Micros += StretchMicros;
    Waited += Micros;
    Elapse(Micros * 1000);
    return Micros;
}

std::uint8_t Bench::In(std::uint16_t Address) {
    ++Reads;
    Count();
    std::uint16_t Offset = 0;
    PortSlot* Slot = Find(Address, Offset);
    std::uint8_t Value = 0xFF; // nothing answers: the bus floats high
    if (Slot != nullptr && Slot->Fitted) {
        switch (Offset) {
        case 1: {
            const bool Early = Slot->Fitted->Sampled();
            Value = StatusRegisterFromPins(Slot->Fitted->StatusPins(Early));
            break;
        }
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
    Elapse(AccessTime());
    return Value;
}

void Bench::Out(std::uint16_t Address, std::uint8_t Value) {
    ++Writes;
    Count();
    if (Tracing) Trace.push_back({true, Address, Value});
    std::uint16_t Offset = 0;
    PortSlot* Slot = Find(Address, Offset);
    if (Slot != nullptr && Slot->Fitted && Offset != 1) {
        Board& B = *Slot->Fitted;
        if (Offset == 0) {
            Slot->DataRegister = Value;
            B.SetOutputPins((B.OutputPins & ~DataRegisterPins) | DataPinsOf[Value], Reg::Data);
        } else {
            Slot->ControlRegister = Value;
            B.SetOutputPins((B.OutputPins & ~ControlRegisterPins) | ControlPinsOf[Value],
                            Reg::Control);
        }
    }
    // Writes to the status register go nowhere.
    Elapse(AccessTime());
}

} // namespace sim
