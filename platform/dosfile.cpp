// DOS text-mode and byte-mode file streams on Linux descriptors.
#include "platform/dosfile.h"

#include "platform/breaks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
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
        const char* Next = static_cast<const char*>(std::memchr(From, CarriageReturn, static_cast<std::size_t>(End - From)));
        const char* Stop = Next != nullptr ? Next : End;
        std::memmove(To, From, static_cast<std::size_t>(Stop - From));
        To += Stop - From;
        From = Stop + 1;
    }
    return static_cast<std::size_t>(To - Data);
}

// Sixteen bytes side by side (a vector extension of GCC and clang): one
// compare looks at all of them, without relying on the optimiser to find
// the vectors.
using Lanes = unsigned char __attribute__((vector_size(16)));

Lanes LoadLanes(const unsigned char* From) {
    Lanes Loaded;
    std::memcpy(&Loaded, From, sizeof Loaded);
    return Loaded;
}

bool AnyLaneSet(Lanes Bytes) {
    std::array<std::uint64_t, 2> Halves{};
    static_assert(sizeof Halves == sizeof Bytes);
    std::memcpy(Halves.data(), &Bytes, sizeof Bytes);
    return (Halves[0] | Halves[1]) != 0;
}

// Whether every carriage return in Text is followed by a line end and every
// line end follows a carriage return: text that reading in text mode and
// writing again in text mode give back unchanged. It looks at 128 bytes at
// a time, about as fast as memchr.
bool HasDosLineEnds(std::string_view Text) {
    if (Text.empty()) return true;
    if (Text.front() == LineEnd || Text.back() == CarriageReturn) return false;
    const auto* Data = reinterpret_cast<const unsigned char*>(Text.data());
    const std::size_t Pairs = Text.size() - 1; // Data[I] and Data[I + 1], I < Pairs
    constexpr std::size_t Width = sizeof(Lanes);
    constexpr std::size_t Stride = 8 * Width;
    const Lanes CarriageReturns = Lanes{} + static_cast<unsigned char>(CarriageReturn);
    const Lanes LineEnds = Lanes{} + static_cast<unsigned char>(LineEnd);
    std::size_t I = 0;
    for (; I + Stride <= Pairs; I += Stride) {
        Lanes Odd{};
        for (std::size_t K = I; K < I + Stride; K += Width) {
            Odd |= reinterpret_cast<Lanes>((LoadLanes(Data + K) == CarriageReturns) ^
                                           (LoadLanes(Data + K + 1) == LineEnds));
        }
        if (AnyLaneSet(Odd)) return false;
    }
    for (; I < Pairs; ++I) {
        if ((Data[I] == CarriageReturn) != (Data[I + 1] == LineEnd)) return false;
    }
    return true;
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
    // Opening a FIFO waits for its other end: a break or a stop is acted on
    // meanwhile.
    Descriptor File;
    for (;;) {
        File = Descriptor(open(Name.c_str(), Flags | O_CLOEXEC, 0666));
        if (File || errno != EINTR) break;
        ActOnSignals();
        if (BreakSignal != 0) break;
    }
    if (!File) return std::nullopt;
    struct stat Status {};
    if (fstat(File.Get(), &Status) != 0) return std::nullopt;
    return DosFile(std::move(File), OpenMode, std::max<std::size_t>(BufferSize, 1), IdOf(Status));
}

std::optional<DosFile> DosFile::Adopt(Descriptor Owned, Mode OpenMode, std::size_t BufferSize) {
    struct stat Status {};
    if (!Owned || fstat(Owned.Get(), &Status) != 0) {
        if (!Owned) errno = EBADF;
        return std::nullopt;
    }
    return DosFile(std::move(Owned), OpenMode, std::max<std::size_t>(BufferSize, 1), IdOf(Status));
}

DosFile::DosFile(Descriptor File, Mode OpenMode, std::size_t BufferSize, FileId Identity)
    : Fd(std::move(File)),
      Buffer(std::make_unique_for_overwrite<char[]>(BufferSize)), S{.FileMode = OpenMode,
                                                                    .Id = Identity,
                                                                    .Capacity = BufferSize} {}

DosFile::DosFile(DosFile&& Other) noexcept
    : Fd(std::move(Other.Fd)), Buffer(std::move(Other.Buffer)), S(std::exchange(Other.S, {})) {}

