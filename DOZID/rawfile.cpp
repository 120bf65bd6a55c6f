// Raw image files: the buffer's bytes, address 0 first, with nothing else.
#include "dozid.h"
#include "imagefiles.h"

#include "console.h"
#include "dosfile.h"

std::string AskFileName() {
    FormatOut("\nPlease Enter File Name ->");
    return LineIn();
}

LoadSummary LoadRaw(DosFile& FileHandle, LoadReport Report) {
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
    // Only a quiet load asks whether the file goes on: the menu never reads
    // past what it stores.
    const bool Beyond =
        Report == LoadReport::Quiet && ReadAddress > TopAddress && FileHandle.ReadByte() >= 0;
    const bool Failed = FileHandle.ReadFailed();
    FileHandle.Close();
    if (Report == LoadReport::Console) {
        FormatOut("\n%4d Bytes read\n", BytesRead);
        if (Failed) LineOut("Error Reading File");
    }
    return {BytesRead, 0, Beyond, Failed};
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
    if (SaveRaw(*FileHandle)) {
        FormatOut("File Written");
    } else {
        LineOut("Error Writing File");
    }
}

bool SaveRaw(DosFile& FileHandle) {
    for (std::int32_t WriteAddress = 0; WriteAddress <= TopAddress; ++WriteAddress) {
        FileHandle.WriteByte(EPROM[WriteAddress]);
    }
    // Close reports any write of the stream that failed, and the close itself.
    return FileHandle.Close();
}
