/*
 * Streams an XML ROM list through expat, turning each <rom> that has a CRC-32 under a depth-2
 * <game> or <machine> into a DatRom handed to a visitor, and uses those entries to name an image.
 * ReadDat owns the file and parser and feeds fixed chunks; the C callbacks forward to a Reader
 * that tracks depth and the current set and records the first error or visitor exception, which
 * ReadDat raises after each chunk. Candidates derives the forms of an image worth looking up,
 * Identify checks every form against every entry of every list, and IdentityLines turns the
 * surviving Identity records into text, relying on Identify keeping the Candidates order.
 */
#include "programmer/dump/dat.h"

#include "platform/format.h"
#include "programmer/dump/hashes.h"

// Debian's expat is built with DTD support, whose entity-amplification
// bounds (expat 2.4 on) the header declares only when told.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace dump {

namespace {

// A list nests a few levels (root, entry, rom); far deeper is no list.
constexpr int MaxDepth = 64;
// Defence behind the refusal of entity declarations: expat's own bound on
// how far entities may multiply the input.
constexpr float MaxAmplification = 4.0F;
// Expat applies the amplification bound only once this many bytes have been produced, so small
// lists are never judged by their ratio.
constexpr unsigned long long AmplificationFrom = 64 * 1024;
// Bytes asked of expat's buffer and read from the file on each pass of ReadDat's loop; a read
// shorter than this marks the last chunk.
constexpr std::size_t ReadChunk = 256 * 1024;
// Matches kept by name for each candidate; the rest are counted.
constexpr std::size_t KeptMatches = 8;

// True only for exactly Digits characters, each 0-9 or a-f in either case, so a sign, a 0x prefix
// or a wrong length fails, and an empty string fails for any nonzero Digits.
bool IsHex(std::string_view Text, std::size_t Digits) {
    return Text.size() == Digits && std::all_of(Text.begin(), Text.end(), [](char C) {
               return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
           });
}

// Folds only A-F to lower case, enough for strings IsHex has accepted, so a list's SHA-1 compares
// equal to the lower-case digits of Sha1Hex.
std::string Lower(std::string_view Hex) {
    std::string Text(Hex);
    for (char& C : Text)
        if (C >= 'A' && C <= 'F') C = static_cast<char>(C - 'A' + 'a');
    return Text;
}

// Parse state the expat callbacks share through the user-data pointer; Path and Visit are
// references, so a Reader must not outlive the arguments of the ReadDat call that made it.
struct Reader {
    XML_Parser Parser = nullptr;
    const std::string& Path;
    const std::function<void(const DatRom&)>& Visit;
    // Nesting of the element being handled: 1 for the root, 2 for an entry, 3 for what an entry
    // holds. Start raises it before any check and End lowers it.
    int Depth = 0;
    // Name of the current entry, copied into every DatRom read under it.
    std::string Set;
    // True only between the start and end of a depth-2 <game> or <machine>, so a <rom> under any
    // other depth-2 element is passed over.
    bool InEntry = false;
    std::string Error; // the first problem, stops the parse
    // An exception thrown by the visitor, kept here so it does not unwind through expat's C
    // frames; ReadDat rethrows it ahead of Error.
    std::exception_ptr Thrown;

    Reader(const std::string& ListPath, const std::function<void(const DatRom&)>& Visitor)
        : Path(ListPath), Visit(Visitor) {}

    // Keeps only the first message, prefixed with the line expat is at, and stops the parse; later
    // calls leave the message unchanged.
    void Fail(const std::string& What) {
        if (!Error.empty()) return;
        Error =
            Formatted("%s:%lu: %s", Path.c_str(),
                      static_cast<unsigned long>(XML_GetCurrentLineNumber(Parser)), What.c_str());
        XML_StopParser(Parser, XML_FALSE);
    }

    // Walks expat's null-terminated array of alternating name and value pointers; gives null when
    // the attribute is absent, and the first value when a name repeats.
    static const char* Attribute(const XML_Char** Attributes, const char* Name) {
        for (; Attributes[0] != nullptr; Attributes += 2)
            if (std::strcmp(Attributes[0], Name) == 0) return Attributes[1];
        return nullptr;
    }

    // Sorts elements by depth: the root must be one of three names, a depth-2 <game> or <machine>
    // opens an entry, and a <rom> directly inside an open entry is read; any other element is
    // ignored but still counted in Depth.
    void Start(const XML_Char* Element, const XML_Char** Attributes) {
        ++Depth;
        if (Depth > MaxDepth) return Fail("elements nested too deep for a ROM list");
        const std::string_view Name = Element;
        if (Depth == 1) {
            if (Name != "datafile" && Name != "mame" && Name != "mess")
                Fail(Formatted("not a ROM list: its root element is <%s>, not <datafile> or an "
                               "emulator's list",
                               Element));
            return;
        }
        if (Depth == 2 && (Name == "game" || Name == "machine")) {
            const char* SetName = Attribute(Attributes, "name");
            // An entry without a name stops the whole read rather than being skipped.
            if (SetName == nullptr) return Fail(Formatted("<%s> without a name", Element));
            Set = SetName;
            InEntry = true;
            return;
        }
        if (Depth == 3 && InEntry && Name == "rom") Rom(Attributes);
    }

