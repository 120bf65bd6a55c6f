#include "tests/support/image_run.h"

#include "tests/support/child.h"
#include "tests/support/pty.h"

#include "DOZID/dozid.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

ImageRun RunImageOps(const Image& Start, std::string_view Typed,
                     const std::function<void()>& Body) {
    if (Start.size() != static_cast<std::size_t>(TopAddress) + 1) std::abort();
    TempDir Scratch;
    const std::string Input = Scratch / "typed";
    const std::string Dump = Scratch / "image";
    WriteFile(Input, Typed);
    const ChildResult Child = RunInChild([&] {
        const int Typing = open(Input.c_str(), O_RDONLY);
        if (Typing < 0 || dup2(Typing, STDIN_FILENO) < 0) std::_Exit(90);
        close(Typing);
        Image Buffer = Start;
        EPROM = Buffer.data();
        Body();
        std::fflush(stdout);
        std::FILE* Out = std::fopen(Dump.c_str(), "wb");
        if (Out == nullptr || std::fwrite(Buffer.data(), 1, Buffer.size(), Out) != Buffer.size() ||
            std::fclose(Out) != 0) {
            std::_Exit(91);
        }
    });
    ImageRun Run;
    Run.Status = Child.Status;
    Run.Output = Child.Output;
    const std::string Bytes = ReadFile(Dump);
    Run.Buffer.assign(Bytes.begin(), Bytes.end());
    return Run;
}

std::string RecordSummary(int BytesRead, int OutOfRange) {
    char Text[96];
    std::snprintf(Text, sizeof Text, "\n%4d Bytes read, %4d Bytes out of range\n", BytesRead,
                  OutOfRange);
    return Text;
}

std::string RawSummary(int BytesRead) {
    char Text[48];
    std::snprintf(Text, sizeof Text, "\n%4d Bytes read\n", BytesRead);
    return Text;
}

std::string RecordLoadOutput(int BytesRead, int OutOfRange) {
    return Prompt + std::string(static_cast<std::size_t>(BytesRead), '.') +
           RecordSummary(BytesRead, OutOfRange);
}
