// The port backend of the simulated bench.
//
// With no settings it is a healthy board at 0x378, with what the program
// puts in its socket (ProgramBoard). The environment may set up another bench
// (BOARDSIM, see ParseSetup, read after the program's settings) and name a
// log file (BOARDSIM_LOG) that records every write of the data register,
// with the voltages and socket lines the board decodes from it, every write
// of the control register, every change of the mode of the part in the
// socket and every alarm, each with the virtual time and the port access,
// and the state of every board when the process ends, with its part's weak
// locations (weak=N weakat=the first few), however it ends while it can
// still act (exit, a break before the board is guarded, a crash); and a file
// that keeps the part from one run to the next (BOARDSIM_PART, or
// BOARDSIM_SAVE with contents=).
//
// The log is written in blocks: a programming run writes the control
// register a million times. Everything up to a data register write, an
// alarm or the end is in the file before the program goes on, so a test
// that watches the log while the program waits sees every line.
//
// Time is virtual: each port access takes a microsecond, and PortWait moves
// the clock on without waiting at all.
//
// The environment is read at the first port access, so that nothing is
// opened before a program's main has run (its standard descriptors must be
// in place first).
#include "platform/breaks.h"
#include "platform/descriptor.h"
#include "platform/portio.h"
#include "platform/process.h"
#include "sim/bench.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

std::unique_ptr<Bench> Active;

