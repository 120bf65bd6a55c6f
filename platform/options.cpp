// The option table over getopt_long, and its refusals.
#include "platform/options.h"

#include "platform/arguments.h"

#include <algorithm>
#include <cstddef>
#include <getopt.h>
#include <vector>

namespace options {

namespace {

// getopt_long's code for row Index: its short letter, or a number above
// every character for a long option alone.
int Code(std::span<const Option> Table, std::size_t Index) {
    return Table[Index].Short != 0 ? Table[Index].Short : 256 + static_cast<int>(Index);
}

const Option* RowOf(std::span<const Option> Table, int Found) {
    for (std::size_t Index = 0; Index < Table.size(); ++Index) {
        if (Code(Table, Index) == Found) return &Table[Index];
    }
    return nullptr;
}

// '+': parsing stops at the first argument that is no option; ':' tells a
// missing value apart from an unknown option.
std::string ShortOptions(std::span<const Option> Table) {
    std::string Text = "+:";
    for (const Option& Row : Table) {
        if (Row.Short == 0) continue;
        Text += Row.Short;
        if (Row.Value != nullptr) Text += ':';
    }
    return Text;
}

std::vector<option> LongOptions(std::span<const Option> Table) {
    std::vector<option> Longs;
    for (std::size_t Index = 0; Index < Table.size(); ++Index) {
        const Option& Row = Table[Index];
        if (Row.Long == nullptr) continue;
        Longs.push_back({Row.Long, Row.Value != nullptr ? required_argument : no_argument, nullptr,
                         Code(Table, Index)});
    }
    Longs.push_back({nullptr, 0, nullptr, 0});
    return Longs;
}

bool IsLong(std::string_view Argument) {
    return Argument.starts_with("--");
}

// The option as typed: "--name" without "=value", or "-c".
std::string Typed(std::string_view Argument, char Short) {
    if (IsLong(Argument)) return std::string(Argument.substr(0, Argument.find('=')));
    return std::string{'-', Short};
}

// Whether the option of Row was typed whole and alone in Argument: the long
// name itself, or the short letter as its own argument (its value may
// follow in it).
bool TypedWhole(std::string_view Argument, const Option& Row) {
    if (IsLong(Argument)) return Row.Long != nullptr && Typed(Argument, 0).substr(2) == Row.Long;
    if (Argument.size() < 2 || Argument[1] != Row.Short) return false;
    return Argument.size() == 2 || Row.Value != nullptr;
}

// The long names that begin with what was typed after "--": the one that
// is all of it, else every one that begins so.
std::vector<std::string> LongMatches(std::span<const Option> Table, std::string_view Argument) {
    const std::string Name = Typed(Argument, 0).substr(2);
    std::vector<std::string> Found;
    for (const Option& Row : Table) {
        if (Row.Long == nullptr) continue;
        const std::string_view Long = Row.Long;
        if (Long == Name) return {Name};
        if (Long.starts_with(Name)) Found.emplace_back(Long);
    }
    return Found;
}

// What getopt_long could not take ('?'), in getopt_long's words. A long
// option with a value it does not take leaves its code in optopt; an
// unknown or ambiguous one leaves 0; a short one the letter.
std::string NotTaken(std::span<const Option> Table, std::string_view Argument) {
    if (!IsLong(Argument))
        return "unknown option " + Quoted(Typed(Argument, static_cast<char>(optopt)));
    if (const Option* Row = RowOf(Table, optopt); optopt != 0 && Row != nullptr) {
        return "option " + Quoted(std::string("--") + Row->Long) + " takes no value";
    }
    const std::string Name = Typed(Argument, 0);
    if (const auto Matches = LongMatches(Table, Argument); Matches.size() > 1) {
        std::string Names;
        for (const std::string& Match : Matches) Names += (Names.empty() ? "--" : ", --") + Match;
        return "ambiguous option " + Quoted(Name) + " (" + Names + ")";
    }
    return "unknown option " + Quoted(Name);
}

} // namespace

Parsed Parse(int ArgCount, char** Args, std::span<const Option> Table, const Rules& How) {
    const std::string Shorts = ShortOptions(Table);
    const std::vector<option> Longs = LongOptions(Table);
    const bool Whole = How.Kind == Style::Whole;
    std::vector<const Option*> Seen;
    opterr = 0; // every message is the program's
    optind = 0; // a fresh start, the state of an earlier parse forgotten
    Parsed Result;
    for (;;) {
        // The argument getopt_long looks at next (optind 0 is its first).
        const int At = std::max(optind, 1);
        const int Code = getopt_long(ArgCount, Args, Shorts.c_str(), Longs.data(), nullptr);
        if (Code == -1) {
            // "--" ends the options in getopt_long's style; it is none in
            // the whole style.
            if (Whole && optind > At) {
                Result.Ended = How.Refuse("unexpected argument " + Quoted(Args[At]));
                return Result;
            }
            break;
        }
        const std::string_view Argument = Args[At];
        // A missing value (':') leaves the row's code in optopt.
        const Option* Row = Code == '?' ? nullptr : RowOf(Table, Code == ':' ? optopt : Code);
        // In the whole style anything but a row typed whole, the first
        // time, is an unexpected argument: a shortened name, a group, a
        // repeat, an unknown option, a value not taken.
        if (Whole && (Row == nullptr || !TypedWhole(Argument, *Row) ||
                      std::find(Seen.begin(), Seen.end(), Row) != Seen.end())) {
            Result.Ended = How.Refuse("unexpected argument " + Quoted(Argument));
            return Result;
        }
        if (Row == nullptr) {
            Result.Ended = How.Refuse(NotTaken(Table, Argument));
            return Result;
        }
        if (Code == ':') {
            Result.Ended = How.Refuse("option " + Quoted(Typed(Argument, Row->Short)) + " needs " +
                                      Row->Value);
            return Result;
        }
        Seen.push_back(Row);
        ++Result.Found;
        const std::string Name =
            IsLong(Argument) ? std::string("--") + Row->Long : std::string{'-', Row->Short};
        const Found Each{Argument, Typed(Argument, Row->Short), Name,
                         Row->Value != nullptr ? optarg : nullptr, *Row};
        Result.Ended = Row->Handle(Each);
        if (Result.Ended) return Result;
    }
    if (optind < ArgCount) {
        Result.Ended = How.Refuse("unexpected argument " + Quoted(Args[optind]));
    }
    return Result;
}

} // namespace options
