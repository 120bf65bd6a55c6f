#include "platform/format.h"

#include <cstdarg>
#include <cstdio>

std::string Formatted(const char* Format, ...) {
    va_list Args;
    va_start(Args, Format);
    va_list Again;
    va_copy(Again, Args);
    const int Length = std::vsnprintf(nullptr, 0, Format, Args);
    va_end(Args);
    std::string Text;
    if (Length > 0) {
        Text.resize(static_cast<std::size_t>(Length));
        // vsnprintf writes the terminating null at Text[Length], which a
        // std::string holds.
        std::vsnprintf(Text.data(), Text.size() + 1, Format, Again);
    }
    va_end(Again);
    return Text;
}
