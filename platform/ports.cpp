// --port and --ports: the naming of a port and the list of this PC's ports.
#include "platform/ports.h"

#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/portio.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>

namespace {

std::string Hex(std::uint32_t Value) {
    return Formatted("0x%X", Value);
}

// Why a kernel port registered with base 0 cannot carry the board.
constexpr const char* UsbAdapterPort =
    "it has no I/O registers (base 0): a USB parallel adapter's port (uss720, mos7715) "
    "registers so, and its every access is a USB transfer, which the board's timed pulses "
    "cannot rely on; the board needs a port on the mainboard or a PCI or PCIe card";

// All of Text as a number in Base; nullopt for anything else.
std::optional<std::uint32_t> Whole(std::string_view Text, int Base) {
    std::uint32_t Value = 0;
    if (Text.empty() || Text.size() > 8) return std::nullopt;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
    if (Error != std::errc{} || End != Text.data() + Text.size()) return std::nullopt;
    return Value;
}

// What a base address must be: the three registers of a port, on the I/O
// bus above the PC's own devices. The bases searched by default are always
// good (0x3EB is no multiple of 4).
std::optional<std::string> BadBase(std::uint32_t Base) {
    for (const std::uint16_t Searched : CandidatePorts) {
        if (Base == Searched) return std::nullopt;
    }
    if (Base < 0x100) return "a port's base address is 0x100 or above";
    if (Base > 0xFFFC) return "a port's base address is at most 0xFFFC";
    if (Base % 4 != 0) return "a port's base address is a multiple of 4";
    return std::nullopt;
}

} // namespace

std::variant<std::uint16_t, std::string> ChoosePort(std::string_view Spec) {
    const std::string Named = "port " + Quoted(Spec);
    std::uint32_t Base = 0;
    if (Spec.starts_with("0x") || Spec.starts_with("0X")) {
        const auto Value = Whole(Spec.substr(2), 16);
        if (!Value) return "bad " + Named + ": a base address is hex digits after 0x (0xD010)";
        Base = *Value;
    } else {
        std::string_view Name = Spec;
        if (Name.starts_with("/dev/")) Name.remove_prefix(5);
        const bool Kernel = Name.starts_with("parport") && Name.size() > 7 && Name[7] >= '0' &&
                            Name[7] <= '9' && Name.size() <= 10;
        const auto Number = Kernel ? Whole(Name.substr(7), 10) : std::nullopt;
        if (!Number) {
            return "bad " + Named +
                   ": give a base address in hex (0xD010) or a kernel port (parport1, "
                   "/dev/parport1)";
        }
        // The kernel numbers its ports without leading zeros: "parport01"
        // names no port, though the number reads as 1.
        if (Name.size() > 8 && Name[7] == '0') {
            std::string Text = "bad " + Named;
            Text += ": the kernel names its ports without leading zeros (parport";
            Text += std::to_string(*Number);
            return Text + ")";
        }
        const auto KernelBase = KernelPortBase(*Number);
        if (!KernelBase) {
            return "the kernel has no parallel port parport" + std::to_string(*Number) + " ('" +
                   program_invocation_short_name + " --ports' lists this PC's ports)";
        }
        Base = *KernelBase;
        if (Base == 0) return "bad " + Named + " (at 0x0): " + UsbAdapterPort;
    }
    if (const auto Problem = BadBase(Base)) {
        std::string Text = "bad ";
        Text += Named;
        if (!Spec.starts_with("0")) Text.append(" (at ").append(Hex(Base)).append(")");
        return Text.append(": ").append(*Problem);
    }
    PortAlone(static_cast<std::uint16_t>(Base));
    return static_cast<std::uint16_t>(Base);
}

int ShowPorts(std::FILE* Out) {
    PcPorts Pc = SurveyPorts();
    const char* Program = program_invocation_short_name;
    int Usable = 0;
    for (PortFacts& Port : Pc.Ports) {
        const std::string Name = Port.Name.empty() ? "(no kernel port)" : Port.Name;
        if (Port.Base == 0) {
            Port.Usable = false;
            Port.Way = std::string(UsbAdapterPort);
            Port.Micros.reset();
            Port.Unmeasured = std::string("no I/O registers");
        }
        std::fprintf(Out, "%s at %s", Name.c_str(), Hex(Port.Base).c_str());
        if (!Port.Modes.empty()) std::fprintf(Out, ", modes %s", Port.Modes.c_str());
        std::fprintf(Out, "\n  held by:   %s\n",
                     Port.Holder.empty() ? "nobody" : Port.Holder.c_str());
        std::fprintf(Out, "  the board: %s%s\n",
                     Port.Usable ? "usable, " : "not usable: ", Port.Way.c_str());
        if (Port.Micros) {
            std::fprintf(Out, "  access:    %.2f us a status read\n", *Port.Micros);
        } else {
            std::fprintf(Out, "  access:    not measured: %s\n", Port.Unmeasured.c_str());
        }
        if (Port.Usable) {
            ++Usable;
            const std::string Spec = Port.Name.empty() ? Hex(Port.Base) : Port.Name;
            std::fprintf(Out, "  use it:    %s --port %s\n", Program, Spec.c_str());
        }
    }
    if (Pc.Ports.empty()) std::fprintf(Out, "No parallel port.\n");
    if (!Pc.Remark.empty()) std::fprintf(Out, "%s\n", Pc.Remark.c_str());
    for (const std::string& Printer : Pc.UsbPrinters) {
        std::fprintf(Out,
                     "%s: a USB printer adapter. It passes bytes to a printer and cannot drive "
                     "the board's lines: the board needs a real parallel port (on the mainboard "
                     "or a PCI/PCIe card).\n",
                     Printer.c_str());
    }
    if (Usable == 0) {
        std::fprintf(Out, "The board cannot be used on this PC now.\n");
        return 1;
    }
    std::fprintf(Out, "Without --port, %s looks for the board at 0x378, 0x278 and 0x3EB.\n",
                 Program);
    return 0;
}

void SayPortsToTry(const std::vector<std::uint16_t>& Probed) {
    // ppdev serves /dev/parport0 to /dev/parport15.
    constexpr unsigned PpdevPorts = 16;
    for (unsigned Number = 0; Number < PpdevPorts; ++Number) {
        const auto Base = KernelPortBase(Number);
        if (!Base || BadBase(*Base)) continue;
        bool Searched = false;
        for (const std::uint16_t Each : Probed) Searched = Searched || Each == *Base;
        if (Searched) continue;
        std::string Line = "parport";
        Line.append(std::to_string(Number)).append(" is at ").append(Hex(*Base));
        Line.append(": try --port parport").append(std::to_string(Number));
        LineOut(Line);
    }
}
