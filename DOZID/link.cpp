// The programmer link: address counter, serial data latch with read-back,
// the search for the board, the image buffer, the safe state and the
// shutdown with an exit level.
#include "DOZID/dozid.h"
#include "platform/portio.h"

#include "DOZID/regs.h"
#include "platform/console.h"
#include "platform/process.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>

std::uint8_t* EPROM = nullptr;
std::int32_t DeviceTop = 0;
std::uint32_t SupplySettle = 0;
std::vector<std::uint16_t> SearchBases(CandidatePorts.begin(), CandidatePorts.end());

namespace {

// The image buffer lives until the process ends.
std::unique_ptr<std::uint8_t[]> ImageBuffer;

// Set once Init has found the board. Without a board there is no latch to
// load, so the shutdown skips its latch load and read-back.
bool BoardFound = false;

// What the registers held when a stop came: the lines come back to them
// when the process is continued. HeldSafe: the data register holds the safe
// byte meanwhile. HeldClocks: the clocks the stop gave the counter to bring
// the address lines low before VCC fell (0: none given).
std::uint8_t HeldData = SafeDataByte;
std::uint8_t HeldControl = SafeControlByte;
bool HeldSafe = false;
std::uint32_t HeldClocks = 0;

// The board's part in breaks, stops and crashes (breaks.h). These write the
// registers directly: they run while a break or stop is acted on, and from
// a crash handler. They start from what the registers were last given, never
// from the shadows, which a line function may have changed just before the
// break or stop was acted on.
constexpr std::uint8_t VccBits = DatVcc0 | DatVcc6;
constexpr std::uint8_t VppBits = DatVpp0 | DatVpp12;
constexpr std::uint8_t SocketBits = DatOEEpromA15 | DatA14PGM | DatCEPGM;

// The data register through Steps in turn, each written only when it
// changes something: one change of the power order per write.
void DataSteps(std::uint8_t From, std::initializer_list<std::uint8_t> Steps) {
    for (const std::uint8_t Step : Steps) {
        if (Step != From) PutData(Step);
        From = Step;
    }
}

std::uint8_t With(std::uint8_t Byte, std::uint8_t Bits, std::uint8_t From) {
    return static_cast<std::uint8_t>((Byte & ~Bits) | (From & Bits));
}

// The board's supplies settle after a change (SupplySettle).
void Settle() {
    if (SupplySettle != 0) PortWait(SupplySettle);
}

// The counter's overflow line changes once every 16384 clocks, so after
// 32768 the counter stands at the same address with the line at the same
// level, as if it had never been clocked.
constexpr std::uint32_t CounterRound = 0x8000;
constexpr std::uint32_t CounterSweep = 0x4000;

bool VccOn(std::uint8_t Data) {
    return (Data & DatVcc0) == 0;
}

// Clocks for a stop or a crash: register writes and status reads only, no
// break acted on in between. The counter advances as the clock bit is
// cleared (a pulse a crash came into ends on the first clear). With
// UntilChange, stops at the clock during which the overflow line changes,
// which leaves every address line low. Returns the clocks given.
std::uint32_t ClockCounter(std::uint32_t Most, bool UntilChange) {
    const auto Rest = static_cast<std::uint8_t>(LastControlWritten & ~CtlAddressClock);
    const std::uint8_t Overflow =
        UntilChange ? PortIn(BaseAddress + StatusRegister) & StsOverflow : 0;
    for (std::uint32_t Given = 1; Given <= Most; ++Given) {
        if (LastControlWritten != (Rest | CtlAddressClock)) PutControl(Rest | CtlAddressClock);
        PutControl(Rest);
        if (UntilChange && (PortIn(BaseAddress + StatusRegister) & StsOverflow) != Overflow) {
            return Given;
        }
    }
    return Most;
}

// Before VCC falls, the address lines go low, as in the safe state: the
// counter's outputs never stay high into an unpowered part for as long as a
// stop lasts, or after a crash.
void AddressLow() {
    if (VccOn(LastDataWritten)) HeldClocks = ClockCounter(CounterSweep, true);
}

// From the data byte From down to the safe byte: VPP off first (and settled,
// when it came down from 12.5 V), then the latch off the data lines, then
// the socket lines low (the part may drive the data lines once the latch has
// stopped), VCC last. AfterLines runs between the socket lines and VCC.
void StepsDown(std::uint8_t From, void (*AfterLines)() = nullptr) {
    const std::uint8_t VppOff = With(From, VppBits, SafeDataByte);
    const std::uint8_t LatchOff = VppOff | DatOEData;
    const std::uint8_t LinesLow = With(LatchOff, SocketBits, SafeDataByte);
    DataSteps(From, {VppOff});
    if ((From & DatVpp12) != 0) Settle();
    DataSteps(VppOff, {LatchOff, LinesLow});
    if (AfterLines != nullptr) AfterLines();
    DataSteps(LinesLow, {SafeDataByte});
}

void HoldSafe() {
    HeldData = LastDataWritten;
    HeldControl = LastControlWritten;
    HeldClocks = 0;
    StepsDown(HeldData, AddressLow);
    HeldSafe = true;
}

// Back the other way round: VCC first, then the counter round to the address
// it had (once VCC has settled), then the socket lines (the part stops
// driving the data lines), then the latch, VPP last (to 12.5 V by way of
// 5 V); the run goes on once each supply has settled.
void Resume() {
    HeldSafe = false;
    const std::uint8_t VccUp = With(SafeDataByte, VccBits, HeldData);
    const std::uint8_t Lines = With(VccUp, SocketBits, HeldData);
    const std::uint8_t Latch = With(Lines, DatOEData, HeldData);
    DataSteps(LastDataWritten, {VccUp});
    if (VccOn(HeldData)) Settle();
    if (HeldClocks != 0) ClockCounter(CounterRound - HeldClocks, false);
    HeldClocks = 0;
    if (LastControlWritten != HeldControl) PutControl(HeldControl);
    // VPP rises to 12.5 V only from its read level, 5 V.
    const bool Vpp12 = (HeldData & DatVpp12) != 0;
    const std::uint8_t VppRead = Vpp12 ? With(HeldData, VppBits, 0) : HeldData;
    DataSteps(VccUp, {Lines, Latch, VppRead, HeldData});
    if (Vpp12) Settle();
}

void ControlSafe() {
    PutControl(SafeControlByte);
    AddressLow();
}

// Async-signal-safe: port accesses only.
void CrashSafe() {
    StepsDown(LastDataWritten, ControlSafe);
}

// Latch bits in the order they are shifted in.
constexpr std::array<std::uint8_t, 8> ShiftOrder = {0x04, 0x02, 0x01, 0x80, 0x40, 0x20, 0x08, 0x10};

// Every line but the latch to its safe state: steps shared by the safe
// state and the shutdown. Once VPP has been taken off 12.5 V, nothing else
// changes until it has come down: no socket line, no address and no VCC
// change meets a VPP that is still falling.
void SafeLines() {
    const bool VppHigh = (DDataPort & DatVpp12) != 0;
    OEData(255);
    OEEpromA15(0);
    VPP(0);
    if (VppHigh) Settle();
    CEPGM(0);
    A14PGM(0);
    ResetCounter();
    VCC(0);
}

} // namespace

