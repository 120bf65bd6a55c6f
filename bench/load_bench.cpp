// Loads one image file into a 64 KiB buffer, for timing the loaders from the
// shell: load_bench hex|s19|raw, the file name on standard input.
#include "DOZID/dozid.h"

#include "platform/console.h"

#include <cstring>
#include <vector>

int main(int ArgCount, char** Args) {
    std::vector<std::uint8_t> Image(static_cast<std::size_t>(TopAddress) + 1);
    EPROM = Image.data();
    ClearMemory();
    const char* Format = ArgCount > 1 ? Args[1] : "";
    if (std::strcmp(Format, "hex") == 0) {
        ReadHEXFile();
    } else if (std::strcmp(Format, "s19") == 0) {
        ReadS19File();
    } else if (std::strcmp(Format, "raw") == 0) {
        ReadRAWFile();
    } else {
        LineOut("usage: load_bench hex|s19|raw < name");
        return 2;
    }
    return 0;
}