// Log of what the board sees, for tests that run whole programs.
class BoardLog {
  public:
    BoardLog() = default;
    void Open() {
        const char* Path = std::getenv("BOARDSIM_LOG");
        if (Path != nullptr && *Path != '\0') {
            Fd = Descriptor(open(Path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        }
    }
    ~BoardLog() { End(); }
    BoardLog(const BoardLog&) = delete;
    BoardLog& operator=(const BoardLog&) = delete;

    bool On() const { return Fd.Valid(); }

    // The end line of every board, once, and everything before it.
    void End() {
        if (!Fd || Finished) return;
        Finished = true;
        if (Active) {
            for (const PortSlot& Slot : Active->AllSlots()) {
                if (Slot.Fitted) Line("end", Slot.Base, Slot);
            }
            Add("accesses reads=%llu writes=%llu\n", static_cast<unsigned long long>(Active->Reads),
                static_cast<unsigned long long>(Active->Writes));
        }
        Flush();
    }

    void Line(const char* Tag, std::uint16_t Base, const PortSlot& Slot) {
        const Board& B = *Slot.Fitted;
        const bool End = B.Socketed && std::string_view(Tag) == "end";
        Add("%s base=%X data=%02X control=%02X vcc=%s vpp=%s latch=%s latched=%02X oea15=%d "
            "a14pgm=%d cepgm=%d alarms=%llu counter=%llu shift=%llu t=%llu access=%llu%s",
            Tag, Base, Slot.DataRegister, Slot.ControlRegister, VoltsName(B.Vcc()),
            VoltsName(B.Vpp()), B.LatchDrives() ? "drives" : "off", B.LatchLines(),
            B.OEEpromA15() ? 1 : 0, B.A14PGM() ? 1 : 0, B.CEPGM() ? 1 : 0,
            static_cast<unsigned long long>(B.Alarms),
            static_cast<unsigned long long>(B.CounterClocks),
            static_cast<unsigned long long>(B.ShiftClocks),
            static_cast<unsigned long long>(Active ? Active->Now : 0), Accesses(), End ? "" : "\n");
        // At the end, the part's weak locations: how many, and the first few.
        if (End) Weak(*B.Socketed);
    }

    // A control register write: the clocks it gave and the serial line.
    void Control(std::uint16_t Base, const PortSlot& Slot) {
        const Board& B = *Slot.Fitted;
        Add("control base=%X control=%02X counter=%llu shift=%llu t=%llu access=%llu\n", Base,
            Slot.ControlRegister, static_cast<unsigned long long>(B.CounterClocks),
            static_cast<unsigned long long>(B.ShiftClocks),
            static_cast<unsigned long long>(Active->Now), Accesses());
    }

    void Mode(std::uint16_t Base, const Board& B, std::uint64_t Now) {
        Add("mode t=%llu access=%llu base=%X %s vcc=%s vpp=%s address=%04X\n",
            static_cast<unsigned long long>(Now), Accesses(), Base, PartModeName(B.Mode()),
            VoltsName(B.Vcc()), VoltsName(B.Vpp()), B.Address());
    }

    void Raised(std::uint16_t Base, const Board& B, std::uint64_t Now) {
        Add("alarm t=%llu base=%X %s alarms=%llu\n", static_cast<unsigned long long>(Now), Base,
            B.LastAlarm ? AlarmName(*B.LastAlarm) : "?", static_cast<unsigned long long>(B.Alarms));
        Flush();
    }

    // Into the file: what the program has done so far.
    void Flush() {
        std::size_t Done = 0;
        while (Done < Used) {
            const ssize_t Put = write(Fd.Get(), Pending + Done, Used - Done);
            if (Put <= 0) break;
            Done += static_cast<std::size_t>(Put);
        }
        Used = 0;
    }

    // The part's weak locations: how many, and the first eight. A fixed
    // buffer and no list of them: the end line may be written from a crash
    // handler (the last word), where nothing may be allocated.
    void Weak(const Part& Socketed) {
        std::size_t Count = 0;
        for (const Part::Cell& C : Socketed.Cells) Count += C.Weak() ? 1U : 0U;
        char Text[128];
        int Length = std::snprintf(Text, sizeof Text, " weak=%zu weakat=", Count);
        std::size_t Named = 0;
        for (std::uint32_t Address = 0; Address < Socketed.Size && Named < 8 && Length > 0;
             ++Address) {
            if (!Socketed.Cells[Address].Weak()) continue;
            Length += std::snprintf(Text + Length, sizeof Text - static_cast<std::size_t>(Length),
                                    Named == 0 ? "%04X" : ",%04X", Address);
            ++Named;
        }
        if (Length > 0) Add("%s\n", Text);
    }

  private:
    static constexpr std::size_t Block = 65536;
    Descriptor Fd;
    bool Finished = false;
    // A fixed block, so that a crash handler that ends the log allocates nothing.
    char Pending[Block];
    std::size_t Used = 0;

    static unsigned long long Accesses() {
        return Active ? static_cast<unsigned long long>(Active->Reads + Active->Writes) : 0;
    }

    void Add(const char* Format, ...) __attribute__((format(printf, 2, 3))) {
        if (!Fd) return;
        if (Block - Used < 512) Flush();
        va_list Args;
        va_start(Args, Format);
        const int Length = std::vsnprintf(Pending + Used, Block - Used, Format, Args);
        va_end(Args);
        if (Length > 0) Used += std::min(static_cast<std::size_t>(Length), Block - Used - 1);
    }
};

BoardLog Log;

// At the end of a run, on standard error: every alarm the simulated part
// raised, by kind and count, so that whoever tries the simulator sees what a
// real part would have suffered. Nothing when there were none. From a fixed
// buffer, written at once: it may run from a crash handler.
void NameAlarms() {
    static bool Named = false;
    if (!Active || Named) return;
    Named = true;
    for (const PortSlot& Slot : Active->AllSlots()) {
        const std::uint16_t Base = Slot.Base;
        const Board* B = Slot.Fitted ? &*Slot.Fitted : nullptr;
        if (B == nullptr || B->Alarms == 0) continue;
        char Text[768];
        int Length =
            std::snprintf(Text, sizeof Text, "Simulated %s", B->Socketed ? "part" : "board");
        if (Base != CandidatePorts[0]) {
            Length += std::snprintf(Text + Length, sizeof Text - static_cast<std::size_t>(Length),
                                    " at %X", Base);
        }
        Length += std::snprintf(Text + Length, sizeof Text - static_cast<std::size_t>(Length),
                                ": %llu alarm%s:", static_cast<unsigned long long>(B->Alarms),
                                B->Alarms == 1 ? "" : "s");
        const char* Separator = " ";
        for (std::size_t Kind = 0; Kind < AlarmKinds; ++Kind) {
            if (B->AlarmCounts[Kind] == 0) continue;
            Length += std::snprintf(Text + Length, sizeof Text - static_cast<std::size_t>(Length),
                                    "%s%s x%llu", Separator, AlarmName(static_cast<Alarm>(Kind)),
                                    static_cast<unsigned long long>(B->AlarmCounts[Kind]));
            Separator = ", ";
        }
        Length += std::snprintf(Text + Length, sizeof Text - static_cast<std::size_t>(Length),
                                " (a real part would have suffered them)\n");
        const std::size_t Size = std::min(static_cast<std::size_t>(Length), sizeof Text - 1);
        for (std::size_t Done = 0; Done < Size;) {
            const ssize_t Put = write(STDERR_FILENO, Text + Done, Size - Done);
            if (Put <= 0) break;
            Done += static_cast<std::size_t>(Put);
        }
    }
}

// A part carried from one run to the next: with BOARDSIM_PART=FILE, the
// part in the socket starts with what FILE holds when it exists (as
// contents=FILE puts it there), and what the part holds at the end is
// written to FILE when the process ends; a save that fails is reported on
// standard error. BOARDSIM_SAVE=FILE only saves, for contents=FILE to load.
// What is saved: the contents of the part in the first socket that has one
// (as a read at VCC 5 V shows them), and in FILE.weak beside it the
// locations short of their margin, with their pulse time, which
// contents=FILE brings back too. A run that never reached the port leaves
// both alone.

// A file written whole from pieces, with nothing allocated: the crash
// handler's last word writes through it too. Code: the errno of the first
// failure, or 0.
class WholeFile {
  public:
    explicit WholeFile(const char* Path)
        : Fd(open(Path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), Code(Fd < 0 ? errno : 0) {
    }
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile() {
        if (Fd >= 0) close(Fd);
    }
    void Put(const char* Text, std::size_t Length) {
        while (Code == 0 && Length != 0) {
            const ssize_t Done = write(Fd, Text, Length);
            if (Done < 0 && errno == EINTR) continue;
            if (Done <= 0) {
                Code = Done < 0 ? errno : ENOSPC;
                return;
            }
            Text += Done;
            Length -= static_cast<std::size_t>(Done);
        }
    }
    int Close() {
        if (Fd >= 0 && close(Fd) != 0 && Code == 0) Code = errno;
        Fd = -1;
        return Code;
    }

  private:
    int Fd;
    int Code;
};

// What BOARDSIM_PART kept beyond the part in the socket (a larger part's
// upper banks, and their lines of FILE.weak): this run's part never
// reaches them, so its save writes them back as they were. Made when the
// kept part is loaded; the save only writes them, allocating nothing.
std::vector<std::uint8_t> KeptBeyond;
std::string KeptWeakBeyond;

// The part of the first socket that has one, or none.
const Part* SocketedPart() {
    if (!Active) return nullptr;
    for (const PortSlot& Slot : Active->AllSlots()) {
        if (Slot.Fitted && Slot.Fitted->Socketed) return &*Slot.Fitted->Socketed;
    }
    return nullptr;
}

// Saves the part to Path and its weak locations to Path.weak, and with Kept
// what BOARDSIM_PART kept beyond them; the errno of a failure, or 0.
// Allocates nothing, so that a crash handler may call it.
int SavePart(const Part& Socketed, const char* Path, bool Kept) {
    {
        WholeFile Contents(Path);
        char Block[4096];
        std::size_t Used = 0;
        for (std::uint32_t Address = 0; Address < Socketed.Size; ++Address) {
            Block[Used++] = static_cast<char>(Socketed.At(static_cast<std::uint16_t>(Address)));
            if (Used == sizeof Block) {
                Contents.Put(Block, Used);
                Used = 0;
            }
        }
        Contents.Put(Block, Used);
        if (Kept) Contents.Put(reinterpret_cast<const char*>(KeptBeyond.data()), KeptBeyond.size());
        if (const int Code = Contents.Close()) return Code;
    }
    // Beside them, what no read shows: the locations short of their margin,
    // with their state, which contents=FILE brings back too.
    char WeakPath[4096];
    const int Named = std::snprintf(WeakPath, sizeof WeakPath, "%s.weak", Path);
    if (Named < 0 || static_cast<std::size_t>(Named) >= sizeof WeakPath) return ENAMETOOLONG;
    WholeFile Weak(WeakPath);
    for (std::uint32_t Address = 0; Address < Socketed.Size; ++Address) {
        const Part::Cell& C = Socketed.Cells[Address];
        if (C.Pulsed == 0 || C.Pulsed >= std::uint64_t{C.Margin} * C.Need) continue;
        char Line[128];
        const int Length = std::snprintf(
            Line, sizeof Line, "%04X at5v=%02X at6v=%02X data=%02X pulsed=%u need=%u%s\n", Address,
            C.At5V, C.At6V, C.PulsedData, C.Pulsed, C.Need, C.Weak() ? " weak" : "");
        if (Length > 0) Weak.Put(Line, static_cast<std::size_t>(Length));
    }
    if (Kept) Weak.Put(KeptWeakBeyond.data(), KeptWeakBeyond.size());
    return Weak.Close();
}

// Saves the part where BOARDSIM_PART and BOARDSIM_SAVE say, once, however
// the run ends: at exit, or from the last word of a way out that skips the
// clean-up (a crash, a break before the board is guarded). A save that
// fails is said on standard error.
struct PartSaver {
    PartSaver() = default;
    PartSaver(const PartSaver&) = delete;
    PartSaver& operator=(const PartSaver&) = delete;
    ~PartSaver() { SaveOnce(); }
    // A run refused before it had a part of its own saves none.
    void Disarm() { Saved = true; }

    void SaveOnce() {
        if (Saved) return;
        Saved = true;
        const Part* Socketed = SocketedPart();
        if (Socketed == nullptr) return;
        for (const char* Name : {"BOARDSIM_PART", "BOARDSIM_SAVE"}) {
            const char* Path = std::getenv(Name);
            if (Path == nullptr || *Path == '\0') continue;
            const bool Kept = std::string_view(Name) == "BOARDSIM_PART";
            if (const int Code = SavePart(*Socketed, Path, Kept)) {
                // A fixed buffer: the save may run from a crash handler.
                char Text[512];
                const int Length =
                    std::snprintf(Text, sizeof Text, "%s: cannot save the part to %s: %s\n", Name,
                                  Path, strerrordesc_np(Code));
                if (Length > 0) {
                    const ssize_t Ignored =
                        write(STDERR_FILENO, Text,
                              std::min(static_cast<std::size_t>(Length), sizeof Text - 1));
                    static_cast<void>(Ignored);
                }
            }
        }
    }

  private:
    bool Saved = false;
};

PartSaver Saver;

// The alarms named as the process ends normally.
struct AlarmNamer {
    AlarmNamer() = default;
    AlarmNamer(const AlarmNamer&) = delete;
    AlarmNamer& operator=(const AlarmNamer&) = delete;
    ~AlarmNamer() { NameAlarms(); }
};
AlarmNamer Namer;

// The settings of the part the program chose (ChooseSocketPart), or empty.
std::string SocketPart;

// The simulated socket is one socket: a run that keeps its part in a file
// holds the file (an exclusive flock, released when the process ends) for
// the whole run, and a second run that would share it is refused before it
// touches the board. The file is made, empty (an erased part), when there
// is none yet; where it cannot be made, no other run can share it either,
// and the save at the end says why it failed.
void HoldSocket(const char* Path) {
    // Never closed: the lock lasts until the process has ended, its last
    // save included.
    const int Fd = open(Path, O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (Fd < 0) return;
    while (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            std::fprintf(stderr,
                         "BOARDSIM_PART: %s is the socket of another run of the simulator, which "
                         "holds it; one socket, one run at a time: nothing was done\n",
                         Path);
        } else {
            std::fprintf(stderr, "BOARDSIM_PART: cannot lock %s: %s\n", Path, std::strerror(errno));
        }
        // The terminal as it was found (the menu has it in key mode), and
        // the other run's part left alone.
        Saver.Disarm();
        EndProcess(125);
    }
}

// The part BOARDSIM_PART kept into Into, as contents= puts it there; what
// lies beyond the part's size is kept aside for the save.
void LoadKept(const char* Path, PartSetup& Into) {
    if (auto Error = LoadContents(Path, Into)) {
        std::fprintf(stderr, "BOARDSIM_PART: %s\n", Error->c_str());
        std::_Exit(125);
    }
    const std::uint32_t Size = Into.Model->Size;
    if (Into.Contents.size() > Size) {
        KeptBeyond.assign(Into.Contents.begin() + Size, Into.Contents.end());
    }
    std::ifstream Weak(std::string(Path) + ".weak");
    for (std::string Line; std::getline(Weak, Line);) {
        if (std::strtoul(Line.c_str(), nullptr, 16) >= Size) KeptWeakBeyond += Line + '\n';
    }
}

// The program's settings, then BOARDSIM's; a malformed one ends the run.
Setup FromSettings() {
    Setup Config;
    if (auto Error = ParseSetup(ProgramBoard, Config)) {
        std::fprintf(stderr, "the program's board: %s\n", Error->c_str());
        std::_Exit(125);
    }
    if (!SocketPart.empty()) {
        if (auto Error = ParseSetup(SocketPart, Config)) {
            std::fprintf(stderr, "the program's part: %s\n", Error->c_str());
            std::_Exit(125);
        }
    }
    if (const char* Text = std::getenv("BOARDSIM")) {
        if (auto Error = ParseSetup(Text, Config)) {
            std::fprintf(stderr, "BOARDSIM: %s\n", Error->c_str());
            std::_Exit(125);
        }
    }
    return Config;
}

Bench& FromEnvironment() {
    Log.Open();
    // The ways out that skip the process's clean-up still end the log, keep
    // the part and name the alarms.
    OnAbruptEnd([] {
        Log.End();
        Saver.SaveOnce();
        NameAlarms();
    });
    Setup Config = FromSettings();
    // The part kept by an earlier run, when there was one.
    const char* Kept = std::getenv("BOARDSIM_PART");
    if (Kept != nullptr && *Kept != '\0' && Config.Part) {
        HoldSocket(Kept);
        if (access(Kept, F_OK) == 0) LoadKept(Kept, *Config.Part);
    }
    Active = std::make_unique<Bench>(Config);
    return *Active;
}

} // namespace

Bench& Current() {
    return Active ? *Active : FromEnvironment();
}

bool ChooseSocketPart(std::string_view Name) {
    const PartModel* Model = FindModel(Name);
    if (Model == nullptr || Active) return false;
    SocketPart = std::string("part=") + Model->Name +
                 (Model->Pin22 == PinUse::OutputEnableVpp ? " switch=down" : " switch=up");
    return true;
}

void Reset(const Setup& Config) {
    Active = std::make_unique<Bench>(Config);
}

} // namespace sim

std::uint8_t PortIn(std::uint16_t Address) {
    sim::Bench& Bench = sim::Current();
    if (!sim::Log.On()) return Bench.In(Address);
    // A read of a part whose supply has not settled raises an alarm. The
    // counts before it in a list kept from one read to the next: a read may
    // come from a crash handler (the board's safe state), where nothing may
    // be allocated; the list grows only for a bench with more ports than
    // any before it.
    static std::vector<std::uint64_t> Before;
    std::vector<sim::PortSlot>& Slots = Bench.AllSlots();
    if (Before.size() < Slots.size()) Before.resize(Slots.size());
    for (std::size_t Index = 0; Index < Slots.size(); ++Index) {
        Before[Index] = Slots[Index].Fitted ? Slots[Index].Fitted->Alarms : 0;
    }
    const std::uint64_t Now = Bench.Now;
    const std::uint8_t Value = Bench.In(Address);
    for (std::size_t Index = 0; Index < Slots.size(); ++Index) {
        const auto& B = Slots[Index].Fitted;
        if (B && B->Alarms != Before[Index]) sim::Log.Raised(Slots[Index].Base, *B, Now);
    }
    return Value;
}

void PortOut(std::uint16_t Address, std::uint8_t Value) {
    sim::Bench& Bench = sim::Current();
    if (!sim::Log.On()) {
        Bench.Out(Address, Value);
        return;
    }
    // The port this address belongs to, and its board's state before the write.
    sim::PortSlot* Slot = nullptr;
    for (sim::PortSlot& Each : Bench.AllSlots()) {
        if (Address >= Each.Base && Address < Each.Base + 3) Slot = &Each;
    }
    if (Slot == nullptr || !Slot->Fitted) {
        Bench.Out(Address, Value);
        return;
    }
    const sim::Board& B = *Slot->Fitted;
    const sim::PartMode ModeBefore = B.Mode();
    const std::uint64_t AlarmsBefore = B.Alarms;
    const std::uint64_t Now = Bench.Now;
    Bench.Out(Address, Value);
    if (Address == Slot->Base) {
        sim::Log.Line("data", Slot->Base, *Slot);
    } else if (Address == Slot->Base + 2 && Bench.LogControl) {
        sim::Log.Control(Slot->Base, *Slot);
    }
    if (B.Socketed && B.Mode() != ModeBefore) sim::Log.Mode(Slot->Base, B, Now);
    if (B.Alarms != AlarmsBefore) sim::Log.Raised(Slot->Base, B, Now);
    // The data register's lines reach the file at once: tests watch them
    // while the program waits.
    if (Address == Slot->Base) sim::Log.Flush();
}

std::uint32_t PortWait(std::uint32_t Microseconds) {
    sim::Bench& Bench = sim::Current();
    const std::uint64_t Took = Bench.Wait(Microseconds);
    if (Bench.PacePercent != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(Took * Bench.PacePercent / 100));
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(Took, UINT32_MAX));
}