// The counter clock is pin 14, which the port inverts: setting the bit pulls
// the pin low, and clearing it again raises the pin. The counter advances on
// that rising edge, so on the second write; between two calls the pin rests
// high. The overflow line is compared before and after the clock.
std::int16_t AddressClock() {
    const std::uint8_t DummyOverflow = ReadStatus() & StsOverflow;
    DControlPort |= CtlAddressClock;
    WriteControlPort();
    DControlPort &= static_cast<std::uint8_t>(~CtlAddressClock);
    WriteControlPortPulseEnd();
    return (ReadStatus() & StsOverflow) != DummyOverflow ? 255 : 0;
}

std::int16_t ResetCounter() {
    std::uint16_t TotalClocks = 0;
    for (;;) {
        if (AddressClock() != 0) return 0;
        ++TotalClocks;
        if (TotalClocks > 0x3FFF) return 255;
    }
}

void ShiftData(std::uint8_t OutByte) {
    for (const std::uint8_t Mask : ShiftOrder) {
        SerDataAB((OutByte & Mask) != 0 ? 255 : 0);
        SerClock();
    }
    // The latch follows the shift register one clock behind.
    SerClock();
}

void SetData(std::uint8_t OutByte) {
    ShiftData(OutByte);
    DataDirection(255);
    if (ReadData() == OutByte) return;
    LineOut("Error in hardware (595/157)");
    Exit(LevelHardware);
}

