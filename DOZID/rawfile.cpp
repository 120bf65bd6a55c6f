// Raw image files: the buffer's bytes, address 0 first, with nothing else.
#include "DOZID/dozid.h"
#include "DOZID/imagefiles.h"

#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/replace.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>

std::string AskFileName() {
    FormatOut("\nPlease Enter File Name ->");
    // A name longer than a path can be names no file: refused as an empty one.
    return LineIn().value_or("");
}

std::span<std::uint8_t> FileImage() {
    return {EPROM, static_cast<std::size_t>(FileTop()) + 1};
}

LoadSummary LoadRaw(DosFile& FileHandle, std::span<std::uint8_t> Image, LoadReport Report) {
    FileHandle.Rewind();
    // The count is 32-bit: a larger buffer is loaded up to there.
    constexpr std::size_t Largest = std::numeric_limits<std::int32_t>::max();
    Image = Image.first(std::min(Image.size(), Largest));
    // At most a full buffer is read: a longer file is cut off unseen.
    const std::size_t Got =
        FileHandle.ReadBlock({reinterpret_cast<char*>(Image.data()), Image.size()});
    const auto BytesRead = static_cast<std::int32_t>(Got);
    // Only a quiet load asks whether the file goes on: the menu never reads
    // past what it stores.
    const bool Beyond =
        Report == LoadReport::Quiet && Got == Image.size() && FileHandle.ReadByte() >= 0;
    const bool Failed = FileHandle.ReadFailed();
    FileHandle.Close();
    if (Report == LoadReport::Console) {
        FormatOut("\n%4d Bytes read\n", BytesRead);
        if (Failed) LineOut("Error Reading File");
    }
    return {.BytesRead = BytesRead, .Beyond = Beyond, .ReadFailed = Failed};
}

void ReadRAWFile() {
    const std::string FileName = AskFileName();
    auto FileHandle = DosFile::Open(FileName, DosFile::Mode::ByteRead);
    if (!FileHandle) {
        LineOut("Cant Find File");
        return;
    }
    LoadRaw(*FileHandle, FileImage());
}

void WriteRAWFile() {
    const std::string FileName = AskFileName();
    // An existing file is replaced only by a whole image: the image goes to
    // a new file beside it first (platform/replace.h).
    auto Target = Replacement::Open(FileName);
    std::optional<DosFile> FileHandle;
    if (Target) FileHandle = DosFile::Adopt(Target->Take(), DosFile::Mode::ByteWrite);
    if (!FileHandle) {
        LineOut("File Name Not Valid");
        return;
    }
    FileHandle->Rewind();
    if (SaveRaw(*FileHandle, FileImage()) && Target->Commit() == 0) {
        FormatOut("File Written");
    } else {
        LineOut("Error Writing File");
    }
}

bool SaveRaw(DosFile& FileHandle, std::span<const std::uint8_t> Image) {
    for (const std::uint8_t Byte : Image) FileHandle.WriteByte(Byte);
    // Close reports any write of the stream that failed, and the close itself.
    return FileHandle.Close();
}
