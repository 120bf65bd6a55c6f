// The programmer core: everything a program needs to drive the EPROM
// programmer board on a PC parallel port.
//
// A program built on the core defines the six device hooks and TopAddress,
// and links one port backend (see platform/portio.h).
#pragma once

#include <cstdint>
#include <vector>

// ---- Port access state ------------------------------------------------------

// I/O address of the port's data register; status is +1, control +2.
extern std::uint16_t BaseAddress;
// Shadow copies of the data and control registers. Those registers are never
// read: every change is made in the shadow, then the whole byte is written.
extern std::uint8_t DDataPort;
extern std::uint8_t DControlPort;
// The base addresses Init probes for the board, in this order: 0x378, 0x278
// and 0x3EB, unless a program has been told the one port to use (--port).
extern std::vector<std::uint16_t> SearchBases;

// The data register's bits, as its shadow DDataPort holds them.
inline constexpr std::uint8_t DatVpp0 = 0x01;   // set: VPP at its 0 V code
inline constexpr std::uint8_t DatOEData = 0x02; // set: latch off the data lines
inline constexpr std::uint8_t DatVpp12 = 0x04;  // set: VPP at 12.5 V
inline constexpr std::uint8_t DatOEEpromA15 = 0x08;
inline constexpr std::uint8_t DatA14PGM = 0x10;
inline constexpr std::uint8_t DatVcc0 = 0x20; // set: VCC at its 0 V code
inline constexpr std::uint8_t DatVcc6 = 0x40; // set: VCC at 6 V
inline constexpr std::uint8_t DatCEPGM = 0x80;

// The status register's overflow line (the address counter's bit 14); its
// bits 4 to 7 are the read-back multiplexer's outputs (ReadData).
inline constexpr std::uint8_t StsOverflow = 0x08;

// ---- Image buffer -----------------------------------------------------------

// TopAddress + 1 bytes, byte n mirroring device address n; erased is 0xFF.
extern std::uint8_t* EPROM;
// Highest device address; each program defines it.
extern const std::int32_t TopAddress;
// The highest address of the device in the socket, for a program whose
// buffer holds the largest of several devices: the file operations load and
// save up to it (0, the default: TopAddress). Never above TopAddress.
extern std::int32_t DeviceTop;
inline std::int32_t FileTop() {
    return DeviceTop > 0 && DeviceTop < TopAddress ? DeviceTop : TopAddress;
}

// ---- Board lines (a State or InOut argument counts any nonzero as on) ------

void SerDataAB(std::uint8_t State); // serial data / multiplexer select
void SerClock();                    // one shift clock pulse
void VCC(std::uint8_t Volts);       // 0, 5 or 6
void VPP(std::uint8_t Volts);       // 0, 5 or 12 (12.5 V)
void OEData(std::uint8_t State);    // nonzero: latch off the data lines
void OEEpromA15(std::uint8_t State);
void CEPGM(std::uint8_t State);
void A14PGM(std::uint8_t State);

// ---- Programmer link --------------------------------------------------------

// Exit levels, the process exit status that Exit hands to the system.
enum ExitLevel : std::int16_t {
    LevelPass = 0,        // "ALL PASS OK": every test passed
    LevelNotFound = 1,    // "Error programmer not found"
    LevelNoMemory = 2,    // "Error allocating memory"
    LevelHardware = 3,    // "Error in hardware (595/157)": the latch read back wrong
    LevelCounterFail = 4, // "Error counter fail"
};