// The latch's eight outputs come back through the 157 multiplexer, four
// lines at a time, onto status bits 4 to 7. Its select input is the serial
// data line (pin 17, inverted by the port): SerDataAB(0) sets the control bit
// and pulls the pin low, SerDataAB(255) raises it.
//
//   status bit (pin)      select low     select high
//   4 (13)                D4  0x10       D2  0x04
//   5 (12)                D3  0x08       D5  0x20
//   6 (10)                D6  0x40       D7  0x80
//   7 (11, inverted)      D1  0x02       D0  0x01
//
// The eight masks below are the select-low column, then the select-high
// column, each read from the top; status bit 7 counts when it is clear.
std::uint8_t ReadData() {
    std::uint16_t ByteData = 0;
    SerDataAB(0);
    std::uint16_t BytePort = ReadStatus();
    if ((BytePort & 0x10) != 0) ByteData += 0x10;
    if ((BytePort & 0x20) != 0) ByteData += 0x08;
    if ((BytePort & 0x40) != 0) ByteData += 0x40;
    if ((BytePort & 0x80) == 0) ByteData += 0x02; // pin 11 is inverted by the port
    SerDataAB(255);
    BytePort = ReadStatus();
    if ((BytePort & 0x10) != 0) ByteData += 0x04;
    if ((BytePort & 0x20) != 0) ByteData += 0x20;
    if ((BytePort & 0x40) != 0) ByteData += 0x80;
    if ((BytePort & 0x80) == 0) ByteData += 0x01;
    return static_cast<std::uint8_t>(ByteData & 0xFF);
}

std::int16_t Verify(std::uint8_t CheckData) {
    DataDirection(0);
    return ReadData() == CheckData ? 255 : 0;
}

void ClearPins() {
    SetData(0);
    SafeLines();
    LineOut("Safe to insert/remove EPROM");
}

void ClearMemory() {
    for (std::int32_t AddressCounter = 0; AddressCounter <= TopAddress; ++AddressCounter) {
        EPROM[AddressCounter] = 0xFF;
    }
}

void Init() {
    DDataPort = 0;
    DControlPort = 0;
    LineOut("Waiting for programmer response");
    std::uint16_t FoundAt = 0;
    for (const std::uint16_t Candidate : SearchBases) {
        BaseAddress = Candidate;
        if (ResetCounter() == 0) FoundAt = Candidate;
    }
    if (FoundAt == 0) {
        LineOut("Error programmer not found");
        if (SayNotFound != nullptr) SayNotFound();
        Exit(LevelNotFound);
    }
    BaseAddress = FoundAt;
    BoardFound = true;
    // From here on a break, a stop or a crash first makes the board safe.
    GuardBoard(
        {.EndOnBreak = BreakExit, .HoldSafe = HoldSafe, .Resume = Resume, .CrashSafe = CrashSafe});
    FormatOut("Programmer found at %3X\n", FoundAt);
    try {
        ImageBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(
            static_cast<std::size_t>(TopAddress) + 1);
    } catch (const std::bad_alloc&) {
        LineOut("Error allocating memory");
        Exit(LevelNoMemory);
    }
    EPROM = ImageBuffer.get();
    ClearMemory();
    ClearPins();
}

