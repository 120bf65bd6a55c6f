// The parts table: the 27C128 row in full, every other row as its
// differences from the row it is most like.
#include "programmer/parts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace parts {

namespace {

// A row that is Base with a few fields changed.
template <typename Change> constexpr Part With(Part Base, Change Edit) {
    Edit(Base);
    return Base;
}

constexpr std::string_view SimulatedOnly = "simulated only";

// The 27128A and 27C128: /PGM on pin 27 carries the program pulse; program
// verify is /CE and /OE low with VPP still at 12.5 V. Programs with 1 ms
// pulses at VCC 6 V and VPP 12.5 V, then a final pulse of 4 x their time.
constexpr Part P27C128{
    .Names = {"27C128", "27128A", "M27128A"},
    .Kind = "12.5 V",
    .Size = 16384,
    .Pin1 = "VPP",
    .Pin20 = "/CE",
    .Pin22 = "/OE",
    .Pin26 = "A13",
    .Pin27 = "/PGM",
    .VppSwitch = Switch::Up,
    .Read = {Level::Low, Level::Low, Level::High, 5, 5},
    .Program = {Level::Low, Level::High, Level::High, 6, 12},
    .Verify = {Level::Low, Level::Low, Level::High, 6, 12},
    .Pulse = Strobe::A14PGM,
    .ProgramVcc = {6000, 250},
    .ProgramVpp = {12500, 300},
    .UnitMicros = 1000,
    .MostUnits = 12,
    .FinalFactor = 4,
    .FastProgram = true,
    .LongestPulse = 78750, // tOPW: the final pulse of 3.75 x 21 units at most
    .DataSetup = 2,
    .DataHold = 2,
    .OutputEnableSetup = 2,
    .AccessNanos = 450, // the -45 grades
    .Board = Can::Program,
    .Why = "",
    .Limit = "",
    .Datasheet = "Intel 27128A; SGS-Thomson M27128A",
    .Confirmed = SimulatedOnly,
};

// The 2764A and 27C64: the 27128A's pins but A13, so pin 26 is not connected
// and a 16K pass sees the part twice.
constexpr Part P2764A = With(P27C128, [](Part& Row) {
    Row.Names = {"2764A", "27C64", "M2764A"};
    Row.Size = 8192;
    Row.Pin26 = "NC";
    Row.Datasheet = "Intel 2764A; SGS-Thomson M2764A";
});

// The first 2764 and 27128 are NMOS parts that program at VPP 21 V with one
// 50 ms pulse at VCC 5 V: beyond the board's 12.5 V supply.
constexpr Part P2764 = With(P2764A, [](Part& Row) {
    Row.Names = {"2764"};
    Row.Kind = "NMOS, 21 V";
    Row.Program.Vcc = Row.Verify.Vcc = 5;
    Row.ProgramVcc = {5000, 250};
    Row.ProgramVpp = {21000, 500};
    Row.UnitMicros = 50000;
    Row.MostUnits = 1;
    Row.FinalFactor = 0;
    Row.FastProgram = false;
    Row.LongestPulse = 55000;
    Row.Board = Can::ReadOnly;
    Row.Why = "programs at VPP 21 V; the board gives 12.5 V";
    Row.Limit = "VPP 21 V";
    Row.Datasheet = "Intel 2764 (NMOS)";
});

constexpr Part P27128 = With(P2764, [](Part& Row) {
    Row.Names = {"27128"};
    Row.Size = 16384;
    Row.Pin26 = "A13";
    Row.Datasheet = "Intel 27128 (NMOS)";
});

// The 27256: pin 27 is A14, held for each 16K bank; the program pulse is on
// /CE with /OE high, and program verify is /CE high, /OE low, VPP 12.5 V.
constexpr Part P27256 = With(P27C128, [](Part& Row) {
    Row.Names = {"27256", "ST27256"};
    Row.Kind = "NMOS, 12.5 V";
    Row.Size = 32768;
    Row.Pin27 = "A14";
    Row.Read = {Level::Low, Level::Low, Level::A14, 5, 5};
    Row.Program = {Level::High, Level::High, Level::A14, 6, 12};
    Row.Verify = {Level::High, Level::Low, Level::A14, 6, 12};
    Row.Pulse = Strobe::CEPGM;
    Row.Datasheet = "Intel 27256; SGS-Thomson ST27256";
});

// The CMOS parts of several makers that program at VPP 12.75 V and VCC
// 6.25 V, each +-0.25 V, with 100 us pulses (tPW 95 to 105 us), at most
// 25, and no final pulse: the verify at 6.25 V gives the margin, and the
// whole part is then checked at VCC 6 V (and 4.2 V, beyond the board).
constexpr void Cmos1275(Part& Row) {
    Row.Kind = "CMOS, 12.75 V";
    Row.ProgramVcc = {6250, 250};
    Row.ProgramVpp = {12750, 250};
    Row.UnitMicros = 100;
    Row.MostUnits = 25;
    Row.FinalFactor = 0;
    Row.FastProgram = false;
    Row.LongestPulse = 105;
}

// The CMOS 27C256: a 12.75 V part. The board's 12.5 V and 6 V are the
// bottom of its tolerance. ST's M27C256B sheet gives the figures (Presto II:
// tPW 95 to 105 us, 25 pulses, all bytes checked at 6 V and 4.2 V); AMD's
// and Fairchild's 27C256 program at the same levels with 100 us pulses.
constexpr Part P27C256 = With(P27256, [](Part& Row) {
    Row.Names = {"27C256", "M27C256B", "AM27C256", "NM27C256"};
    Cmos1275(Row);
    Row.Datasheet = "ST M27C256B; AMD Am27C256 (Flashrite); Fairchild NM27C256 (DS010833)";
});

// The CMOS 27C128 and 27C64 of AMD and Fairchild: the 27C128's pins (the
// pulse on /PGM), the 27C256's levels and 100 us pulses. AMD's sheets
// (Flashrite) give 100 us pulses at VCC 6.25 V and VPP 12.75 V until the
// location verifies, at most a fixed count, no overprogram pulse; the
// count and tPW's maximum were not in the pages found: 25 and 105 us as
// ST's sheets give for the same algorithm. Fairchild's NM27C128 sheet
// (DS011329) names its own faster algorithm at the same levels; its
// figures were not found either, and these pulses are the shortest of any
// maker's, so they cannot stress it more than its own.
constexpr Part PAM27C128 = With(P27C128, [](Part& Row) {
    Row.Names = {"AM27C128", "NM27C128"};
    Cmos1275(Row);
    Row.Datasheet = "AMD Am27C128 (Flashrite); Fairchild NM27C128 (DS011329)";
});

constexpr Part PAM27C64 = With(PAM27C128, [](Part& Row) {
    Row.Names = {"AM27C64", "NM27C64"};
    Row.Size = 8192;
    Row.Pin26 = "NC";
    Row.Datasheet = "AMD Am27C64 (Flashrite); Fairchild NM27C64";
});

// The 13 V CMOS parts of 16K and 32K: VPP 13 V and VCC 6.5 V, each
// +-0.25 V, beyond the board's 12.5 V and 6 V.
constexpr void Cmos13(Part& Row) {
    Row.Kind = "CMOS, 13 V";
    Row.ProgramVcc = {6500, 250};
    Row.ProgramVpp = {13000, 250};
    Row.Board = Can::ReadOnly;
    Row.Why = "programs at VPP 13 V and VCC 6.5 V; the board gives 12.5 V and 6 V";
    Row.Limit = "VPP 13 V";
}

// Atmel's AT27C256R: 100 us pulses on /CE (tPW 95 to 105 us), at most 10
// after the first, at VCC 6.5 V and VPP 13 V.
constexpr Part PAT27C256R = With(P27C256, [](Part& Row) {
    Row.Names = {"AT27C256R"};
    Cmos13(Row);
    Row.MostUnits = 11;
    Row.Datasheet = "Atmel AT27C256R (0014O-EPROM-10/11)";
});

// Microchip's 27C256 and 27C128 carry the generic numbers; they are named
// here by the maker's prefix so that the generic names keep the other
// makers' algorithm ("express": up to 10 pulses of 100 us, no overprogram
// pulse, in the 27C256's sheet). Their programming levels (13 V and 6.5 V)
// were not in the pages found beyond the maximum ratings; the 27C512A's
// sheet of the same maker gives them.
constexpr Part PMCHP27C256 = With(P27C256, [](Part& Row) {
    Row.Names = {"MCHP27C256"};
    Cmos13(Row);
    Row.Datasheet = "Microchip 27C256 (DS11001M)";
});

constexpr Part PMCHP27C128 = With(PAM27C128, [](Part& Row) {
    Row.Names = {"MCHP27C128"};
    Cmos13(Row);
    Row.Datasheet = "Microchip 27C128 (DS11003K)";
});

// TI's TMS27C256: SNAP! Pulse programming at VCC 6.5 V and VPP 13 V.
constexpr Part PTMS27C256 = With(P27C256, [](Part& Row) {
    Row.Names = {"TMS27C256"};
    Cmos13(Row);
    Row.AccessNanos = 250; // the -25 grade
    Row.Datasheet = "TI TMS27C256 (SMLS256H)";
});

// The 27512: pin 1 is A15 and pin 22 is /OE and VPP in one (the switch
// down). In read mode the VPP line is /OE: 0 V puts the outputs on, 5 V
// off. Programming needs it to swing between 0 V (verify) and 12.5 V
// (pulse) around every pulse.
constexpr Part P27512 = With(P27256, [](Part& Row) {
    Row.Names = {"27512", "M27512"};
    Row.Size = 65536;
    Row.Pin1 = "A15";
    Row.Pin22 = "/OE-VPP";
    Row.VppSwitch = Switch::Down;
    Row.Read = {Level::Low, Level::A15, Level::A14, 5, 0};
    Row.Program = {Level::High, Level::A15, Level::A14, 6, 12};
    Row.Verify = {Level::Low, Level::A15, Level::A14, 6, 0};
    Row.Board = Can::ReadOnly;
    Row.Why = "VPP shares pin 22 with /OE and must swing between 0 V and 12.5 V around every "
              "pulse, faster than the board's VPP switching can be trusted to";
    Row.Limit = "VPP on /OE";
    Row.Datasheet = "Intel 27512; SGS-Thomson M27512";
});

constexpr Part P27C512 = With(P27512, [](Part& Row) {
    Row.Names = {"27C512", "M27C512"};
    Cmos1275(Row);
    Row.Datasheet = "ST M27C512";
});

// The 13 V parts: beyond the board's supplies whatever the switch.
constexpr Part P27C512A = With(P27C512, [](Part& Row) {
    Row.Names = {"27C512A"};
    Row.Kind = "CMOS, 13 V";
    Row.ProgramVcc = {6500, 250};
    Row.ProgramVpp = {13000, 250};
    Row.Why = "programs at VPP 13 V and VCC 6.5 V; the board gives 12.5 V and 6 V";
    Row.Limit = "VPP 13 V";
    Row.Datasheet = "Microchip 27C512A";
});

constexpr std::array<Part, 15> Rows = {P2764,     P2764A,     P27128,      P27C128,     P27256,
                                       P27C256,   P27512,     P27C512,     P27C512A,    PAM27C64,
                                       PAM27C128, PAT27C256R, PMCHP27C128, PMCHP27C256, PTMS27C256};
constexpr std::size_t DefaultRow = 3;

bool SameName(std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return std::toupper(static_cast<unsigned char>(X)) ==
                      std::toupper(static_cast<unsigned char>(Y));
           });
}

