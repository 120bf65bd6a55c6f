// Buffered file streams opened by name, in DOS text mode or byte mode.
//
// Text mode follows the DOS convention. Reading drops every carriage return
// (0x0D) wherever it stands, so CR LF arrives as one line end (0x0A), and a
// Ctrl-Z (0x1A) ends the data: neither it nor anything behind it is read.
// Writing turns every line end (0x0A) into CR LF. Byte mode passes every
// byte unchanged. NUL bytes are data like any other byte in both modes.
//
// The end-of-file state is set by the first read that finds no more data,
// not by the read that delivers the last character; it stays set (reads give
// nothing) until Rewind. A read that fails (for example EISDIR on a
// directory, or EIO) sets the read-error state instead, so that a caller can
// tell the two apart once reads have stopped.
//
// Reads and writes go through a large buffer; the system is called once per
// buffer, never once per byte. Every read, write and open acts on breaks and
// stops at once (breaks.h): a blocked one is interrupted, and a pending
// break stops the stream's reads as a read error would. A stream is owned by one DosFile object and
// closed when that object goes away; Close reports whether everything
// written reached the file.
#pragma once

#include "platform/descriptor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Where a file lives: two names that give equal identities denote one file
// (the same name, another path to it, a hard or symbolic link).
struct FileId {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const FileId&) const = default;
};

// The identity of the file a name denotes now (symbolic links followed);
// nothing when no such file can be found.
std::optional<FileId> FileIdentity(const std::string& Name);

class DosFile {
  public:
    enum class Mode : std::uint8_t {
        TextRead,  // the file must exist
        TextWrite, // a missing file is created, an existing one emptied
        ByteRead,  // the file must exist
        ByteWrite, // a missing file is created, an existing one emptied
    };

    static constexpr std::size_t DefaultBufferSize = std::size_t{1} << 20;

    // Opens the file Name; nothing when it cannot be opened. The name is used
    // whole: a name holding a NUL byte denotes no file and fails. BufferSize
    // (at least 1) is the size of the stream's buffer.
    static std::optional<DosFile> Open(const std::string& Name, Mode OpenMode,
                                       std::size_t BufferSize = DefaultBufferSize);

    // A stream on a descriptor that is already open (standard input or
    // output, a file opened with flags of the caller's own), which it then
    // owns; nothing when the descriptor is not open. The stream starts where
    // the descriptor stands.
    static std::optional<DosFile> Adopt(Descriptor Owned, Mode OpenMode,
                                        std::size_t BufferSize = DefaultBufferSize);

    DosFile(DosFile&& Other) noexcept;
    DosFile& operator=(DosFile&& Other) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    // Writes out what is still buffered and closes the file; failures go
    // unseen here, so a writer that cares calls Close first.
    ~DosFile();

    // ---- reading (read modes) ----

    // The next character, 0..255; -1 when none could be read.
    int ReadByte();

    // Reads characters up to and including the next line end, but never more
    // than Piece.size() of them. Returns the count stored in Piece (no
    // terminator is added); 0 when not a single character could be read.
    std::size_t ReadPiece(std::span<char> Piece);

    enum class LineRead : std::uint8_t {
        None,    // not a single character could be read
        Whole,   // Line holds the line
        TooLong, // the line was read to its end but not kept
    };
    // Reads the next line into Line, WITHOUT its line end, when it holds at
    // most Limit characters; a longer one is consumed to its line end and
    // Line is left empty, so memory stays bounded whatever the input. A last
    // line that has no line end counts too, and the end-of-file state is
    // then already set: AtEnd() right after tells that it had no line end.
    LineRead ReadLine(std::string& Line, std::size_t Limit);

    // Reads up to Block.size() characters, line ends or not; the count, 0
    // when not a single character could be read.
    std::size_t ReadBlock(std::span<char> Block);

    // Copies everything still to be read to Out, in large blocks, through
    // Out's own mode. A block that the two modes leave as it is (any block
    // from byte mode to byte mode, CR LF text from text mode to text mode)
    // goes out as read, without a pass over its lines. False as soon as a
    // write to Out fails; true when the reads stopped (see AtEnd and
    // ReadFailed for why they stopped).
    bool CopyTo(DosFile& Out);

    // A read found no more data: the end of the file, or a Ctrl-Z in text
    // mode.
    bool AtEnd() const { return S.EndState; }
    // A read failed, or a break stopped the reads.
    bool ReadFailed() const { return S.ReadError; }
    // errno of the first failure of this stream (EINTR when a break stopped
    // it); 0 when none.
    int ErrorCode() const { return S.Error; }

    // ---- writing (write modes) ----

    // Writes one byte (in text mode a line end goes out as CR LF). False once
    // any write of this stream has failed.
    bool WriteByte(std::uint8_t Byte);
    // Writes the text, NUL bytes included (text mode: LF becomes CR LF).
    bool Write(std::string_view Text);
    // Writes out what is buffered. False when this or any earlier write of
    // the stream failed.
    bool Flush();

    // ---- both ----

    // Positions the stream at its start: buffered output is written out,
    // buffered input dropped, the end-of-file and read-error states cleared.
    // False when the output could not be written or the file cannot be
    // positioned (a pipe, for example).
    bool Rewind();

    // Writes out what is buffered and closes the file. False when a write,
    // the flush or the close failed. Afterwards the object holds no file.
    bool Close();

    // The identity of the open file, taken when it was opened.
    FileId Identity() const { return S.Id; }

  private:
    DosFile(Descriptor File, Mode OpenMode, std::size_t BufferSize, FileId Identity);

    bool IsText() const { return S.FileMode == Mode::TextRead || S.FileMode == Mode::TextWrite; }
    std::size_t ReadRaw();
    bool Fill();
    bool Put(const char* Data, std::size_t Length);
    bool WriteOut(const char* Data, std::size_t Length);
    void Release();
    void Fail(bool& Flag, int Code);

    // Everything but the descriptor and the buffer: a stream moved away
    // leaves the empty state behind.
    struct State {
        Mode FileMode = Mode::ByteRead;
        FileId Id;
        std::size_t Capacity = 0;
        std::size_t Pos = 0; // reading: next character; writing: unused
        std::size_t Len = 0; // reading: characters held; writing: bytes waiting
        bool EndState = false;
        bool StopReading = false; // a Ctrl-Z was met: the data ends with the buffer
        bool ReadError = false;
        bool WriteError = false;
        int Error = 0; // errno of the first failure
    };

    Descriptor Fd;
    std::unique_ptr<char[]> Buffer;
    State S;
};