    // Validates one <rom> and passes it on: name and size are required, a missing crc drops the
    // ROM without complaint, and a crc or sha1 that is present must be exact hex; any failure
    // stops the whole list rather than skipping the entry.
    void Rom(const XML_Char** Attributes) {
        const char* RomName = Attribute(Attributes, "name");
        const char* Size = Attribute(Attributes, "size");
        const char* Crc = Attribute(Attributes, "crc");
        const char* Sha1 = Attribute(Attributes, "sha1");
        if (RomName == nullptr) return Fail("a <rom> of " + Set + " without a name");
        if (Size == nullptr)
            return Fail(Formatted("<rom> %s of %s without a size", RomName, Set.c_str()));
        DatRom Entry;
        Entry.Set = Set;
        Entry.Name = RomName;
        // Sizes are decimal, or hex with 0x as some lists write them.
        char* End = nullptr;
        // Cleared first because strtoull sets errno only on overflow, to ERANGE.
        errno = 0;
        // Example: size="0x4000" is parsed in base 16 from the digits after the prefix, giving
        // 16384; size="16384" gives the same in base 10.
        const bool Hex = std::strncmp(Size, "0x", 2) == 0 || std::strncmp(Size, "0X", 2) == 0;
        const unsigned long long Value = std::strtoull(Hex ? Size + 2 : Size, &End, Hex ? 16 : 10);
        // Refuses an empty value, a leading minus (which strtoull would accept and wrap), trailing
        // text such as "16k" that leaves End short of the terminator, and an overflow.
        if (*Size == '\0' || *Size == '-' || *End != '\0' || errno == ERANGE || End == Size)
            return Fail(Formatted("<rom> %s of %s: size=\"%s\" is not a number", RomName,
                                  Set.c_str(), Size));
        Entry.Size = Value;
        // A ROM known not to be dumped has no CRC-32: nothing to match.
        if (Crc == nullptr) return;
        if (!IsHex(Crc, 8))
            return Fail(Formatted("<rom> %s of %s: crc=\"%s\" is not 8 hex digits", RomName,
                                  Set.c_str(), Crc));
        // IsHex has proved eight hex digits, so the value fits 32 bits and strtoul needs no error
        // check.
        Entry.Crc = static_cast<std::uint32_t>(std::strtoul(Crc, nullptr, 16));
        if (Sha1 != nullptr) {
            if (!IsHex(Sha1, 40))
                return Fail(Formatted("<rom> %s of %s: sha1=\"%s\" is not 40 hex digits", RomName,
                                      Set.c_str(), Sha1));
            Entry.Sha1 = Lower(Sha1);
        }
        // Catching here and stopping the parser lets the visitor's exception travel back to
        // ReadDat without crossing expat.
        try {
            Visit(Entry);
        } catch (...) {
            Thrown = std::current_exception();
            XML_StopParser(Parser, XML_FALSE);
        }
    }

    // Leaving any depth-2 element closes the entry, whatever its name; Depth drops only afterwards
    // so the test sees the closing element's own depth.
    void End(const XML_Char*) {
        if (Depth == 2) InEntry = false;
        --Depth;
    }
};

// Trampolines registered with expat: Data is the Reader that ReadDat set with XML_SetUserData.
void XMLCALL OnStart(void* Data, const XML_Char* Element, const XML_Char** Attributes) {
    static_cast<Reader*>(Data)->Start(Element, Attributes);
}

void XMLCALL OnEnd(void* Data, const XML_Char* Element) {
    static_cast<Reader*>(Data)->End(Element);
}

// Any entity declaration, general or parameter, fails the list at its line; the parameters giving
// the entity's value and location are ignored.
void XMLCALL OnEntity(void* Data, const XML_Char* Name, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Reader*>(Data)->Fail(
        Formatted("declares the entity %s: a ROM list needs none, and this one is not read", Name));
}

// Deleters so the parser and the file are released on every throw out of ReadDat.
struct ParserFree {
    void operator()(XML_Parser Parser) const { XML_ParserFree(Parser); }
};
struct FileClose {
    void operator()(std::FILE* File) const { std::fclose(File); }
};

} // namespace

