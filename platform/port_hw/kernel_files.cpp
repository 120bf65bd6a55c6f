// Reading the kernel's files under /proc about parallel ports and I/O ports.
#include "platform/port_hw/kernel_files.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace porthw {

namespace {

std::string PortDirectory(const std::string& Root, unsigned Number) {
    return Root + "/proc/sys/dev/parport/parport" + std::to_string(Number);
}

// The start of a small file (the kernel's files here hold one short line);
// nullopt when it cannot be read.
std::optional<std::string> ReadShortFile(const std::string& Path) {
    std::ifstream File(Path, std::ios::binary);
    if (!File) return std::nullopt;
    std::string Text(256, '\0');
    File.read(Text.data(), static_cast<std::streamsize>(Text.size()));
    Text.resize(static_cast<std::size_t>(File.gcount()));
    return Text;
}

} // namespace

std::optional<unsigned long> ParseBaseAddr(const std::string& Text) {
    const char* At = Text.data();
    const char* End = At + Text.size();
    if (At == End || *At < '0' || *At > '9') return std::nullopt;
    unsigned long Base = 0;
    const auto [Next, Error] = std::from_chars(At, End, Base, 10);
    if (Error != std::errc{}) return std::nullopt;
    if (Next != End && *Next != '\t' && *Next != ' ' && *Next != '\n') return std::nullopt;
    return Base;
}

std::optional<unsigned long> ParseHighBase(const std::string& Text) {
    if (!ParseBaseAddr(Text)) return std::nullopt;
    const std::size_t Gap = Text.find_first_of("\t ");
    if (Gap == std::string::npos) return std::nullopt;
    const char* At = Text.data() + Gap + 1;
    const char* End = Text.data() + Text.size();
    if (At == End || *At < '0' || *At > '9') return std::nullopt;
    unsigned long High = 0;
    const auto [Next, Error] = std::from_chars(At, End, High, 10);
    if (Error != std::errc{}) return std::nullopt;
    if (Next != End && *Next != '\t' && *Next != ' ' && *Next != '\n') return std::nullopt;
    return High;
}

std::optional<unsigned long> KernelBase(const std::string& Root, unsigned Number) {
    const auto Text = ReadShortFile(PortDirectory(Root, Number) + "/base-addr");
    return Text ? ParseBaseAddr(*Text) : std::nullopt;
}

KernelPorts ListKernelPorts(const std::string& Root) {
    namespace fs = std::filesystem;
    KernelPorts Listed;
    std::error_code Error;
    fs::directory_iterator Entry(Root + "/proc/sys/dev/parport", Error);
    Listed.Driver = !Error;
    for (fs::directory_iterator End; !Error && Entry != End; Entry.increment(Error)) {
        const std::string Name = Entry->path().filename().string();
        constexpr std::string_view Prefix = "parport";
        if (Name.size() <= Prefix.size() || Name.compare(0, Prefix.size(), Prefix) != 0) continue;
        unsigned Number = 0;
        const char* First = Name.data() + Prefix.size();
        const char* Last = Name.data() + Name.size();
        const auto [Next, Bad] = std::from_chars(First, Last, Number, 10);
        if (Bad != std::errc{} || Next != Last) continue;
        const auto Text = ReadShortFile(PortDirectory(Root, Number) + "/base-addr");
        const auto Base = Text ? ParseBaseAddr(*Text) : std::nullopt;
        if (Base) Listed.Ports.push_back({Number, *Base, ParseHighBase(*Text)});
    }
    return Listed;
}

std::optional<std::string> ActiveHolder(const std::string& Root, unsigned Number) {
    auto Text = ReadShortFile(PortDirectory(Root, Number) + "/devices/active");
    if (!Text) return std::nullopt;
    Text->resize(std::min(Text->find('\n'), Text->size()));
    while (!Text->empty() && (Text->back() == ' ' || Text->back() == '\t')) Text->pop_back();
    if (*Text == "none") Text->clear();
    return Text;
}

std::optional<std::string> PortModes(const std::string& Root, unsigned Number) {
    auto Text = ReadShortFile(PortDirectory(Root, Number) + "/modes");
    if (!Text) return std::nullopt;
    Text->resize(std::min(Text->find('\n'), Text->size()));
    return Text;
}

