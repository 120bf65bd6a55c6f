// The part in the simulated board's socket as the board's pins drive it:
// its mode, the supply on its VPP pin and whether it is in its tolerance,
// the address it sees, the settle of its supplies and the edges of its
// pulses, and the alarms of what a real part would suffer. Its cells and
// their programming are in part.cpp.
#include "sim/board.h"

namespace sim {

const char* AlarmName(Alarm Kind) {
    switch (Kind) {
    case Alarm::VoltagePair:
        return "voltage-pair";
    case Alarm::VppWithoutVcc:
        return "vpp-without-vcc";
    case Alarm::LineWithoutVcc:
        return "line-high-without-vcc";
    case Alarm::BusFight:
        return "latch-and-part-drive";
    case Alarm::HighVoltagePin:
        return "vpp-on-address-or-oe";
    case Alarm::ProgramVoltage:
        return "program-voltage";
    case Alarm::VccUnsettled:
        return "vcc-not-settled";
    case Alarm::VppUnsettled:
        return "vpp-not-settled";
    case Alarm::VccWhileVppFalls:
        return "vcc-while-vpp-falls";
    case Alarm::DataSetup:
        return "data-setup-tds";
    case Alarm::DataHold:
        return "data-hold-tdh";
    case Alarm::OutputEnableSetup:
        return "oe-setup-toes";
    case Alarm::LongPulse:
        return "pulse-too-long";
    case Alarm::EarlySample:
        return "read-before-tacc";
    case Alarm::LineBeforeVcc:
        return "line-high-before-vcc-settled";
    case Alarm::ManyPulses:
        return "pulses-beyond-sheet";
    }
    return "?";
}

namespace {

// The part's programming supply, by the pin its model has it on.
Volts PartVpp(const PartModel& Model, Volts Pin1, Volts Pin22) {
    if (Model.Pin1 == PinUse::Vpp) return Pin1;
    if (Model.Pin22 == PinUse::OutputEnableVpp) return Pin22;
    return Volts::V5;
}

std::uint32_t Millivolts(const SupplyLevels& Board, Volts Level) {
    switch (Level) {
    case Volts::V5:
        return Board.Vcc5;
    case Volts::V6:
        return Board.Vcc6;
    case Volts::V12_5:
        return Board.Vpp12;
    default:
        return 0;
    }
}

} // namespace

PartMode Board::Mode() const {
    const Volts Supply = Vcc();
    if (Supply == Volts::V0 || Supply == Volts::Invalid) return PartMode::Unpowered;
    const PartModel& Model = Socketed ? *Socketed->Model : DefaultModel();
    const Volts At22 = Pin22();
    const bool Pulsing = PartVpp(Model, Pin1(), At22) == Volts::V12_5;
    const bool ChipOn = !CEPGM();
    // /OE is active at 0 V, on a plain /OE pin and on an /OE-VPP one alike.
    const bool OutputOn = At22 == Volts::V0;
    if (!Pulsing) {
        if (!ChipOn) return PartMode::Standby;
        return OutputOn ? PartMode::Read : PartMode::OutputDisable;
    }
    if (Model.PulseOnChipEnable) {
        // The pulse is /CE low with /OE high; verify is /OE low (with /CE
        // high, or low as the datasheets' optional verify).
        if (OutputOn) return PartMode::ProgramVerify;
        return ChipOn ? PartMode::Program : PartMode::ProgramInhibit;
    }
    if (!ChipOn) return PartMode::Standby;
    if (OutputOn) return PartMode::ProgramVerify;
    const bool Strobe = Model.Pin27 == PinUse::Program && !A14PGM();
    return Strobe ? PartMode::Program : PartMode::ProgramInhibit;
}

bool Board::ProgramLevels() const {
    if (!Socketed) return false;
    const PartModel& Model = *Socketed->Model;
    // VPP at 5 V is VCC's 5 V supply.
    const Volts AtVpp = PartVpp(Model, Pin1(), Pin22());
    std::uint32_t Vpp = Millivolts(Levels, AtVpp);
    // Under the load of a pulse, VPP sags by the board's droop.
    if (AtVpp == Volts::V12_5) Vpp -= std::min<std::uint32_t>(Vpp, Levels.VppDroop);
    const std::uint32_t Vcc = Millivolts(Levels, this->Vcc());
    return Vpp >= Model.VppLow && Vpp <= Model.VppHigh && Vcc >= Model.VccLow &&
           Vcc <= Model.VccHigh;
}

std::uint32_t Board::ProgramShare() const {
    const PartModel& Model = *Socketed->Model;
    const auto Share = [](std::uint32_t Level, std::uint32_t Low, std::uint32_t High) {
        const std::uint32_t Middle = (Low + High) / 2;
        if (Level >= Middle) return 1000U;
        if (Level <= Low) return 700U;
        return 700U + 300U * (Level - Low) / (Middle - Low);
    };
    std::uint32_t Vpp = Levels.Vpp12;
    Vpp -= std::min<std::uint32_t>(Vpp, Levels.VppDroop);
    return Share(Vpp, Model.VppLow, Model.VppHigh) *
           Share(Millivolts(Levels, Vcc()), Model.VccLow, Model.VccHigh) / 1000;
}

bool Board::PartDrives() const {
    if (!Socketed) return false;
    const PartMode Current = Mode();
    return Current == PartMode::Read || Current == PartMode::ProgramVerify;
}

std::uint16_t Board::Address() const {
    std::uint32_t Lines = PartAddress(Socketed ? Socketed->Order : Wiring::AsBuilt,
                                      CounterClocks + Faults.CounterStart);
    // Faults between the socket and the board on A0..A13.
    Lines = (Lines & ~std::uint32_t{Faults.SocketAddressLow}) | Faults.SocketAddressHigh;
    if (!Socketed) return static_cast<std::uint16_t>(Lines);
    const PartModel& Model = *Socketed->Model;
    if (Model.Pin26 == PinUse::NotConnected) Lines &= 0x1FFF;
    if (Model.Pin27 == PinUse::Address && A14PGM()) Lines |= 0x4000;
    if (Model.Pin1 == PinUse::Address && Pin1() != Volts::V0) Lines |= 0x8000;
    return static_cast<std::uint16_t>(Lines % Socketed->Size);
}

std::uint8_t Board::SocketSide(std::uint8_t Lines) const {
    return static_cast<std::uint8_t>((Lines & ~Faults.SocketDataLow) | Faults.SocketDataHigh);
}

bool Board::VccSettled() const {
    return !VccChanged || Now >= *VccChanged + Supplies.VccRise;
}

bool Board::VppSettled() const {
    return !VppRose || Now >= *VppRose + Supplies.VppRise;
}

std::optional<std::uint8_t> Board::Driven() const {
    if (!LatchDrives()) return std::nullopt;
    return LatchLines();
}

bool Board::Sampled() {
    // A byte is read in two samples, each just after the multiplexer's
    // select changed; a sample for the overflow line alone reads no byte.
    const bool ByteSample = SelectMoved;
    SelectMoved = false;
    if (!ByteSample || !PartDrives()) return false;
    if (!VccSettled() && !VccEarly) {
        VccEarly = true;
        Raise(Alarm::VccUnsettled);
    }
    // The read samples at the start of its access.
    const bool Early = NowNanos < OutputsValid + MultiplexerNanos;
    if (Early && !SampleEarly) Raise(Alarm::EarlySample);
    SampleEarly = Early;
    return Early;
}

// The supplies' and the pulse edges' times, once per change of the pins.
void Board::CheckTimes(Volts VccBefore, Volts VppBefore, PartMode ModeBefore,
                       std::optional<std::uint8_t> DrivenBefore) {
    const Volts VccNow = Vcc();
    const Volts VppNow = Vpp();
    // The part's alarms; an empty socket has nothing to harm.
    if (VccNow != VccBefore) {
        if (Socketed && VppFell && Now < *VppFell + Supplies.VppFall) {
            Raise(Alarm::VccWhileVppFalls);
        }
        VccChanged = Now;
        VccEarly = false;
        if (VccBefore == Volts::V0) VccPowered = Now;
    }
    if (VppNow != VppBefore) {
        if (VppNow == Volts::V12_5) {
            VppRose = Now;
            VppEarly = false;
        } else if (VppBefore == Volts::V12_5) {
            VppFell = Now;
        }
    }
    if (!Socketed) return;
    const PartMode ModeNow = Mode();
    // A pulse that ends with this change ends now; whatever else changes
    // with it comes too early.
    if (ModeBefore == PartMode::Program && ModeNow != PartMode::Program) {
        PulseEnded = Now;
        const std::uint64_t Longest = std::uint64_t{Socketed->Model->LongestPulse} * 1000;
        if (NowNanos - PulseBegan > Longest) Raise(Alarm::LongPulse);
    }
    if (ModeNow == PartMode::Program && ModeBefore != PartMode::Program) {
        PulseBegan = NowNanos;
        // One more pulse at this location than its sheet allows.
        const std::uint16_t Count = Socketed->CountPulse(Address(), SocketSide(DataLines()));
        if (Count == std::uint32_t{Socketed->Model->MostPulses} + 1) Raise(Alarm::ManyPulses);
    }
    // The outputs come on: valid tOE after /OE falls, tACC after /CE does.
    const bool DrivesNow = ModeNow == PartMode::Read || ModeNow == PartMode::ProgramVerify;
    const bool DroveBefore = ModeBefore == PartMode::Read || ModeBefore == PartMode::ProgramVerify;
    if (DrivesNow && !DroveBefore) {
        const bool ChipEnabled =
            ModeBefore == PartMode::Standby || ModeBefore == PartMode::Unpowered;
        Outputs(ChipEnabled ? Socketed->Model->AccessNanos : Socketed->Model->OutputEnableNanos);
    }
    const bool Recent = PulseEnded && Now < *PulseEnded + EdgeMicros;
    if (Driven() != DrivenBefore) {
        if (Recent) Raise(Alarm::DataHold);
        DataChanged = Now;
    }
    if (ModeNow == ModeBefore) return;
    if (ModeNow == PartMode::Program) {
        if (!VccSettled() && !VccEarly) {
            VccEarly = true;
            Raise(Alarm::VccUnsettled);
        }
        if (!VppSettled() && !VppEarly) {
            VppEarly = true;
            Raise(Alarm::VppUnsettled);
        }
        if (Now < DataChanged + EdgeMicros) Raise(Alarm::DataSetup);
    }
    if (ModeNow == PartMode::ProgramVerify && Recent) Raise(Alarm::OutputEnableSetup);
}

void Board::Raise(Alarm Kind) {
    ++Alarms;
    ++AlarmCounts[static_cast<std::size_t>(Kind)];
    LastAlarm = Kind;
}

void Board::CheckAlarms(bool PairWritten) {
    if (PairWritten && (Vcc() == Volts::Invalid || Vpp() == Volts::Invalid)) {
        Raise(Alarm::VoltagePair);
    }
    if (!Socketed) return;
    // The part's own alarms are raised when their condition begins.
    const std::uint32_t States = AlarmConditions();
    const std::uint32_t Begun = States & ~AlarmStates;
    AlarmStates = States;
    for (std::size_t Kind = 1; Kind < AlarmKinds; ++Kind) {
        if ((Begun & (1U << Kind)) != 0) Raise(static_cast<Alarm>(Kind));
    }
}

std::uint32_t Board::AlarmConditions() const {
    const bool Unpowered = Vcc() == Volts::V0;
    std::uint32_t States = 0;
    if (Unpowered && Vpp() != Volts::V0) States |= 1U << static_cast<int>(Alarm::VppWithoutVcc);
    if (Unpowered &&
        (CEPGM() || OEEpromA15() || A14PGM() || (LatchDrives() && LatchLines() != 0))) {
        States |= 1U << static_cast<int>(Alarm::LineWithoutVcc);
    }
    if (LatchDrives() && PartDrives()) States |= 1U << static_cast<int>(Alarm::BusFight);
    // The part's inputs are rated against its VCC: none high until VCC has
    // settled after rising from 0 V.
    if (!Unpowered && Vcc() != Volts::Invalid && Now < VccPowered + Supplies.VccRise &&
        (CEPGM() || OEEpromA15() || A14PGM() || (LatchDrives() && LatchLines() != 0))) {
        States |= 1U << static_cast<int>(Alarm::LineBeforeVcc);
    }
    // 12.5 V where the part has an address input or a plain /OE: the VPP
    // switch is not where the part needs it.
    const PartModel& Model = *Socketed->Model;
    if ((Pin1() == Volts::V12_5 && Model.Pin1 == PinUse::Address) ||
        (Pin22() == Volts::V12_5 && Model.Pin22 == PinUse::OutputEnable)) {
        States |= 1U << static_cast<int>(Alarm::HighVoltagePin);
    }
    if (Mode() == PartMode::Program && !ProgramLevels()) {
        States |= 1U << static_cast<int>(Alarm::ProgramVoltage);
    }
    return States;
}

void Board::Elapse(std::uint64_t Nanos) {
    if (!Programming) {
        PulseNanos = 0;
        return;
    }
    PulseNanos += Nanos * ProgramShare() / 1000;
    if (PulseNanos < 1000) return;
    Socketed->Pulse(Address(), SocketSide(DataLines()), PulseNanos / 1000);
    PulseNanos %= 1000;
}

} // namespace sim
