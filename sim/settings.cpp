// The bench's settings, as BOARDSIM gives them: key=value words.
#include "sim/board.h"

#include "platform/format.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

bool Number(std::string_view Digits, int Base, std::uint32_t& Out) {
    const auto [End, Error] =
        std::from_chars(Digits.data(), Digits.data() + Digits.size(), Out, Base);
    return Error == std::errc{} && End == Digits.data() + Digits.size() && !Digits.empty();
}

// Volts with up to three decimals ("12.3", "5.95", "6") as millivolts, up
// to 30 V.
bool ParseVolts(std::string_view Text, std::uint16_t& Out) {
    const std::size_t Dot = Text.find('.');
    std::uint32_t Whole = 0;
    std::uint32_t Fraction = 0;
    const std::string_view Decimals = Dot == std::string_view::npos ? "" : Text.substr(Dot + 1);
    if (!Number(Text.substr(0, Dot), 10, Whole) || Decimals.size() > 3 ||
        (Dot != std::string_view::npos && !Number(Decimals, 10, Fraction)) || Whole > 30) {
        return false;
    }
    for (std::size_t Place = Decimals.size(); Place < 3; ++Place) Fraction *= 10;
    Out = static_cast<std::uint16_t>(Whole * 1000 + Fraction);
    return Out <= 30000;
}

PartSetup& PartOf(Setup& Config) {
    if (!Config.Part) Config.Part.emplace();
    return *Config.Part;
}

// The comma-separated items of a setting value.
std::vector<std::string> Items(const std::string& Value) {
    std::vector<std::string> Out;
    std::istringstream List(Value);
    std::string Item;
    while (std::getline(List, Item, ',')) Out.push_back(Item);
    return Out;
}

