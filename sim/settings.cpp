// The bench's settings, as BOARDSIM gives them: key=value words.
#include "sim/settings.h"

#include "platform/format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace sim {

namespace {

// Parses all of Digits in Base, so an empty text, trailing characters or a value past 32 bits all
// fail. from_chars takes no sign and no "0x" prefix: "0x10" stops at the x and is rejected.
bool Number(std::string_view Digits, int Base, std::uint32_t& Out) {
    const auto [End, Error] =
        std::from_chars(Digits.data(), Digits.data() + Digits.size(), Out, Base);
    return Error == std::errc{} && End == Digits.data() + Digits.size() && !Digits.empty();
}

// Volts with up to three decimals ("12.3", "5.95", "6") as millivolts, up
// to 30 V.
bool ParseVolts(std::string_view Text, std::uint16_t& Out) {
    // Without a dot, substr(0, npos) is the whole text and Decimals is empty. "12." has an empty
    // fraction and ".5" has an empty whole, and Number rejects both.
    const std::size_t Dot = Text.find('.');
    std::uint32_t Whole = 0;
    std::uint32_t Fraction = 0;
    const std::string_view Decimals = Dot == std::string_view::npos ? "" : Text.substr(Dot + 1);
    if (!Number(Text.substr(0, Dot), 10, Whole) || Decimals.size() > 3 ||
        (Dot != std::string_view::npos && !Number(Decimals, 10, Fraction)) || Whole > 30) {
        return false;
    }
    // The fraction is padded to thousandths. For "5.95", Fraction 95 becomes 950, giving 5950 mV.
    // For "6", Fraction 0 gives 6000 mV.
    for (std::size_t Place = Decimals.size(); Place < 3; ++Place) Fraction *= 10;
    Out = static_cast<std::uint16_t>(Whole * 1000 + Fraction);
    // Whole is at most 30, so Whole * 1000 + Fraction is at most 30999 and fits in 16 bits. This
    // last check still rejects values such as "30.5", which is 30500 mV.
    return Out <= 30000;
}

// Creates a default PartSetup on first use. Part keys such as need= or contents= can therefore
// come before part=, and a later part= only replaces the Model, keeping what they set.
PartSetup& PartOf(Setup& Config) {
    if (!Config.Part) Config.Part.emplace();
    return *Config.Part;
}

// The comma-separated items of a setting value.
std::vector<std::string> Items(const std::string& Value) {
    // Items are split by getline on ','. "a,,b" gives "a", "", "b". A trailing comma adds nothing.
    // An empty value gives no items, while "," gives a single empty item.
    std::vector<std::string> Out;
    std::istringstream List(Value);
    std::string Item;
    while (std::getline(List, Item, ',')) Out.push_back(Item);
    return Out;
}

// One key=value word, and what taking it gives: nothing, or an error text.
struct Word {
    // References to ParseSetup's Name and Value strings, so a Word is valid only while that loop
    // iteration runs.
    const std::string& Key;
    const std::string& Value;
    // The error of a value the key does not take.
    std::string Bad() const { return "bad setting: " + Key + "=" + Value; }
};
using Taken = std::optional<std::string>;

// The value in decimal, no larger than Most.
std::optional<std::uint32_t>
Decimal(std::string_view Value, std::uint32_t Most = std::numeric_limits<std::uint32_t>::max()) {
    std::uint32_t N = 0;
    if (!Number(Value, 10, N) || N > Most) return std::nullopt;
    return N;
}

// The value in hexadecimal, no larger than Most.
std::optional<std::uint32_t> Hex(std::string_view Value, std::uint32_t Most) {
    std::uint32_t N = 0;
    if (!Number(Value, 16, N) || N > Most) return std::nullopt;
    return N;
}

// A number the key takes into Field.
template <typename Field> Taken Into(const Word& Each, std::optional<std::uint32_t> N, Field& Out) {
    // The static_cast does no range check, so each caller's Most bound passed to Decimal or Hex is
    // what keeps the number within Field.
    if (!N) return Each.Bad();
    Out = static_cast<Field>(*N);
    return std::nullopt;
}

// A line number (below Lines) whose bit the key sets in Mask.
template <typename Field> Taken LineBit(const Word& Each, std::uint32_t Lines, Field& Mask) {
    // The bound Lines - 1 makes, for example, 0..7 for a data line. The bit is OR-ed in, so
    // repeated keys accumulate: stuck0=3 stuck0=5 gives a mask of 0x28.
    const std::optional<std::uint32_t> N = Decimal(Each.Value, Lines - 1);
    if (!N) return Each.Bad();
    Mask = static_cast<Field>(Mask | (1U << *N));
    return std::nullopt;
}

// Port addresses in hex, none or an empty list for none.
Taken Addresses(const std::string& Value, const char* What, std::vector<std::uint16_t>& Out) {
    // Clearing first makes a later boards= or parports= replace the list, not extend it. Skipping
    // "none" and empty items makes "none" and "" both give an empty list.
    Out.clear();
    for (const std::string& Item : Items(Value)) {
        if (Item.empty() || Item == "none") continue;
        const std::optional<std::uint32_t> N = Hex(Item, 0xFFFF);
        if (!N) return std::string("bad ") + What + ": " + Item;
        Out.push_back(static_cast<std::uint16_t>(*N));
    }
    return std::nullopt;
}

// ADDRESS[:MASK] in hex, the mask 01 when not given.
Taken Locations(const Word& Each, std::vector<std::pair<std::uint16_t, std::uint8_t>>& Out) {
    // An empty value is rejected. Otherwise locations are appended, so repeated unstable= or
    // fade6= words add up. "1A0:08" gives address 0x1A0 with mask 0x08, "3FFF" gets mask 1, and
    // "1A0:" fails on its empty mask.
    if (Items(Each.Value).empty()) return "bad " + Each.Key + ": empty";
    for (const std::string& Item : Items(Each.Value)) {
        const std::size_t Colon = Item.find(':');
        const std::optional<std::uint32_t> Address = Hex(Item.substr(0, Colon), Part::MaxSize - 1);
        std::uint32_t Mask = 1;
        if (!Address || (Colon != std::string::npos &&
                         (!Number(Item.substr(Colon + 1), 16, Mask) || Mask == 0 || Mask > 0xFF))) {
            return "bad " + Each.Key + " location: " + Item;
        }
        Out.emplace_back(static_cast<std::uint16_t>(*Address), static_cast<std::uint8_t>(Mask));
    }
    return std::nullopt;
}

// N:MS, a count from 1 and a time in milliseconds (at most 1000 s), the
// time given in microseconds: stretch= and pause=.
struct CountTime {
    std::uint32_t Count;
    std::uint32_t Micros;
};
// "3:250" gives Count 3 and Micros 250000. A count of 0 and a missing colon are rejected. The
// 1'000'000 ms cap keeps Millis * 1000 within 32 bits.
std::optional<CountTime> CountAndTime(std::string_view Value) {
    const std::size_t Colon = Value.find(':');
    if (Colon == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint32_t> Count = Decimal(Value.substr(0, Colon));
    const std::optional<std::uint32_t> Millis = Decimal(Value.substr(Colon + 1), 1'000'000);
    if (!Count || *Count == 0 || !Millis) return std::nullopt;
    return CountTime{*Count, *Millis * 1000};
}

// The board's measured level, in volts: 12.3, 5.9.
Taken Level(const Word& Each, std::uint16_t& Out) {
    std::uint16_t Millivolts = 0;
    if (!ParseVolts(Each.Value, Millivolts)) return Each.Bad();
    Out = Millivolts;
    return std::nullopt;
}

// One of two words, the first giving true.
Taken Either(const Word& Each, std::string_view Yes, std::string_view No, bool& Out) {
    // The match is exact and case-sensitive; any other word is an error.
    if (Each.Value != Yes && Each.Value != No) return Each.Bad();
    Out = Each.Value == Yes;
    return std::nullopt;
}

// none drops the whole PartSetup, including contents, needs and dead locations set earlier. A
// known name keeps them and only swaps the model.
Taken ChoosePart(const std::string& Value, Setup& Config) {
    if (Value == "none") {
        Config.Part.reset();
    } else if (const PartModel* Model = FindModel(Value)) {
        PartOf(Config).Model = Model;
    } else {
        return "bad part (" + std::string(ModelNames()) + " or none): " + Value;
    }
    return std::nullopt;
}

// A key of BOARDSIM, and what takes its value.
struct Key {
    // Take returns nullopt on success, or an error text that ParseSetup passes back unchanged.
    std::string_view Name;
    std::string_view Help; // its value, and what it sets
    Taken (*Take)(const Word& Each, Setup& Config);
};

// The longest settle time a supply may be given: 10 s.
constexpr std::uint32_t LongestSettle = 10'000'000;

// Searched linearly by exact name. For single-value keys a later word overrides an earlier one,
// while need= ADDR:MICROS, dead=, unstable= and fade6= append.
constexpr Key Keys[] = {
    // The bench and the board.
    {"boards", "ADDR,...: the port addresses (hex) with a board; none for none",
     [](const Word& Each, Setup& Config) {
         return Addresses(Each.Value, "board address", Config.Boards);
     }},
    {"parports", "ADDR,...: the simulated PC's parportN, N from 0; none for none",
     [](const Word& Each, Setup& Config) {
         return Addresses(Each.Value, "kernel port address", Config.KernelPorts);
     }},
    {"overflow", "N: clocks between two changes of the overflow line; 0 never",
     [](const Word& Each, Setup& Config) {
         return Into(Each, Decimal(Each.Value), Config.Faults.OverflowPeriod);
     }},
    {"start", "N: clocks the counter has had at power-up",
     [](const Word& Each, Setup& Config) {
         return Into(Each, Decimal(Each.Value), Config.Faults.CounterStart);
     }},
    {"stuck0", "N: data line N held at 0",
     [](const Word& Each, Setup& Config) { return LineBit(Each, 8, Config.Faults.StuckLow); }},
    {"stuck1", "N: data line N held at 1",
     [](const Word& Each, Setup& Config) { return LineBit(Each, 8, Config.Faults.StuckHigh); }},
    {"dline0", "N: the socket's data pin N held at 0",
     [](const Word& Each, Setup& Config) { return LineBit(Each, 8, Config.Faults.SocketDataLow); }},
    {"dline1", "N: the socket's data pin N held at 1",
     [](const Word& Each, Setup& Config) {
         return LineBit(Each, 8, Config.Faults.SocketDataHigh);
     }},
    {"aline0", "N: the part's address pin AN held at 0",
     [](const Word& Each, Setup& Config) {
         return LineBit(Each, 14, Config.Faults.SocketAddressLow);
     }},
    {"aline1", "N: the part's address pin AN held at 1",
     [](const Word& Each, Setup& Config) {
         return LineBit(Each, 14, Config.Faults.SocketAddressHigh);
     }},
    {"unstable", "ADDR[:MASK],...: bits that read inverted on every other pass over their bank",
     [](const Word& Each, Setup& Config) { return Locations(Each, Config.Faults.Unstable); }},
    {"fade6", "ADDR[:MASK],...: bits that read 1 at VCC 6 V",
     [](const Word& Each, Setup& Config) { return Locations(Each, Config.Faults.FadeAt6V); }},
    {"mux", "0 or 1: the multiplexer's select held",
     [](const Word& Each, Setup& Config) {
         return Into(Each, Decimal(Each.Value, 1), Config.Faults.MuxSelectStuck);
     }},
    {"break", "SIGNAL@N: the signal raised just before port access N",
     [](const Word& Each, Setup& Config) -> Taken {
         // "2@300000" sets signal 2 and access 300000. The signal must be 1..64 and the access
         // count any decimal that fits in 32 bits.
         const std::size_t At = Each.Value.find('@');
         if (At == std::string::npos) return Each.Bad();
         const std::optional<std::uint32_t> Signal = Decimal(Each.Value.substr(0, At), 64);
         if (!Signal || *Signal == 0) return Each.Bad();
         Config.BreakSignal = static_cast<int>(*Signal);
         return Into(Each, Decimal(Each.Value.substr(At + 1)), Config.BreakAt);
     }},
    {"pace", "PERCENT: waits take that share of their time in real time too",
     [](const Word& Each, Setup& Config) {
         // Up to 1000, that is ten times the virtual time in real time.
         return Into(Each, Decimal(Each.Value, 1000), Config.PacePercent);
     }},
    {"switch", "up or down: the VPP switch",
     [](const Word& Each, Setup& Config) {
         // The first word gives true, so "down" sets SwitchDown.
         return Either(Each, "down", "up", Config.Faults.SwitchDown);
     }},
    {"log", "all or data: whether BOARDSIM_LOG records the control register's writes",
     [](const Word& Each, Setup& Config) {
         // "all" sets LogControl, and "data" clears it.
         return Either(Each, "all", "data", Config.LogControl);
     }},
    {"data", "XX: the data register before the program's first write",
     [](const Word& Each, Setup& Config) -> Taken {
         // Setting DataStart makes the optional present, which replaces the as-a-run-left-it
         // start.
         const std::optional<std::uint32_t> Byte = Hex(Each.Value, 0xFF);
         if (!Byte) return Each.Bad();
         Config.DataStart = static_cast<std::uint8_t>(*Byte);
         return std::nullopt;
     }},
    {"socket", "XX: the data lines when nothing drives them",
     [](const Word& Each, Setup& Config) {
         return Into(Each, Hex(Each.Value, 0xFF), Config.Faults.Socket);
     }},
    {"vccrise", "MICROS: how long VCC takes to settle",
     [](const Word& Each, Setup& Config) {
         return Into(Each, Decimal(Each.Value, LongestSettle), Config.Supplies.VccRise);
     }},
    {"vpprise", "MICROS: how long VPP takes to rise to 12.5 V",
     [](const Word& Each, Setup& Config) {
         return Into(Each, Decimal(Each.Value, LongestSettle), Config.Supplies.VppRise);
     }},
    {"vppfall", "MICROS: how long VPP takes to fall from 12.5 V",
     [](const Word& Each, Setup& Config) {
         return Into(Each, Decimal(Each.Value, LongestSettle), Config.Supplies.VppFall);
     }},
    {"supplies", "MICROS: vccrise, vpprise and vppfall at once",
     [](const Word& Each, Setup& Config) -> Taken {
         // All three times get the same value, so the order of SupplyTimes' fields does not matter
         // here. A vccrise= after it still overrides one of them.
         const std::optional<std::uint32_t> Micros = Decimal(Each.Value, LongestSettle);
         if (!Micros) return Each.Bad();
         Config.Supplies = {*Micros, *Micros, *Micros};
         return std::nullopt;
     }},
    {"stretch", "N:MS: the wait of the N-th program pulse MS longer",
     [](const Word& Each, Setup& Config) -> Taken {
         // "2:5" stretches the second program pulse by 5000 µs.
         const auto Stretch = CountAndTime(Each.Value);
         if (!Stretch) return Each.Bad();
         Config.StretchPulse = Stretch->Count;
         Config.StretchMicros = Stretch->Micros;
         return std::nullopt;
     }},
    {"pause", "N:MS: the program paused for MS after port access N",
     [](const Word& Each, Setup& Config) -> Taken {
         const auto Pause = CountAndTime(Each.Value);
         if (!Pause) return Each.Bad();
         Config.PauseAccess = Pause->Count;
         Config.PauseMicros = Pause->Micros;
         return std::nullopt;
     }},
    {"access", "NS: the time one port access takes",
     [](const Word& Each, Setup& Config) {
         // Capped at 1'000'000 ns, one millisecond per access.
         return Into(Each, Decimal(Each.Value, 1'000'000), Config.AccessNanos);
     }},
    {"vpp", "VOLTS: what the board gives for 12.5 V",
     [](const Word& Each, Setup& Config) { return Level(Each, Config.Levels.Vpp12); }},
    {"vcc6", "VOLTS: what the board gives for 6 V",
     [](const Word& Each, Setup& Config) { return Level(Each, Config.Levels.Vcc6); }},
    {"vcc5", "VOLTS: what the board gives for 5 V",
     [](const Word& Each, Setup& Config) { return Level(Each, Config.Levels.Vcc5); }},
    {"droop", "MV: VPP falls by MV millivolts under a pulse's load",
     [](const Word& Each, Setup& Config) {
         // 0..5000 mV. The droop is subtracted from VPP under a pulse's load.
         return Into(Each, Decimal(Each.Value, 5000), Config.Levels.VppDroop);
     }},
    {"shared", "0 or 1: another driver shares the port",
     [](const Word& Each, Setup& Config) -> Taken {
         // Only 0 or 1 is accepted, and it is stored as a bool.
         const std::optional<std::uint32_t> N = Decimal(Each.Value, 1);
         if (!N) return Each.Bad();
         Config.Shared = *N != 0;
         return std::nullopt;
     }},
    // The part in the socket.
    {"part", "NAME or none: the part in the socket",
     [](const Word& Each, Setup& Config) { return ChoosePart(Each.Value, Config); }},
    {"contents", "erased or FILE: the part's bytes",
     [](const Word& Each, Setup& Config) -> Taken {
         // Creates a part if none was chosen. "erased" empties Contents, and any other value is
         // read as a file name by LoadContents.
         PartSetup& P = PartOf(Config);
         if (Each.Value == "erased") {
             P.Contents.clear();
             return std::nullopt;
         }
         return LoadContents(Each.Value, P);
     }},
    {"need", "MICROS or ADDR:MICROS,...: the programming time locations need",
     [](const Word& Each, Setup& Config) -> Taken {
         // A list that names nothing is a mistake, not a part with nothing set.
         if (Items(Each.Value).empty()) return "bad need: empty";
         // A bare number sets NeedAll, and the last one wins. ADDR:MICROS is appended to Needs.
         // "2000,1A0:5000" gives NeedAll 2000 and a need of 5000 µs at 0x1A0. An empty item or a
         // zero time is an error. Addresses are checked only against Part::MaxSize here;
         // ParseSetup checks them against the model's size at the end.
         PartSetup& P = PartOf(Config);
         for (const std::string& Item : Items(Each.Value)) {
             const std::size_t Colon = Item.find(':');
             std::uint32_t Micros = 0;
             std::uint32_t N = 0;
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
         return std::nullopt;
     }},
    {"dead", "ADDR,...: locations that never take",
     [](const Word& Each, Setup& Config) -> Taken {
         // Like need=, addresses are appended and bounded here only by Part::MaxSize, not by the
         // chosen model.
         if (Items(Each.Value).empty()) return "bad dead: empty";
         PartSetup& P = PartOf(Config);
         for (const std::string& Item : Items(Each.Value)) {
             const std::optional<std::uint32_t> N = Hex(Item, Part::MaxSize - 1);
             if (!N) return "bad dead location: " + Item;
             P.Dead.push_back(static_cast<std::uint16_t>(*N));
         }
         return std::nullopt;
     }},
    {"seed", "N: the seed of the pseudo-random needs",
     [](const Word& Each, Setup& Config) -> Taken {
         // Any 32-bit decimal. It is stored on the part, creating one if needed.
         const std::optional<std::uint32_t> N = Decimal(Each.Value);
         if (!N) return Each.Bad();
         PartOf(Config).Seed = *N;
         return std::nullopt;
     }},
    {"order", "asbuilt, reversed or straight: the socket's address wiring",
     [](const Word& Each, Setup& Config) -> Taken {
         // Creates a part if none was chosen, so order= before part= still sticks.
         PartSetup& P = PartOf(Config);
         if (Each.Value == "asbuilt") {
             P.Order = Wiring::AsBuilt;
         } else if (Each.Value == "reversed") {
             P.Order = Wiring::Reversed;
         } else if (Each.Value == "straight") {
             P.Order = Wiring::Straight;
         } else {
             return "bad order (asbuilt, reversed or straight): " + Each.Value;
         }
         return std::nullopt;
     }},
    // The silicon in the socket, whatever -p names (a Microchip 27C128
    // under -p 27C128): part= by another name.
    {"chip", "NAME: part= by another name",
     [](const Word& Each, Setup& Config) { return ChoosePart(Each.Value, Config); }},
};

} // namespace

// At most Part::MaxSize bytes are read, and Contents is cut to the count actually read. A short or
// empty file is accepted, with fewer or no bytes. An exception from read is turned into badbit, so
// it reports as an unreadable file.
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
    // Without a .weak file the stream fails, the loop runs zero times and Unmargined stays empty.
    // Every line present must match the format, so a blank line makes sscanf return fewer than 6
    // and is an error. Address, at5v, at6v and data are hex, and pulsed and need are decimal, with
    // need at least 1. Text after need= is not checked.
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
    // Words are split on whitespace, so no value, file names included, can contain a space.
    std::istringstream Words(Text);
    std::string Setting;
    while (Words >> Setting) {
        // Splits at the first '=': "a=b=c" has the value "b=c", and "key=" has an empty value.
        const std::size_t Equals = Setting.find('=');
        if (Equals == std::string::npos) return "expected key=value: " + Setting;
        const std::string Name = Setting.substr(0, Equals);
        const std::string Value = Setting.substr(Equals + 1);
        const Word Each{Name, Value};
        const auto Found = std::find_if(std::begin(Keys), std::end(Keys),
                                        [&](const Key& K) { return K.Name == Name; });
        // An unknown key reports the whole word, "bad setting: key=value".
        if (Found == std::end(Keys)) return Each.Bad();
        // Parsing stops at the first failing word. Config keeps everything earlier words set, and
        // whatever the failing word set before it failed.
        if (Taken Error = Found->Take(Each, Config)) return Error;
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
    // Contents longer than the model are cut to its size, and shorter contents are left short.
    if (P.Contents.size() > Size) P.Contents.resize(Size);
    return std::nullopt;
}

} // namespace sim