namespace {

// The names in a directory that pass Keep, sorted.
template <typename Filter>
std::vector<std::string> NamesIn(const std::string& Directory, Filter Keep) {
    namespace fs = std::filesystem;
    std::vector<std::string> Names;
    std::error_code Error;
    fs::directory_iterator Entry(Directory, Error);
    for (fs::directory_iterator End; !Error && Entry != End; Entry.increment(Error)) {
        std::string Name = Entry->path().filename().string();
        if (Keep(Name, *Entry)) Names.push_back(std::move(Name));
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

} // namespace

std::vector<std::string> RegisteredOn(const std::string& Root, unsigned Number) {
    return NamesIn(PortDirectory(Root, Number) + "/devices",
                   [](const std::string& Name, const std::filesystem::directory_entry& Entry) {
                       std::error_code Error;
                       return Name != "active" && Entry.is_directory(Error);
                   });
}

std::vector<std::string> UsbPrinters(const std::string& Root) {
    auto Names = NamesIn(Root + "/dev/usb", [](const std::string& Name, const auto&) {
        return Name.size() > 2 && Name.compare(0, 2, "lp") == 0;
    });
    for (std::string& Name : Names) Name = "/dev/usb/" + Name;
    return Names;
}

std::optional<IoRange> ParseIoRange(const std::string& Line) {
    IoRange Range{};
    std::size_t At = Line.find_first_not_of(' ');
    if (At == std::string::npos) return std::nullopt;
    Range.Depth = At;
    const char* Text = Line.data();
    const char* End = Text + Line.size();
    auto [Dash, Bad1] = std::from_chars(Text + At, End, Range.Start, 16);
    if (Bad1 != std::errc{} || Dash == End || *Dash != '-') return std::nullopt;
    auto [Rest, Bad2] = std::from_chars(Dash + 1, End, Range.End, 16);
    if (Bad2 != std::errc{}) return std::nullopt;
    const std::string_view Tail(Rest, static_cast<std::size_t>(End - Rest));
    if (Tail.substr(0, 3) != " : ") return std::nullopt;
    Range.Owner = std::string(Tail.substr(3));
    return Range;
}

RangeCheck CheckRange(const std::string& Root, std::uint16_t Base) {
    std::ifstream File(Root + "/proc/ioports");
    if (!File) return {};
    std::vector<IoRange> Ranges;
    for (std::string Line; std::getline(File, Line);) {
        if (auto Range = ParseIoRange(Line)) Ranges.push_back(std::move(*Range));
    }
    // Without CAP_SYS_ADMIN the kernel shows every range as 0000-0000.
    bool Hidden = true;
    for (const IoRange& Range : Ranges) Hidden = Hidden && Range.Start == 0 && Range.End == 0;
    if (Hidden) return {};
    const auto Over = [Base](const IoRange& Range) {
        return Range.End >= Base && Range.Start <= Base + 2u;
    };
    for (std::size_t Index = 0; Index < Ranges.size(); ++Index) {
        const IoRange& Range = Ranges[Index];
        if (!Over(Range) || Range.Owner.starts_with("PCI Bus")) continue;
        // This range owns the registers; the ranges inside it follow it,
        // deeper.
        std::size_t Inside = Index + 1;
        const IoRange* Innermost = &Range;
        std::string Drivers;
        for (; Inside < Ranges.size() && Ranges[Inside].Depth > Range.Depth; ++Inside) {
            const IoRange& Claim = Ranges[Inside];
            if (Over(Claim) && Claim.Depth > Innermost->Depth) Innermost = &Claim;
            if (Drivers.find(Claim.Owner) == std::string::npos) {
                Drivers += (Drivers.empty() ? "" : ", ") + Claim.Owner;
            }
        }
        if (Innermost == &Range && IsPciDevice(Range.Owner)) {
            return {RangeUse::PciDevice, Range, Drivers};
        }
        const bool Parallel = Innermost->Owner.starts_with("parport");
        return {Parallel ? RangeUse::ParallelDriver : RangeUse::OtherDriver, *Innermost, {}};
    }
    return {RangeUse::Free, {}, {}};
}

bool IsPciDevice(const std::string& Name) {
    // domain:bus:device.function, in lower-case hex: "0000:00:1f.4".
    constexpr std::string_view Shape = "hhhh:hh:hh.h";
    if (Name.size() != Shape.size()) return false;
    for (std::size_t At = 0; At < Shape.size(); ++At) {
        const char C = Name[At];
        const bool Hex = (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f');
        if (Shape[At] == 'h' ? !Hex : C != Shape[At]) return false;
    }
    return true;
}

} // namespace porthw
