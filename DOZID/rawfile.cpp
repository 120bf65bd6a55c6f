// Raw image files: the buffer's bytes, address 0 first, with nothing else.
#include "dozid.h"
#include "imagefiles.h"

#include "console.h"
#include "dosfile.h"

std::string AskFileName() {
    FormatOut("\nPlease Enter File Name ->");
    return LineIn();
}

void LoadRaw(DosFile& FileHandle) {
    FileHandle.Rewind();
    std::int32_t ReadAddress = 0;
    std::int32_t BytesRead = 0;
    // A full buffer ends the loop before another byte is asked for: a longer
    // file is cut off unseen.
    while (ReadAddress <= TopAddress) {
        const int ByteRead = FileHandle.ReadByte();
        if (ByteRead < 0) break;
        EPROM[ReadAddress] = static_cast<std::uint8_t>(ByteRead);
        ++ReadAddress;
        ++BytesRead;
    }
    const bool Failed = FileHandle.ReadFailed();
    FileHandle.Close();
    FormatOut("\n%4d Bytes read\n", BytesRead);
    if (Failed) LineOut("Error Reading File");
}

void ReadRAWFile() {
    const std::string FileName = AskFileName();
    auto FileHandle = DosFile::Open(FileName, DosFile::Mode::ByteRead);
    if (!FileHandle) {
        LineOut("Cant Find File");
        return;
    }
    LoadRaw(*FileHandle);
}

void WriteRAWFile() {
    const std::string FileName = AskFileName();
    auto FileHandle = DosFile::Open(FileName, DosFile::Mode::ByteWrite);
    if (!FileHandle) {
        LineOut("File Name Not Valid");
        return;
    }
    FileHandle->Rewind();
    for (std::int32_t WriteAddress = 0; WriteAddress <= TopAddress; ++WriteAddress) {
        FileHandle->WriteByte(EPROM[WriteAddress]);
    }
    // Close reports any write of the stream that failed, and the close itself.
    if (FileHandle->Close()) {
        FormatOut("File Written");
    } else {
        LineOut("Error Writing File");
    }
}