DosFile& DosFile::operator=(DosFile&& Other) noexcept {
    if (this != &Other) {
        Release();
        Fd = std::move(Other.Fd);
        Buffer = std::move(Other.Buffer);
        S = std::exchange(Other.S, {});
    }
    return *this;
}

DosFile::~DosFile() {
    Release();
}

void DosFile::Release() {
    if (!Fd) return;
    if (!IsReadMode(S.FileMode)) Flush();
    Fd.Reset();
}

void DosFile::Fail(bool& Flag, int Code) {
    Flag = true;
    if (S.Error == 0) S.Error = Code;
}

// Reads the next block of the file into the buffer as it stands: in text
// mode cut at a Ctrl-Z, carriage returns still in. Its length; 0 when there
// is nothing more, and the end-of-file or read-error state is then set.
std::size_t DosFile::ReadRaw() {
    S.Pos = 0;
    S.Len = 0;
    if (S.EndState || S.ReadError) return 0;
    if (!Fd || !IsReadMode(S.FileMode)) {
        Fail(S.ReadError, EBADF);
        return 0;
    }
    while (!S.StopReading) {
        // A long read acts on a break or stop between two buffers; a blocked
        // read is interrupted by it.
        if (SignalPending()) ActOnSignals();
        if (BreakSignal != 0) {
            Fail(S.ReadError, EINTR);
            return 0;
        }
        if (!WaitReadable(Fd.Get())) continue;
        const ssize_t Got = read(Fd.Get(), Buffer.get(), S.Capacity);
        if (Got < 0) {
            if (errno == EINTR) continue;
            Fail(S.ReadError, errno);
            return 0;
        }
        if (Got == 0) break;
        std::size_t Length = static_cast<std::size_t>(Got);
        if (IsText()) {
            if (const void* Stop = std::memchr(Buffer.get(), CtrlZ, Length)) {
                Length = static_cast<std::size_t>(static_cast<const char*>(Stop) - Buffer.get());
                S.StopReading = true;
            }
        }
        if (Length > 0) return Length;
    }
    S.EndState = true;
    return 0;
}

// Refills the read buffer with the next translated characters. False when
// there are none; the end-of-file or read-error state is then set.
bool DosFile::Fill() {
    for (;;) {
        std::size_t Length = ReadRaw();
        if (Length == 0) return false;
        if (IsText()) Length = DropCarriageReturns(Buffer.get(), Length);
        if (Length > 0) {
            S.Len = Length;
            return true;
        }
    }
}

int DosFile::ReadByte() {
    if (S.Pos >= S.Len && !Fill()) return -1;
    return static_cast<unsigned char>(Buffer[S.Pos++]);
}

std::size_t DosFile::ReadPiece(std::span<char> Piece) {
    std::size_t Count = 0;
    while (Count < Piece.size()) {
        if (S.Pos >= S.Len && !Fill()) break;
        const char* From = Buffer.get() + S.Pos;
        const std::size_t Avail = std::min(S.Len - S.Pos, Piece.size() - Count);
        const void* End = std::memchr(From, LineEnd, Avail);
        const std::size_t Take =
            End != nullptr ? static_cast<std::size_t>(static_cast<const char*>(End) - From) + 1
                           : Avail;
        std::memcpy(Piece.data() + Count, From, Take);
        Count += Take;
        S.Pos += Take;
        if (End != nullptr) break;
    }
    return Count;
}

DosFile::LineRead DosFile::ReadLine(std::string& Line, std::size_t Limit) {
    Line.clear();
    bool Any = false;
    bool TooLong = false;
    for (;;) {
        if (S.Pos >= S.Len && !Fill()) break;
        Any = true;
        const char* From = Buffer.get() + S.Pos;
        const std::size_t Avail = S.Len - S.Pos;
        const void* End = std::memchr(From, LineEnd, Avail);
        const std::size_t Take =
            End != nullptr ? static_cast<std::size_t>(static_cast<const char*>(End) - From) : Avail;
        if (!TooLong && Take > Limit - Line.size()) {
            TooLong = true;
            Line.clear();
        }
        if (!TooLong) Line.append(From, Take);
        S.Pos += Take;
        if (End != nullptr) {
            ++S.Pos;
            break;
        }
    }
    if (!Any) return LineRead::None;
    return TooLong ? LineRead::TooLong : LineRead::Whole;
}