// Edits between two names, case-insensitive.
std::size_t Distance(std::string_view A, std::string_view B) {
    std::vector<std::size_t> Row(B.size() + 1);
    for (std::size_t J = 0; J <= B.size(); ++J) Row[J] = J;
    for (std::size_t I = 1; I <= A.size(); ++I) {
        std::size_t Diagonal = Row[0];
        Row[0] = I;
        for (std::size_t J = 1; J <= B.size(); ++J) {
            const std::size_t Above = Row[J];
            const bool Same = std::toupper(static_cast<unsigned char>(A[I - 1])) ==
                              std::toupper(static_cast<unsigned char>(B[J - 1]));
            Row[J] = std::min({Row[J] + 1, Row[J - 1] + 1, Diagonal + (Same ? 0 : 1)});
            Diagonal = Above;
        }
    }
    return Row[B.size()];
}

std::string Kilobytes(std::uint32_t Size) {
    return std::to_string(Size / 1024).append(" KiB");
}

std::string Volts(std::uint16_t Millivolts) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%u.%02u", Millivolts / 1000U, (Millivolts % 1000U) / 10U);
    std::string Out = Text;
    while (Out.back() == '0') Out.pop_back();
    if (Out.back() == '.') Out.pop_back();
    return Out.append(" V");
}

