// The progress of a long operation of dozid's device code.
#pragma once

#include "platform/console.h"
#include "platform/format.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace eprom {

// The progress of a long operation, on the console screen (where the dots of
// the loaders go, never standard output): percent done, elapsed and
// remaining time, a few times a second, cleared when the operation ends.
class Progress {
  public:
    Progress(const char* Doing, std::uint32_t Count)
        : What(Doing), Total(Count), Start(Clock::now()), Next(Start + Period) {}
    ~Progress() { Clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void At(std::uint32_t Done) {
        if ((Done & 15) != 0 || Done == 0) return;
        const Clock::time_point Now = Clock::now();
        if (Now < Next) return;
        Next = Now + Period;
        const auto Elapsed = std::chrono::duration_cast<std::chrono::seconds>(Now - Start).count();
        const auto Left = static_cast<long long>(Elapsed) * (Total - Done) / Done;
        ConsoleStatus(Formatted("%s %3u%%  %lld:%02lld elapsed  %lld:%02lld left", What,
                                static_cast<unsigned>(100ULL * Done / Total),
                                static_cast<long long>(Elapsed) / 60,
                                static_cast<long long>(Elapsed) % 60, Left / 60, Left % 60));
        Shown = true;
    }

    // Off the screen, before the operation prints its result.
    void Clear() {
        if (Shown) ConsoleStatus("");
        Shown = false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds Period{250};
    const char* What;
    std::uint32_t Total;
    Clock::time_point Start;
    Clock::time_point Next;
    bool Shown = false;
};

} // namespace eprom