void Init();
// The board made safe without a run (--safe), and the process ended: each
// base of SearchBases in turn is given the safe state at once (data
// register 0x23, then control 0x04), whatever the port held, then searched
// for the board as Init does. No supply is raised, and the latch is not
// loaded. Level 0 with "Safe to insert/remove EPROM" when the board
// answered, 1 ("Error programmer not found") when it did not.
[[noreturn]] void MakeSafe();
[[noreturn]] void Exit(std::int16_t ErrLevel);
// What the program says when a break ends its run: called once, by the
// break's ending, after every line is safe and before the process ends
// (never from a signal handler); nothing is said while it is unset.
extern void (*SayOnBreak)();
// What the program adds after "Error programmer not found" (the ports to
// try instead); nothing while it is unset.
extern void (*SayNotFound)();
std::int16_t ResetCounter();                 // 0 found the overflow change, 255 not
std::int16_t AddressClock();                 // 255 when the overflow line changed
void SetData(std::uint8_t OutByte);          // load the latch, check by read-back
void ShiftData(std::uint8_t OutByte);        // SetData's nine shift clocks alone
std::uint8_t ReadStatus();                   // the status register, one read
std::uint8_t ReadData();                     // the byte on the data lines
std::int16_t Verify(std::uint8_t CheckData); // 255 when the device drives it
void ClearPins();                            // the safe state
void ClearMemory();                          // image buffer to 0xFF

// ---- Timed pulses -------------------------------------------------------------
// A device hook brackets a timed pulse with these, from just after the write
// that starts it to just after the write that ends it: a stop (Ctrl-Z) that
// comes meanwhile waits until the pulse has ended, so that the board is never
// held or resumed half-way through a pulse; a break still ends the run at
// once with every line safe.

void PulseStart();
void PulseEnd(); // acts on a stop that waited

// A device hook brackets the pulses of one location (its unit pulses and the
// final pulse that gives it its margin) with these: a break that comes
// meanwhile takes effect at SequenceEnd, once the last pulse has ended, so
// that no location is left with its unit pulses and without its final
// pulse. A stop still waits only for the pulse under way.
//
// A break that comes while the run is stopped inside a sequence gives the
// location only what it is owed: the device hook says, as its pulses go on,
// whether the location has taken its byte and its final pulse is still to
// come (SequenceOwes(true), and false once that pulse has been given;
// SequenceStart starts from false). When it is owed, the continue powers the
// board again for that one pulse and the run ends at SequenceEnd; otherwise
// the board stays down and the run ends at once, VPP never raised again.
void SequenceStart();
void SequenceEnd(); // acts on a break that waited
void SequenceOwes(bool FinalPulse);

// Microseconds the board's supplies take to settle after a change. A stop
// waits that long after VPP falls from 12.5 V before VCC goes off, and a
// resume after VCC and again after VPP come back; the safe state waits it
// after VPP falls from 12.5 V before VCC changes. 0, the core's default,
// waits nothing; a program that raises the supplies sets it.
extern std::uint32_t SupplySettle;

// ---- Programming pulses and address scrambling -----------------------------

std::int16_t FastProgram(); // unit pulses until taken (at most 12), then 4x their sum
std::int16_t SlowProgram(); // one pulse of 50 units
std::int16_t Jumble(std::int16_t AddressIn);   // plain bit order to scrambled
std::int16_t UnJumble(std::int16_t AddressIn); // scrambled bit order to plain

// ---- Image files -------------------------------------------------------------
// Each asks for a file name on the console and reports there. A load overlays
// the buffer: addresses the file does not reach keep their contents.

void ReadRAWFile();  // raw bytes from address 0, at most FileTop() + 1 of them
void WriteRAWFile(); // the buffer up to FileTop(): FileTop() + 1 bytes
void ReadS19File();  // Motorola S1 records
void ReadHEXFile();  // Intel HEX records, placed by their address records

// ---- Operator menu -----------------------------------------------------------

// The menu's title line, which names the device and the VPP switch: each
// program that shows the menu defines it.
const char* MenuTitle();

void PrintMenu();                     // clear, options, safe socket, prompt
void DoMenu(std::int16_t MenuOption); // the action of option key '1'..'9'
void BackSpace(std::int16_t Total);   // Total backspaces to standard output

// ---- Device hooks: each program defines all six -----------------------------

void DataDirection(std::uint8_t InOut); // nonzero: latch drives the data lines
std::uint8_t ProgramPulse(std::uint8_t Time);
void BlankCheck();
void WriteEprom();
void ReadEprom();
void VerifyEprom();
