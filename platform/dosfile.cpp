// DOS text-mode and byte-mode file streams on Linux descriptors.
#include "dosfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr char LineEnd = '\n';
constexpr char CarriageReturn = '\r';
constexpr char CtrlZ = '\x1a';

bool IsReadMode(DosFile::Mode OpenMode) {
    return OpenMode == DosFile::Mode::TextRead || OpenMode == DosFile::Mode::ByteRead;
}

FileId IdOf(const struct stat& Status) {
    return {static_cast<std::uint64_t>(Status.st_dev), static_cast<std::uint64_t>(Status.st_ino)};
}

// Drops every carriage return from Data[0, Length) in place; the new length.
std::size_t DropCarriageReturns(char* Data, std::size_t Length) {
    char* const End = Data + Length;
    char* Found = static_cast<char*>(std::memchr(Data, CarriageReturn, Length));
    if (Found == nullptr) return Length;
    char* To = Found;
    const char* From = Found + 1;
    while (From < End) {
        const char* Next = static_cast<const char*>(std::memchr(From, CarriageReturn, End - From));
        const char* Stop = Next != nullptr ? Next : End;
        std::memmove(To, From, static_cast<std::size_t>(Stop - From));
        To += Stop - From;
        From = Stop + 1;
    }
    return static_cast<std::size_t>(To - Data);
}

} // namespace

std::optional<FileId> FileIdentity(const std::string& Name) {
    if (Name.find('\0') != std::string::npos) return std::nullopt;
    struct stat Status {};
    if (stat(Name.c_str(), &Status) != 0) return std::nullopt;
    return IdOf(Status);
}