std::size_t DosFile::ReadBlock(std::span<char> Block) {
    std::size_t Count = 0;
    while (Count < Block.size()) {
        if (S.Pos >= S.Len && !Fill()) break;
        const std::size_t Take = std::min(S.Len - S.Pos, Block.size() - Count);
        std::memcpy(Block.data() + Count, Buffer.get() + S.Pos, Take);
        Count += Take;
        S.Pos += Take;
    }
    return Count;
}

bool DosFile::CopyTo(DosFile& Out) {
    // What is held was translated when it was read.
    if (S.Pos < S.Len) {
        const std::string_view Held(Buffer.get() + S.Pos, S.Len - S.Pos);
        S.Pos = S.Len;
        if (!Out.Write(Held)) return false;
    }
    // The rest block by block as it stands in the file.
    const bool ByteToByte = !IsText() && !Out.IsText();
    const bool TextToText = IsText() && Out.IsText();
    for (;;) {
        std::size_t Length = ReadRaw();
        if (Length == 0) return true;
        const std::string_view Block(Buffer.get(), Length);
        if (ByteToByte || (TextToText && HasDosLineEnds(Block))) {
            if (!Out.Put(Block.data(), Block.size())) return false;
            continue;
        }
        if (IsText()) Length = DropCarriageReturns(Buffer.get(), Length);
        if (!Out.Write(std::string_view(Buffer.get(), Length))) return false;
    }
}

// Writes Data[0, Length) straight to the file. A write to a reader that went
// away (EPIPE, with its SIGPIPE) ends the run like a break.
bool DosFile::WriteOut(const char* Data, std::size_t Length) {
    while (Length > 0) {
        const ssize_t Done = write(Fd.Get(), Data, Length);
        if (Done < 0 && (errno == EINTR || errno == EPIPE)) {
            const bool Interrupted = errno == EINTR;
            ActOnSignals();
            if (Interrupted && BreakSignal == 0) continue;
        }
        if (Done <= 0) {
            Fail(S.WriteError, Done < 0 ? errno : EIO);
            return false;
        }
        Data += Done;
        Length -= static_cast<std::size_t>(Done);
    }
    return true;
}

// Appends bytes to the write buffer, writing it out whenever it fills.
bool DosFile::Put(const char* Data, std::size_t Length) {
    if (S.WriteError) return false;
    if (!Fd || IsReadMode(S.FileMode)) {
        Fail(S.WriteError, EBADF);
        return false;
    }
    // A buffer's worth or more goes out straight from Data, after what is
    // waiting: no copy through the buffer.
    if (Length >= S.Capacity) {
        const std::size_t Waiting = std::exchange(S.Len, 0);
        return WriteOut(Buffer.get(), Waiting) && WriteOut(Data, Length);
    }
    while (Length > 0) {
        const std::size_t Take = std::min(S.Capacity - S.Len, Length);
        std::memcpy(Buffer.get() + S.Len, Data, Take);
        S.Len += Take;
        Data += Take;
        Length -= Take;
        if (S.Len == S.Capacity) {
            S.Len = 0;
            if (!WriteOut(Buffer.get(), S.Capacity)) return false;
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
    return !S.WriteError;
}

bool DosFile::Flush() {
    if (!Fd) return false;
    if (IsReadMode(S.FileMode)) return true;
    if (S.WriteError) return false;
    const std::size_t Waiting = std::exchange(S.Len, 0);
    return WriteOut(Buffer.get(), Waiting);
}

bool DosFile::Rewind() {
    if (!Fd) return false;
    bool Done = IsReadMode(S.FileMode) || Flush();
    S.Pos = 0;
    S.Len = 0;
    S.EndState = false;
    S.StopReading = false;
    S.ReadError = false;
    if (!S.WriteError) S.Error = 0;
    if (lseek(Fd.Get(), 0, SEEK_SET) < 0) Done = false;
    return Done;
}

bool DosFile::Close() {
    if (!Fd) return false;
    bool Done = IsReadMode(S.FileMode) || Flush();
    if (close(Fd.Release()) != 0) {
        Fail(S.WriteError, errno);
        Done = false;
    }
    Buffer.reset();
    S.Capacity = 0;
    S.Pos = 0;
    S.Len = 0;
    return Done;
}