std::string Tolerance(const Millivolts& Value) {
    return Volts(Value.Nominal).append(" +- ").append(Volts(Value.Tolerance));
}

} // namespace

const Part* Chosen = &Rows[DefaultRow];
std::string_view ChosenName = Rows[DefaultRow].Names[0];

bool Choose(std::string_view Name) {
    for (const Part& Row : Rows) {
        for (const std::string_view Each : Row.Names) {
            if (Each.empty() || !SameName(Each, Name)) continue;
            Chosen = &Row;
            ChosenName = Each;
            return true;
        }
    }
    return false;
}

std::span<const Part> Table() {
    return Rows;
}

const Part& Default() {
    return Rows[DefaultRow];
}

const Part* Find(std::string_view Name) {
    for (const Part& Row : Rows) {
        for (const std::string_view Each : Row.Names) {
            if (!Each.empty() && SameName(Each, Name)) return &Row;
        }
    }
    return nullptr;
}

std::vector<std::string_view> NearNames(std::string_view Name) {
    std::vector<std::pair<std::size_t, std::string_view>> Scored;
    for (const Part& Row : Rows) {
        for (const std::string_view Each : Row.Names) {
            if (Each.empty()) continue;
            const std::size_t Edits = Distance(Name, Each);
            if (Edits <= 2) Scored.emplace_back(Edits, Each);
        }
    }
    std::stable_sort(Scored.begin(), Scored.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    std::vector<std::string_view> Out;
    for (const auto& [Edits, Each] : Scored) {
        if (Out.size() == 4) break;
        Out.push_back(Each);
    }
    return Out;
}

const char* SwitchName(Switch Position) {
    return Position == Switch::Up ? "up" : "down";
}

const char* SwitchPlace(Switch Position) {
    return Position == Switch::Up ? "VPP on pin 1" : "VPP on pin 22";
}

std::string MenuTitle(const Part& Row, std::string_view Name) {
    std::string Title(Name.empty() ? Row.Name() : Name);
    if (Row.Board != Can::Program) {
        Title.append(" Read only");
    } else if (Row.FastProgram) {
        Title.append(" Fast");
    } else {
        Title.append(" ").append(std::to_string(Row.UnitMicros)).append("us pulses");
    }
    return Title.append(". Make sure VPP switch in ")
        .append(SwitchName(Row.VppSwitch))
        .append(" posistion");
}

std::string SwitchReminder(const Part& Row, std::string_view Name) {
    return std::string("VPP switch ")
        .append(SwitchName(Row.VppSwitch))
        .append(" (")
        .append(SwitchPlace(Row.VppSwitch))
        .append(") for the ")
        .append(Name.empty() ? Row.Name() : Name);
}

std::string BoardCan(const Part& Row) {
    if (Row.Board != Can::Program) return std::string("read only (").append(Row.Limit).append(")");
    if (!Row.AtBottom()) return "program";
    return std::string("program (")
        .append(Volts(BoardProgramVpp))
        .append(" for ")
        .append(Tolerance(Row.ProgramVpp))
        .append(")");
}

std::string LevelWarning(const Part& Row) {
    if (Row.Board != Can::Program || !Row.AtBottom()) return {};
    return std::string("the ")
        .append(Row.Name())
        .append(" programs at VPP ")
        .append(Tolerance(Row.ProgramVpp))
        .append(" and VCC ")
        .append(Tolerance(Row.ProgramVcc))
        .append("; the board gives ")
        .append(Volts(BoardProgramVpp))
        .append(" and ")
        .append(Volts(BoardProgramVcc))
        .append(", the bottom of that tolerance: it programs with less margin than at the "
                "nominal levels");
}

std::string List() {
    // The names column as wide as the longest row's names.
    const auto NamesOf = [](const Part& Row) {
        std::string Names;
        for (const std::string_view Each : Row.Names) {
            if (Each.empty()) continue;
            if (!Names.empty()) Names += ", ";
            Names += Each;
        }
        if (&Row == &Default()) Names += " (default)";
        return Names;
    };
    int Width = 34;
    for (const Part& Row : Rows) Width = std::max(Width, static_cast<int>(NamesOf(Row).size()));
    char Line[160];
    std::snprintf(Line, sizeof Line, "%-*s %-7s %-7s %-15s BOARD\n", Width, "NAMES", "SIZE",
                  "SWITCH", "STATUS");
    std::string Out = Line;
    for (const Part& Row : Rows) {
        std::snprintf(Line, sizeof Line, "%-*s %-7s %-7s %-15s ", Width, NamesOf(Row).c_str(),
                      Kilobytes(Row.Size).c_str(), SwitchName(Row.VppSwitch),
                      std::string(Row.Confirmed).c_str());
        Out += Line;
        Out += BoardCan(Row);
        Out += '\n';
    }
    Out += "A bare number names the first part of that number: 2764 and 27128 are the NMOS\n"
           "parts that program at 21 V; the 12.5 V ones are 2764A or 27C64 and 27128A or\n"
           "27C128. Switch up: VPP on pin 1, /OE on pin 22; down: VPP on pin 22 (the\n"
           "27512's /OE-VPP), A15 on pin 1.\n"
           "27C64 and 27C128 program as Intel's 2764A and 27128A and ST's M2764A and\n"
           "M27128A ask (1 ms pulses, then a final pulse of 4 x their time): for AMD's or\n"
           "Fairchild's CMOS part choose AM27C64 or AM27C128 (100 us pulses). 27C256 programs\n"
           "as ST's M27C256B, AMD's and Fairchild's ask; Atmel's is AT27C256R, TI's TMS27C256,\n"
           "Microchip's MCHP27C256 and MCHP27C128: 13 V parts the board cannot program.\n";
    return Out;
}

} // namespace parts