// Reads the file in ReadChunk pieces straight into expat's own buffer, so memory stays at one
// buffer plus the parse state. After each chunk a visitor exception wins over a Reader error,
// which wins over expat's own error, and each ends the loop by throwing.
void ReadDat(const std::string& Path, const std::function<void(const DatRom&)>& Visit) {
    const std::unique_ptr<std::FILE, FileClose> File(std::fopen(Path.c_str(), "rb"));
    if (!File) throw DatError(Path + ": " + std::strerror(errno));
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> Parser(
        XML_ParserCreate(nullptr));
    if (!Parser) throw DatError(Path + ": out of memory");
    Reader State(Path, Visit);
    State.Parser = Parser.get();
    XML_SetUserData(Parser.get(), &State);
    XML_SetElementHandler(Parser.get(), OnStart, OnEnd);
    XML_SetEntityDeclHandler(Parser.get(), OnEntity);
    // No external DTD or parameter entity is read, and no handler would
    // open an external entity: expat itself opens nothing.
    XML_SetParamEntityParsing(Parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(Parser.get(), MaxAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(Parser.get(), AmplificationFrom);
    bool Last = false;
    while (!Last) {
        void* Buffer = XML_GetBuffer(Parser.get(), static_cast<int>(ReadChunk));
        if (Buffer == nullptr) throw DatError(Path + ": out of memory");
        const std::size_t Got = std::fread(Buffer, 1, ReadChunk, File.get());
        // A short read means end of file or an error; ferror tells them apart, and at end of file
        // the final XML_ParseBuffer is told it is the last, which lets expat report an unclosed
        // document.
        if (Got < ReadChunk) {
            if (std::ferror(File.get()) != 0) throw DatError(Path + ": " + std::strerror(errno));
            Last = true;
        }
        const XML_Status Status =
            XML_ParseBuffer(Parser.get(), static_cast<int>(Got), Last ? XML_TRUE : XML_FALSE);
        if (State.Thrown) std::rethrow_exception(State.Thrown);
        if (!State.Error.empty()) throw DatError(State.Error);
        if (Status != XML_STATUS_OK) {
            const XML_Error Code = XML_GetErrorCode(Parser.get());
            const char* What = XML_ErrorString(Code);
            // Errors that mean the input ran out are reworded: no elements at all (an empty file),
            // an unclosed token, or a syntax error in the last chunk after some input was
            // consumed.
            if (Code == XML_ERROR_NO_ELEMENTS || Code == XML_ERROR_UNCLOSED_TOKEN ||
                (Last && Code == XML_ERROR_SYNTAX && XML_GetCurrentByteIndex(Parser.get()) > 0))
                What = "the file ends before the list does (truncated?)";
            throw DatError(Formatted(
                "%s:%lu: not well-formed XML: %s", Path.c_str(),
                static_cast<unsigned long>(XML_GetCurrentLineNumber(Parser.get())), What));
        }
    }
}

// Builds every lookup form with its CRC-32, leaving SHA-1 empty for Identify to fill only when
// needed. Order: whole, the two pair parts, the four quarter parts, byte-swapped, then mirrored
// pieces. Example: a 4096-byte image gives the whole, 2 parts of 2048, 4 of 1024, a swapped copy,
// and, if byte 2048 on repeats byte 0 on, its lower 2048 and perhaps its lower 1024. A 3-byte
// image gives only the whole.
std::vector<Candidate> Candidates(std::span<const std::uint8_t> Image) {
    std::vector<Candidate> Forms;
    const auto Add = [&Forms](std::string Form, std::vector<std::uint8_t> Bytes) {
        Candidate C;
        C.Form = std::move(Form);
        C.Bytes = std::move(Bytes);
        C.Crc = Crc32(C.Bytes);
        Forms.push_back(std::move(C));
    };
    Add("", std::vector<std::uint8_t>(Image.begin(), Image.end()));
    const std::size_t Size = Image.size();
    for (const std::size_t Ways : {std::size_t{2}, std::size_t{4}}) {
        // A size not divisible by Ways skips that split: 6 bytes gives the pair parts but not the
        // four-way ones.
        if (Size < Ways || Size % Ways != 0) continue;
        for (std::size_t Part = 0; Part < Ways; ++Part) {
            std::vector<std::uint8_t> Bytes;
            Bytes.reserve(Size / Ways);
            for (std::size_t At = Part; At < Size; At += Ways) Bytes.push_back(Image[At]);
            // For Ways 2 and Part 1 this reads "As part 2:1 of an interleaved pair (its bytes 1,
            // 3, 5...)".
            Add(Formatted("As part %zu:%zu of an interleaved %s (its bytes %zu, %zu, %zu...)", Ways,
                          Part, Ways == 2 ? "pair" : "set of four", Part, Part + Ways,
                          Part + 2 * Ways),
                std::move(Bytes));
        }
    }
    // Swaps each adjacent pair of bytes, only for even sizes so that no byte is left without a
    // partner.
    if (Size >= 2 && Size % 2 == 0) {
        std::vector<std::uint8_t> Swapped(Image.begin(), Image.end());
        for (std::size_t At = 0; At + 1 < Size; At += 2) std::swap(Swapped[At], Swapped[At + 1]);
        Add("Byte-swapped", std::move(Swapped));
    }
    // Mirrored halves: the image repeats its lower half (or quarter).
    for (const std::size_t Ways : {std::size_t{2}, std::size_t{4}}) {
        if (Size < Ways || Size % Ways != 0) continue;
        const std::size_t Piece = Size / Ways;
        bool Repeats = true;
        for (std::size_t At = Piece; Repeats && At < Size; ++At)
            Repeats = Image[At] == Image[At - Piece];
        // Quarters that repeat imply halves that repeat, so when the halves differ the quarter
        // test could only fail and is not tried.
        if (!Repeats) break;
        Add(Ways == 2 ? "As its lower half (the halves are mirrored)"
                      : "As its lower quarter (the quarters are mirrored)",
            std::vector<std::uint8_t>(Image.begin(),
                                      Image.begin() + static_cast<std::ptrdiff_t>(Piece)));
    }
    return Forms;
}

// Reads each list once and tests every entry against every form, by size and CRC-32 first. A
// form's SHA-1 is computed at most once, only when an entry with a SHA-1 passes those tests; an
// entry without one matches on size and CRC-32 alone. Matches past KeptMatches still raise Count,
// and Sets counts distinct set names across all lists. Forms nothing matched are dropped with
// Candidates order kept, so the whole image comes first whenever it matched. A DatError from any
// list aborts the lot.
std::vector<Identity> Identify(std::span<const std::uint8_t> Image,
                               const std::vector<std::string>& Lists) {
    std::vector<Candidate> Forms = Candidates(Image);
    std::vector<Identity> Found(Forms.size());
    std::vector<std::unordered_set<std::string>> Sets(Forms.size());
    for (std::size_t I = 0; I < Forms.size(); ++I) Found[I].Form = Forms[I].Form;
    for (const std::string& List : Lists) {
        ReadDat(List, [&](const DatRom& Rom) {
            for (std::size_t I = 0; I < Forms.size(); ++I) {
                Candidate& Form = Forms[I];
                if (Rom.Size != Form.Bytes.size() || Rom.Crc != Form.Crc) continue;
                if (!Rom.Sha1.empty()) {
                    if (Form.Sha1.empty()) Form.Sha1 = Sha1Hex(Form.Bytes);
                    if (Rom.Sha1 != Form.Sha1) continue;
                }
                Identity& Id = Found[I];
                if (Id.Matches.size() < KeptMatches) Id.Matches.push_back({Rom.Set, Rom.Name});
                ++Id.Count;
                Sets[I].insert(Rom.Set);
            }
        });
    }
    for (std::size_t I = 0; I < Found.size(); ++I) Found[I].Sets = Sets[I].size();
    std::erase_if(Found, [](const Identity& Id) { return Id.Count == 0; });
    return Found;
}

// Writes one headline, then a line per matched transformation. The headline tests
// Found.front().Form for emptiness, which holds only when the whole image matched, because
// Identify keeps the whole form first.
std::vector<std::string> IdentityLines(const std::vector<Identity>& Found) {
    std::vector<std::string> Lines;
    // Every Identity reaching here has a nonzero Count, so at least one kept Match and Sets of at
    // least one. Example: a first match pacman.6e of pacman with Sets 13 gives "pacman.6e of
    // pacman (and 12 sets more)".
    const auto Named = [](const Identity& Id) {
        const Match& First = Id.Matches.front();
        std::string Text = First.Name + " of " + First.Set;
        const std::size_t More = Id.Sets - 1;
        if (More > 0) Text += Formatted(" (and %zu set%s more)", More, More == 1 ? "" : "s");
        return Text;
    };
    const bool Whole = !Found.empty() && Found.front().Form.empty();
    if (Whole) {
        Lines.push_back("Named: " + Named(Found.front()));
    } else if (Found.empty()) {
        Lines.push_back(
            "Named by no entry of the lists: not whole, not as one part of an "
            "interleaved pair or set of four, not byte-swapped, not as mirrored halves");
    } else {
        Lines.push_back("Named by no entry of the lists as it is");
    }
    // The whole form, already named in the headline, is skipped by its empty Form.
    for (const Identity& Id : Found) {
        if (!Id.Form.empty()) Lines.push_back(Id.Form + ": " + Named(Id));
    }
    return Lines;
}

} // namespace dump