// What the data register holds before the program's first write is not
// known (it is never read): after the kernel's parallel port driver probed
// the port, as a rule 0x04, which on this board is VPP at 12.5 V, VCC at
// 5 V, the latch driving the data lines and every socket line low. The one
// byte that raises no supply from any of them is the safe byte itself, so
// it goes out whole in the first write: VPP and VCC go to their 0 V codes
// together (the parts' datasheets let them be removed at the same time),
// the latch off the data lines and the socket lines low with them. The
// control register follows with the shift clock high, where the kernel's
// claim (0x0C) and a run's safe state leave it, so the latch is not clocked
// there; then the search's counter clocks, with VCC off as in every search.
// No guard is needed for breaks: from the first write on, the board is as
// safe as a break would leave it.
void MakeSafe() {
    LineOut("Waiting for programmer response");
    std::uint16_t FoundAt = 0;
    for (const std::uint16_t Candidate : SearchBases) {
        BaseAddress = Candidate;
        DDataPort = SafeDataByte;
        WriteDataPort();
        DControlPort = SafeControlByte;
        WriteControlPort();
        if (ResetCounter() == 0) FoundAt = Candidate;
    }
    if (FoundAt == 0) {
        LineOut("Error programmer not found");
        if (SayNotFound != nullptr) SayNotFound();
        EndProcess(LevelNotFound);
    }
    BaseAddress = FoundAt;
    FormatOut("Programmer found at %3X\n", FoundAt);
    LineOut("Safe to insert/remove EPROM");
    EndProcess(LevelPass);
}

void (*SayOnBreak)() = nullptr;
void (*SayNotFound)() = nullptr;

void BreakExit() {
    static bool Ending = false;
    if (Ending) return; // the safe-state writes below pass through here too
    // A location's pulses are under way: the break waits for the last of
    // them (SequenceEnd). One that came while the run was stopped gives the
    // location only what it is owed: its final pulse, when it took its byte
    // and has not had it yet (the board comes back for that pulse alone);
    // otherwise the board stays down and the run ends here.
    if (InSequence) {
        if (!HeldSafe) return;
        if (SequenceOwed) {
            Resume();
            return;
        }
    }
    Ending = true;
    const int Signal = BreakSignal;
    // From what the board was last given (the safe byte, when stopped), not
    // from a shadow changed for a write that has not happened.
    DDataPort = LastDataWritten;
    DControlPort = LastControlWritten;
    // VPP off first (and settled, when it was at 12.5 V): a programming
    // pulse the break came into ends here, before any other line moves.
    const bool VppHigh = (DDataPort & DatVpp12) != 0;
    if ((DDataPort & VppBits) != DatVpp0) VPP(0);
    if (VppHigh) Settle();
    // Finish a shift or counter clock pulse that the break interrupted and
    // leave the serial line as a read-back leaves it; then every line to the
    // safe state. The latch is not loaded again: it is off the data lines.
    DControlPort =
        static_cast<std::uint8_t>((DControlPort | CtlShiftClock) & ~(CtlSerData | CtlAddressClock));
    WriteControlPort();
    SafeLines();
    // The board is safe: the program's last word on the run, on a line of
    // its own.
    if (SayOnBreak != nullptr) {
        ConsoleStatusDrop();
        SayOnBreak();
    }
    EndProcess(128 + Signal);
}

void Exit(std::int16_t ErrLevel) {
    // After a failed read-back the latch is not loaded again; without a
    // board there is no latch to load.
    if (ErrLevel != LevelHardware && BoardFound) SetData(0);
    SafeLines();
    EndProcess(ErrLevel);
}