std::optional<std::string> ParsePart(const std::string& Key, const std::string& Value,
                                     Setup& Config) {
    std::uint32_t N = 0;
    // A list that names nothing is a mistake, not a part with nothing set.
    if ((Key == "need" || Key == "dead") && Items(Value).empty()) {
        return "bad " + Key + ": empty";
    }
    if (Key == "part") {
        if (Value == "none") {
            Config.Part.reset();
        } else if (const PartModel* Model = FindModel(Value)) {
            PartOf(Config).Model = Model;
        } else {
            return "bad part (" + std::string(ModelNames()) + " or none): " + Value;
        }
    } else if (Key == "contents") {
        PartSetup& P = PartOf(Config);
        if (Value == "erased") {
            P.Contents.clear();
        } else {
            if (auto Error = LoadContents(Value, P)) return Error;
        }
    } else if (Key == "need") {
        PartSetup& P = PartOf(Config);
        for (const std::string& Item : Items(Value)) {
            const std::size_t Colon = Item.find(':');
            std::uint32_t Micros = 0;
            if (Colon == std::string::npos) {
                if (!Number(Item, 10, Micros) || Micros == 0) return "bad need: " + Item;
                P.NeedAll = Micros;
            } else if (Number(Item.substr(0, Colon), 16, N) && N < Part::MaxSize &&
                       Number(Item.substr(Colon + 1), 10, Micros) && Micros != 0) {
                P.Needs.emplace_back(static_cast<std::uint16_t>(N), Micros);
            } else {
                return "bad need: " + Item;
            }
        }
    } else if (Key == "dead") {
        PartSetup& P = PartOf(Config);
        for (const std::string& Item : Items(Value)) {
            if (!Number(Item, 16, N) || N >= Part::MaxSize) return "bad dead location: " + Item;
            P.Dead.push_back(static_cast<std::uint16_t>(N));
        }
    } else if (Key == "seed" && Number(Value, 10, N)) {
        PartOf(Config).Seed = N;
    } else if (Key == "order") {
        PartSetup& P = PartOf(Config);
        if (Value == "asbuilt") {
            P.Order = Wiring::AsBuilt;
        } else if (Value == "reversed") {
            P.Order = Wiring::Reversed;
        } else if (Value == "straight") {
            P.Order = Wiring::Straight;
        } else {
            return "bad order (asbuilt, reversed or straight): " + Value;
        }
    } else {
        return "bad setting: " + Key + "=" + Value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> LoadContents(const std::string& Value, PartSetup& Into) {
    // The largest part's bytes at most: the file is read no further, however
    // long it is (a device such as /dev/zero too); the part takes its size
    // of them.
    std::ifstream File(Value, std::ios::binary);
    if (!File) return "cannot read contents file: " + Value;
    Into.Contents.assign(Part::MaxSize, 0xFF);
    std::streamsize Got = 0;
    try {
        File.read(reinterpret_cast<char*>(Into.Contents.data()), Part::MaxSize);
        Got = File.gcount();
    } catch (const std::ios_base::failure&) {
        File.setstate(std::ios::badbit);
    }
    if (File.bad()) return "cannot read contents file: " + Value;
    Into.Contents.resize(static_cast<std::size_t>(Got));
    // Beside a saved part: the locations its run left short of their
    // margin (BOARDSIM_PART, BOARDSIM_SAVE).
    Into.Unmargined.clear();
    std::ifstream Weak(Value + ".weak");
    for (std::string Line; std::getline(Weak, Line);) {
        unsigned Address = 0, At5 = 0, At6 = 0, Data = 0;
        unsigned long Pulsed = 0, Need = 0;
        if (std::sscanf(Line.c_str(), "%x at5v=%x at6v=%x data=%x pulsed=%lu need=%lu", &Address,
                        &At5, &At6, &Data, &Pulsed, &Need) != 6 ||
            Address >= Part::MaxSize || At5 > 0xFF || At6 > 0xFF || Data > 0xFF ||
            Pulsed > UINT32_MAX || Need == 0 || Need > UINT32_MAX) {
            return "bad line in " + Value + ".weak: " + Line;
        }
        Into.Unmargined.push_back(
            {static_cast<std::uint16_t>(Address), static_cast<std::uint8_t>(At5),
             static_cast<std::uint8_t>(At6), static_cast<std::uint8_t>(Data),
             static_cast<std::uint32_t>(Pulsed), static_cast<std::uint32_t>(Need)});
    }
    return std::nullopt;
}

std::optional<std::string> ParseSetup(const std::string& Text, Setup& Config) {
    std::istringstream Words(Text);
    std::string Word;
    while (Words >> Word) {
        const std::size_t Equals = Word.find('=');
        if (Equals == std::string::npos) return "expected key=value: " + Word;
        const std::string Key = Word.substr(0, Equals);
        const std::string Value = Word.substr(Equals + 1);
        std::uint32_t N = 0;
        if (Key == "boards") {
            Config.Boards.clear();
            for (const std::string& Item : Items(Value)) {
                if (Item.empty() || Item == "none") continue;
                if (!Number(Item, 16, N) || N > 0xFFFF) return "bad board address: " + Item;
                Config.Boards.push_back(static_cast<std::uint16_t>(N));
            }
        } else if (Key == "parports") {
            Config.KernelPorts.clear();
            for (const std::string& Item : Items(Value)) {
                if (Item.empty() || Item == "none") continue;
                if (!Number(Item, 16, N) || N > 0xFFFF) return "bad kernel port address: " + Item;
                Config.KernelPorts.push_back(static_cast<std::uint16_t>(N));
            }
        } else if (Key == "overflow" && Number(Value, 10, N)) {
            Config.Faults.OverflowPeriod = N;
        } else if (Key == "start" && Number(Value, 10, N)) {
            Config.Faults.CounterStart = N;
        } else if (Key == "stuck0" && Number(Value, 10, N) && N < 8) {
            Config.Faults.StuckLow |= static_cast<std::uint8_t>(1U << N);
        } else if (Key == "stuck1" && Number(Value, 10, N) && N < 8) {
            Config.Faults.StuckHigh |= static_cast<std::uint8_t>(1U << N);
        } else if (Key == "dline0" && Number(Value, 10, N) && N < 8) {
            Config.Faults.SocketDataLow |= static_cast<std::uint8_t>(1U << N);
        } else if (Key == "dline1" && Number(Value, 10, N) && N < 8) {
            Config.Faults.SocketDataHigh |= static_cast<std::uint8_t>(1U << N);
        } else if (Key == "aline0" && Number(Value, 10, N) && N < 14) {
            Config.Faults.SocketAddressLow |= static_cast<std::uint16_t>(1U << N);
        } else if (Key == "aline1" && Number(Value, 10, N) && N < 14) {
            Config.Faults.SocketAddressHigh |= static_cast<std::uint16_t>(1U << N);
        } else if (Key == "unstable" || Key == "fade6") {
            // ADDRESS[:MASK] in hex, the mask 01 when not given.
            if (Items(Value).empty()) return "bad " + Key + ": empty";
            for (const std::string& Item : Items(Value)) {
                const std::size_t Colon = Item.find(':');
                std::uint32_t Mask = 1;
                if (!Number(Item.substr(0, Colon), 16, N) || N >= Part::MaxSize ||
                    (Colon != std::string::npos &&
                     (!Number(Item.substr(Colon + 1), 16, Mask) || Mask == 0 || Mask > 0xFF))) {
                    return "bad " + Key + " location: " + Item;
                }
                (Key == "fade6" ? Config.Faults.FadeAt6V : Config.Faults.Unstable)
                    .emplace_back(static_cast<std::uint16_t>(N), static_cast<std::uint8_t>(Mask));
            }
        } else if (Key == "mux" && Number(Value, 10, N) && N < 2) {
            Config.Faults.MuxSelectStuck = static_cast<int>(N);
        } else if (Key == "break" && Value.find('@') != std::string::npos &&
                   Number(Value.substr(0, Value.find('@')), 10, N) && N > 0 && N < 65) {
            Config.BreakSignal = static_cast<int>(N);
            std::uint32_t At = 0;
            if (!Number(Value.substr(Value.find('@') + 1), 10, At)) return "bad setting: " + Word;
            Config.BreakAt = At;
        } else if (Key == "pace" && Number(Value, 10, N) && N <= 1000) {
            Config.PacePercent = N;
        } else if (Key == "switch" && (Value == "up" || Value == "down")) {
            Config.Faults.SwitchDown = Value == "down";
        } else if (Key == "log" && (Value == "all" || Value == "data")) {
            Config.LogControl = Value == "all";
        } else if (Key == "data" && Number(Value, 16, N) && N < 256) {
            Config.DataStart = static_cast<std::uint8_t>(N);
        } else if (Key == "socket" && Number(Value, 16, N) && N < 256) {
            Config.Faults.Socket = static_cast<std::uint8_t>(N);
        } else if (Key == "vccrise" && Number(Value, 10, N) && N <= 10'000'000) {
            Config.Supplies.VccRise = N;
        } else if (Key == "vpprise" && Number(Value, 10, N) && N <= 10'000'000) {
            Config.Supplies.VppRise = N;
        } else if (Key == "vppfall" && Number(Value, 10, N) && N <= 10'000'000) {
            Config.Supplies.VppFall = N;
        } else if (Key == "supplies" && Number(Value, 10, N) && N <= 10'000'000) {
            Config.Supplies = {N, N, N};
        } else if (Key == "stretch") {
            // stretch=N:MS, the wait of the N-th program pulse MS longer.
            const std::size_t Colon = Value.find(':');
            std::uint32_t Millis = 0;
            if (Colon == std::string::npos || !Number(Value.substr(0, Colon), 10, N) || N == 0 ||
                !Number(Value.substr(Colon + 1), 10, Millis) || Millis > 1'000'000) {
                return "bad setting: " + Word;
            }
            Config.StretchPulse = N;
            Config.StretchMicros = Millis * 1000;
        } else if (Key == "pause") {
            // pause=N:MS, the program paused for MS after port access N.
            const std::size_t Colon = Value.find(':');
            std::uint32_t Millis = 0;
            if (Colon == std::string::npos || !Number(Value.substr(0, Colon), 10, N) || N == 0 ||
                !Number(Value.substr(Colon + 1), 10, Millis) || Millis > 1'000'000) {
                return "bad setting: " + Word;
            }
            Config.PauseAccess = N;
            Config.PauseMicros = Millis * 1000;
        } else if (Key == "access" && Number(Value, 10, N) && N <= 1'000'000) {
            Config.AccessNanos = N;
        } else if (Key == "vpp" || Key == "vcc6" || Key == "vcc5") {
            // The board's measured level, in volts: 12.3, 5.9.
            std::uint16_t Millivolts = 0;
            if (!ParseVolts(Value, Millivolts)) return "bad setting: " + Word;
            (Key == "vpp"    ? Config.Levels.Vpp12
             : Key == "vcc6" ? Config.Levels.Vcc6
                             : Config.Levels.Vcc5) = Millivolts;
        } else if (Key == "droop" && Number(Value, 10, N) && N <= 5000) {
            // droop=MV: VPP falls by MV millivolts under a pulse's load.
            Config.Levels.VppDroop = static_cast<std::uint16_t>(N);
        } else if (Key == "shared" && Number(Value, 10, N) && N < 2) {
            Config.Shared = N != 0;
        } else if (Key == "part" || Key == "contents" || Key == "need" || Key == "dead" ||
                   Key == "seed" || Key == "order") {
            if (auto Error = ParsePart(Key, Value, Config)) return Error;
        } else if (Key == "chip") {
            // chip=NAME: the silicon in the socket, whatever -p names (a
            // Microchip 27C128 under -p 27C128): part= by another name.
            if (auto Error = ParsePart("part", Value, Config)) return Error;
        } else {
            return "bad setting: " + Word;
        }
    }
    // Locations and contents within the part the settings chose.
    if (!Config.Part) return std::nullopt;
    PartSetup& P = *Config.Part;
    const std::uint32_t Size = P.Model->Size;
    for (const auto& [Address, Need] : P.Needs) {
        if (Address >= Size) return Formatted("bad need: %X is beyond the part", Address);
    }
    for (const std::uint16_t Address : P.Dead) {
        if (Address >= Size) return Formatted("bad dead location: %X is beyond the part", Address);
    }
    if (P.Contents.size() > Size) P.Contents.resize(Size);
    return std::nullopt;
}

} // namespace sim
