// A program's options as one table over getopt_long: each row names an
// option (long name, short letter, what its value is called) and the
// handler that takes it. getopt_long's short-option string and long options
// are made from the table, and so are the refusals of what no row takes (an
// unknown option, a value missing or not wanted, an argument left over), in
// one of two styles.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace options {

struct Option;

// One option as it was found.
struct Found {
    std::string_view Argument; // the whole argument it came in: "--port=0x378", "-bf"
    std::string Typed;         // as typed, without "=value": "--par", "-p"
    std::string Name;          // "--part" when given long (whole or not), else "-p"
    const char* Value;         // its value; nullptr for an option that takes none
    const Option& Row;
};

// What a handler decides: nothing, and the next argument is looked at; or
// the status the parsing ends with (0 after help, a refusal's status).
using Outcome = std::optional<int>;

struct Option {
    const char* Long; // without "--"; nullptr: a short option alone
    char Short;       // 0: a long option alone
    // What its value is called where it is missing ("a FILE": "option '-r'
    // needs a FILE"); nullptr for an option that takes no value.
    const char* Value;
    std::function<Outcome(const Found&)> Handle;
};

enum class Style : bool {
    // getopt_long's own ways: a long name may be shortened to any beginning
    // that is one option's alone, short options may be grouped ("-bs"), an
    // option may come again, and "--" ends the options. The refusals say
    // "unknown option", "ambiguous option (...)", "takes no value".
    Getopt,
    // Each option typed whole, alone in its argument and once at most;
    // "--" ends nothing. Whatever is not taken is an "unexpected argument",
    // quoted whole.
    Whole,
};

struct Rules {
    Style Kind;
    // A usage error: says Problem and gives the status the parsing ends
    // with (or ends the process).
    std::function<int(const std::string& Problem)> Refuse;
};

struct Parsed {
    Outcome Ended; // the status the parsing ended with; nothing: every argument was taken
    int Found = 0; // options found and handled
};

// Reads Args (Args[0] is the program) with the table's rows in order, until
// a handler ends it, an option is refused, or the options end; an argument
// that is no option ends them, and is refused (unexpected argument).
Parsed Parse(int ArgCount, char** Args, std::span<const Option> Table, const Rules& How);

} // namespace options
