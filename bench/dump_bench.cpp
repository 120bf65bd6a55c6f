// The dump library timed from the shell (bench/README.md):
//   dump_bench identify IMAGE LIST...   names IMAGE by the lists, as
//                                       --identify would
//   dump_bench report [READS]           the report of a 64 KiB read (of
//                                       READS reads), its time per call
#include "programmer/dump/dat.h"
#include "programmer/dump/report.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

int Identify(int Count, char** Args) {
    std::ifstream In(Args[0], std::ios::binary);
    const std::vector<std::uint8_t> Image((std::istreambuf_iterator<char>(In)),
                                          std::istreambuf_iterator<char>());
    try {
        const auto Lines = dump::IdentityLines(
            dump::Identify(Image, std::vector<std::string>(Args + 1, Args + Count)));
        for (const std::string& Line : Lines) std::printf("%s\n", Line.c_str());
    } catch (const dump::DatError& Error) {
        std::fprintf(stderr, "%s\n", Error.what());
        return 9;
    }
    return 0;
}

int Report(int Reads) {
    std::mt19937 Random(1);
    std::vector<std::vector<std::uint8_t>> Data(static_cast<std::size_t>(Reads),
                                                std::vector<std::uint8_t>(0x10000));
    for (auto& Byte : Data.front()) Byte = static_cast<std::uint8_t>(Random());
    for (auto& Read : Data) Read = Data.front();
    const std::vector<std::span<const std::uint8_t>> Spans(Data.begin(), Data.end());
    constexpr int Rounds = 200;
    std::size_t Lines = 0;
    const auto Start = std::chrono::steady_clock::now();
    for (int Round = 0; Round < Rounds; ++Round)
        Lines += dump::ReportLines(dump::ReportReads(Spans)).size();
    const std::chrono::duration<double, std::micro> Took = std::chrono::steady_clock::now() - Start;
    std::printf("64 KiB, %d read%s: %.0f us a report (%zu lines)\n", Reads, Reads == 1 ? "" : "s",
                Took.count() / Rounds, Lines / Rounds);
    return 0;
}

} // namespace

int main(int Count, char** Args) {
    const std::string Mode = Count > 1 ? Args[1] : "";
    if (Mode == "identify" && Count >= 4) return Identify(Count - 2, Args + 2);
    if (Mode == "report") return Report(Count > 2 ? std::stoi(Args[2]) : 1);
    std::fprintf(stderr, "usage: dump_bench identify IMAGE LIST... | report [READS]\n");
    return 64;
}