std::uint64_t PortMicros() {
    return sim::Current().Now;
}

bool PortShared() {
    return sim::Current().Shared;
}

void PortTimedRun(bool) {} // virtual time cannot be disturbed

// The simulated PC's kernel ports (BOARDSIM parports=); no port is touched.
// Read from the settings alone before the bench is set up: naming a port
// opens nothing (no log) and touches no port.
std::optional<std::uint32_t> KernelPortBase(unsigned Number) {
    const std::vector<std::uint16_t> Ports =
        sim::Active ? sim::Active->KernelPorts : sim::FromSettings().KernelPorts;
    if (Number >= Ports.size()) return std::nullopt;
    return Ports[Number];
}

// The simulated board answers at whatever base is probed: nothing to open.
void PortAlone(std::uint16_t) {}

// The simulated PC's kernel ports: its own PC-style ports, none held (the
// printer driver sharing them with shared=1), each measured with status
// reads of the simulator on its own clock, so that the time shown is the
// simulated port's access time (access=), not the host's cost of the
// simulation. Those reads count as port accesses.
PcPorts SurveyPorts() {
    sim::Bench& Bench = sim::Current();
    PcPorts Pc;
    for (std::size_t Number = 0; Number < Bench.KernelPorts.size(); ++Number) {
        PortFacts Port;
        Port.Name = "parport" + std::to_string(Number);
        Port.Base = Bench.KernelPorts[Number];
        Port.Modes = "PCSPP,TRISTATE (simulated)";
        Port.Usable = true;
        Port.Way = Bench.Shared ? "through ppdev, shared with the printer driver (simulated)"
                                : "through ppdev, exclusive use (simulated)";
        constexpr int Reads = 1000;
        const std::uint64_t Start = Bench.NowNanos;
        for (int Read = 0; Read < Reads; ++Read) {
            (void)PortIn(static_cast<std::uint16_t>(Port.Base + 1));
        }
        Port.Micros = static_cast<double>(Bench.NowNanos - Start) / 1000.0 / Reads;
        Pc.Ports.push_back(std::move(Port));
    }
    if (Pc.Ports.empty())
        Pc.Remark = "The simulated PC has no parallel port (BOARDSIM parports=none).";
    return Pc;
}
