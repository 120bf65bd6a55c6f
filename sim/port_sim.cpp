// The port backend of the simulated bench.
//
// With no settings it is a healthy board at 0x378. The environment may set
// up another bench (BOARDSIM, see ParseSetup) and name a log file
// (BOARDSIM_LOG) that records every change of the data register, with the
// voltages and socket lines the board decodes from it, and the state of every
// board when the process ends. Both are taken from the environment at the
// first port access, so that nothing is opened before a program's main has
// run (its standard descriptors must be in place first).
#include "board.h"
#include "descriptor.h"
#include "portio.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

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
    ~BoardLog() {
        if (!Fd) return;
        if (Active) {
            for (const std::uint16_t Base : CandidatePorts) {
                const PortSlot* Slot = Active->SlotAt(Base);
                if (Slot == nullptr || !Slot->Fitted) continue;
                Line("end", Base, *Slot);
            }
            char Text[128];
            const int Length = std::snprintf(Text, sizeof Text, "accesses reads=%llu writes=%llu\n",
                                             static_cast<unsigned long long>(Active->Reads),
                                             static_cast<unsigned long long>(Active->Writes));
            Write(Text, Length);
        }
    }
    BoardLog(const BoardLog&) = delete;
    BoardLog& operator=(const BoardLog&) = delete;

    bool On() const { return Fd.Valid(); }

    void Line(const char* Tag, std::uint16_t Base, const PortSlot& Slot) {
        const Board& B = *Slot.Fitted;
        char Text[256];
        const int Length = std::snprintf(
            Text, sizeof Text,
            "%s base=%X data=%02X control=%02X vcc=%s vpp=%s latch=%s oea15=%d a14pgm=%d "
            "cepgm=%d alarms=%llu counter=%llu shift=%llu\n",
            Tag, Base, Slot.DataRegister, Slot.ControlRegister, VoltsName(B.Vcc()),
            VoltsName(B.Vpp()), B.LatchDrives() ? "drives" : "off", B.OEEpromA15() ? 1 : 0,
            B.A14PGM() ? 1 : 0, B.CEPGM() ? 1 : 0, static_cast<unsigned long long>(B.Alarms),
            static_cast<unsigned long long>(B.CounterClocks),
            static_cast<unsigned long long>(B.ShiftClocks));
        Write(Text, Length);
    }

  private:
    Descriptor Fd;
    void Write(const char* Text, int Length) {
        if (Length > 0) (void)!write(Fd.Get(), Text, static_cast<std::size_t>(Length));
    }
};

BoardLog Log;

Bench& FromEnvironment() {
    Log.Open();
    Setup Config;
    if (const char* Text = std::getenv("BOARDSIM")) {
        if (auto Error = ParseSetup(Text, Config)) {
            std::fprintf(stderr, "BOARDSIM: %s\n", Error->c_str());
            std::_Exit(125);
        }
    }
    Active = std::make_unique<Bench>(Config);
    return *Active;
}

} // namespace

Bench& Current() {
    return Active ? *Active : FromEnvironment();
}

void Reset(const Setup& Config) {
    Active = std::make_unique<Bench>(Config);
}

} // namespace sim

std::uint8_t PortIn(std::uint16_t Address) {
    return sim::Current().In(Address);
}

void PortOut(std::uint16_t Address, std::uint8_t Value) {
    sim::Bench& Bench = sim::Current();
    if (!sim::Log.On()) {
        Bench.Out(Address, Value);
        return;
    }
    // Data register writes are the ones addressed to a port's base.
    sim::PortSlot* Slot = Bench.SlotAt(Address);
    const std::uint8_t Before = Slot != nullptr ? Slot->DataRegister : 0;
    Bench.Out(Address, Value);
    if (Slot != nullptr && Slot->Fitted && Value != Before) sim::Log.Line("data", Address, *Slot);
}