std::optional<DosFile> DosFile::Open(const std::string& Name, Mode OpenMode,
                                     std::size_t BufferSize) {
    // A name holding a NUL would reach the system cut short, naming another
    // file: it names none.
    if (Name.find('\0') != std::string::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    const int Flags = IsReadMode(OpenMode) ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    const int Descriptor = open(Name.c_str(), Flags | O_CLOEXEC, 0666);
    if (Descriptor < 0) return std::nullopt;
    struct stat Status {};
    if (fstat(Descriptor, &Status) != 0) {
        const int Saved = errno;
        close(Descriptor);
        errno = Saved;
        return std::nullopt;
    }
    return DosFile(Descriptor, OpenMode, std::max<std::size_t>(BufferSize, 1), IdOf(Status));
}

std::optional<DosFile> DosFile::Adopt(Descriptor Owned, Mode OpenMode, std::size_t BufferSize) {
    struct stat Status {};
    if (!Owned || fstat(Owned.Get(), &Status) != 0) {
        if (!Owned) errno = EBADF;
        return std::nullopt;
    }
    return DosFile(Owned.Release(), OpenMode, std::max<std::size_t>(BufferSize, 1), IdOf(Status));
}

DosFile::DosFile(int Descriptor, Mode OpenMode, std::size_t BufferSize, FileId Identity)
    : Fd(Descriptor), FileMode(OpenMode), Id(Identity),
      Buffer(std::make_unique_for_overwrite<char[]>(BufferSize)), Capacity(BufferSize) {}

// An empty stream (no file) takes over Other's.
DosFile::DosFile(DosFile&& Other) noexcept {
    *this = std::move(Other);
}

DosFile& DosFile::operator=(DosFile&& Other) noexcept {
    if (this != &Other) {
        Release();
        Fd = std::exchange(Other.Fd, -1);
        FileMode = Other.FileMode;
        Id = Other.Id;
        Buffer = std::move(Other.Buffer);
        Capacity = std::exchange(Other.Capacity, 0);
        Pos = std::exchange(Other.Pos, 0);
        Len = std::exchange(Other.Len, 0);
        EndState = Other.EndState;
        StopReading = Other.StopReading;
        ReadError = Other.ReadError;
        WriteError = Other.WriteError;
        Error = Other.Error;
    }
    return *this;
}

DosFile::~DosFile() {
    Release();
}

void DosFile::Release() {
    if (Fd < 0) return;
    if (!IsReadMode(FileMode)) Flush();
    close(Fd);
    Fd = -1;
}

void DosFile::Fail(bool& State, int Code) {
    State = true;
    if (Error == 0) Error = Code;
}

// Refills the read buffer with the next translated characters. False when
// there are none; the end-of-file or read-error state is then set.
bool DosFile::Fill() {
    Pos = 0;
    Len = 0;
    if (EndState || ReadError) return false;
    if (Fd < 0 || !IsReadMode(FileMode)) {
        Fail(ReadError, EBADF);
        return false;
    }
    while (!StopReading) {
        const ssize_t Got = read(Fd, Buffer.get(), Capacity);
        if (Got < 0) {
            if (errno == EINTR) continue;
            Fail(ReadError, errno);
            return false;
        }
        if (Got == 0) break;
        std::size_t Length = static_cast<std::size_t>(Got);
        if (IsText()) {
            if (const void* Stop = std::memchr(Buffer.get(), CtrlZ, Length)) {
                Length = static_cast<std::size_t>(static_cast<const char*>(Stop) - Buffer.get());
                StopReading = true;
            }
            Length = DropCarriageReturns(Buffer.get(), Length);
        }
        if (Length > 0) {
            Len = Length;
            return true;
        }
    }
    EndState = true;
    return false;
}

int DosFile::ReadByte() {
    if (Pos >= Len && !Fill()) return -1;
    return static_cast<unsigned char>(Buffer[Pos++]);
}

std::size_t DosFile::ReadPiece(std::span<char> Piece) {
    std::size_t Count = 0;
    while (Count < Piece.size()) {
        if (Pos >= Len && !Fill()) break;
        const char* From = Buffer.get() + Pos;
        const std::size_t Avail = std::min(Len - Pos, Piece.size() - Count);
        const void* End = std::memchr(From, LineEnd, Avail);
        const std::size_t Take =
            End != nullptr ? static_cast<std::size_t>(static_cast<const char*>(End) - From) + 1
                           : Avail;
        std::memcpy(Piece.data() + Count, From, Take);
        Count += Take;
        Pos += Take;
        if (End != nullptr) break;
    }
    return Count;
}

bool DosFile::ReadLine(std::string& Line) {
    Line.clear();
    bool Any = false;
    for (;;) {
        if (Pos >= Len && !Fill()) return Any;
        Any = true;
        const char* From = Buffer.get() + Pos;
        const std::size_t Avail = Len - Pos;
        const void* End = std::memchr(From, LineEnd, Avail);
        if (End != nullptr) {
            const std::size_t Take = static_cast<std::size_t>(static_cast<const char*>(End) - From);
            Line.append(From, Take);
            Pos += Take + 1;
            return true;
        }
        Line.append(From, Avail);
        Pos = Len;
    }
}

std::size_t DosFile::ReadBlock(std::span<char> Block) {
    std::size_t Count = 0;
    while (Count < Block.size()) {
        if (Pos >= Len && !Fill()) break;
        const std::size_t Take = std::min(Len - Pos, Block.size() - Count);
        std::memcpy(Block.data() + Count, Buffer.get() + Pos, Take);
        Count += Take;
        Pos += Take;
    }
    return Count;
}

bool DosFile::CopyTo(DosFile& Out) {
    while (Pos < Len || Fill()) {
        const std::string_view Held(Buffer.get() + Pos, Len - Pos);
        Pos = Len;
        if (!Out.Write(Held)) return false;
    }
    return true;
}

// Writes Data[0, Length) straight to the file.
bool DosFile::WriteOut(const char* Data, std::size_t Length) {
    while (Length > 0) {
        const ssize_t Done = write(Fd, Data, Length);
        if (Done < 0 && errno == EINTR) continue;
        if (Done <= 0) {
            Fail(WriteError, Done < 0 ? errno : EIO);
            return false;
        }
        Data += Done;
        Length -= static_cast<std::size_t>(Done);
    }
    return true;
}

// Appends bytes to the write buffer, writing it out whenever it fills.
bool DosFile::Put(const char* Data, std::size_t Length) {
    if (WriteError) return false;
    if (Fd < 0 || IsReadMode(FileMode)) {
        Fail(WriteError, EBADF);
        return false;
    }
    while (Length > 0) {
        if (Len == 0 && Length >= Capacity) return WriteOut(Data, Length);
        const std::size_t Take = std::min(Capacity - Len, Length);
        std::memcpy(Buffer.get() + Len, Data, Take);
        Len += Take;
        Data += Take;
        Length -= Take;
        if (Len == Capacity) {
            Len = 0;
            if (!WriteOut(Buffer.get(), Capacity)) return false;
        }
    }
    return true;
}

bool DosFile::WriteByte(std::uint8_t Byte) {
    const char Character = static_cast<char>(Byte);
    if (Character == LineEnd && IsText()) return Put("\r\n", 2);
    return Put(&Character, 1);
}

bool DosFile::Write(std::string_view Text) {
    if (!IsText()) return Put(Text.data(), Text.size());
    while (!Text.empty()) {
        const void* End = std::memchr(Text.data(), LineEnd, Text.size());
        if (End == nullptr) return Put(Text.data(), Text.size());
        const std::size_t Take =
            static_cast<std::size_t>(static_cast<const char*>(End) - Text.data());
        if (!Put(Text.data(), Take) || !Put("\r\n", 2)) return false;
        Text.remove_prefix(Take + 1);
    }
    return !WriteError;
}

bool DosFile::Flush() {
    if (Fd < 0) return false;
    if (IsReadMode(FileMode)) return true;
    if (WriteError) return false;
    const std::size_t Waiting = std::exchange(Len, 0);
    return WriteOut(Buffer.get(), Waiting);
}

bool DosFile::Rewind() {
    if (Fd < 0) return false;
    bool Done = IsReadMode(FileMode) || Flush();
    Pos = 0;
    Len = 0;
    EndState = false;
    StopReading = false;
    ReadError = false;
    if (!WriteError) Error = 0;
    if (lseek(Fd, 0, SEEK_SET) < 0) Done = false;
    return Done;
}

bool DosFile::Close() {
    if (Fd < 0) return false;
    bool Done = IsReadMode(FileMode) || Flush();
    if (close(std::exchange(Fd, -1)) != 0) {
        Fail(WriteError, errno);
        Done = false;
    }
    Buffer.reset();
    Capacity = 0;
    Pos = 0;
    Len = 0;
    return Done;
}
