// ROM lists made here: what names a dump (one match, several, none, one
// only as a part of an interleaved pair, byte-swapped, mirrored halves), and
// what is refused with the file and line (bad XML, truncated, not a list, an
// entry without a size, an entity to /etc/passwd, an entity bomb).
#include "programmer/dump/dat.h"
#include "programmer/dump/hashes.h"

#include "tests/support/files.h"
#include "tests/support/images.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const std::string& Text) {
    return std::vector<std::uint8_t>(Text.begin(), Text.end());
}

std::string Hex8(std::uint32_t Value) {
    char Text[9];
    std::snprintf(Text, sizeof Text, "%08x", Value);
    return Text;
}

// A <rom> line for an image, its sums right unless told otherwise.
std::string Rom(const std::string& Name, const std::vector<std::uint8_t>& Image,
                bool WithSha1 = true) {
    std::string Line = "<rom name=\"" + Name + "\" size=\"" + std::to_string(Image.size()) +
                       "\" crc=\"" + Hex8(Crc32(Image)) + "\"";
    if (WithSha1) Line += " sha1=\"" + Sha1Hex(Image) + "\"";
    return Line + "/>";
}

std::string Datafile(const std::string& Body) {
    return "<?xml version=\"1.0\"?>\n"
           "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
           "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
           "<datafile>\n<header><name>test</name></header>\n" +
           Body + "</datafile>\n";
}

std::string Game(const std::string& Set, const std::string& Roms) {
    return "<game name=\"" + Set + "\">\n<description>" + Set + "</description>\n" + Roms +
           "\n</game>\n";
}

struct NameCase {
    const char* Name;
    std::function<std::string(const std::vector<std::uint8_t>&)> List; // made for the image
    std::vector<std::string> Lines;
};

const std::vector<std::uint8_t> Image = Bytes(NoiseImage(31, 0x2000));

std::vector<std::uint8_t> Every(const std::vector<std::uint8_t>& From, std::size_t Ways,
                                std::size_t Part) {
    std::vector<std::uint8_t> Out;
    for (std::size_t At = Part; At < From.size(); At += Ways) Out.push_back(From[At]);
    return Out;
}

const std::vector<NameCase> NameCases = {
    {"one match",
     [](const auto& I) { return Datafile(Game("pacman", Rom("pacman.6e", I))); },
     {"Named: pacman.6e of pacman"}},
    {"several matches in the sets of a -listxml output",
     [](const auto& I) {
         std::string Body;
         for (const char* Set : {"pacman", "puckman", "pacmod", "hangly"}) {
             Body += std::string("<machine name=\"") + Set + "\" sourcefile=\"pacman.cpp\">" +
                     "<rom name=\"other\" size=\"4096\" crc=\"01234567\" sha1=\"" +
                     std::string(40, '0') + "\"/>" + Rom("pacman.6e", I) +
                     "<disk name=\"d\" sha1=\"" + std::string(40, '1') + "\"/></machine>\n";
         }
         return "<?xml version=\"1.0\"?>\n<!DOCTYPE mame [\n<!ELEMENT mame (machine+)>\n"
                "<!ATTLIST mame build CDATA #IMPLIED>\n]>\n<mame build=\"0.1\">\n" +
                Body + "</mame>\n";
     },
     {"Named: pacman.6e of pacman (and 3 sets more)"}},
    {"a list without SHA-1",
     [](const auto& I) { return Datafile(Game("pacman", Rom("pacman.6e", I, false))); },
     {"Named: pacman.6e of pacman"}},
    {"the same CRC-32 and size, another SHA-1",
     [](const auto& I) {
         std::string Line = Rom("pacman.6e", I);
         const auto At = Line.find("sha1=\"") + 6;
         Line[At] = Line[At] == '0' ? '1' : '0';
         return Datafile(Game("pacman", Line));
     },
     {"Named by no entry of the lists: not whole, not as one part of an interleaved pair or "
      "set of four, not byte-swapped, not as mirrored halves"}},
    {"none",
     [](const auto&) { return Datafile(Game("other", Rom("x", Bytes("abc")))); },
     {"Named by no entry of the lists: not whole, not as one part of an interleaved pair or "
      "set of four, not byte-swapped, not as mirrored halves"}},
    {"only as one half of a pair",
     [](const auto& I) {
         return Datafile(
             Game("pair", Rom("hi.bin", Every(I, 2, 0)) + Rom("lo.bin", Every(I, 2, 1))));
     },
     {"Named by no entry of the lists as it is",
      "As part 2:0 of an interleaved pair (its bytes 0, 2, 4...): hi.bin of pair",
      "As part 2:1 of an interleaved pair (its bytes 1, 3, 5...): lo.bin of pair"}},
    {"byte-swapped",
     [](const auto& I) {
         auto Swapped = I;
         for (std::size_t A = 0; A < Swapped.size(); A += 2) std::swap(Swapped[A], Swapped[A + 1]);
         return Datafile(Game("swapped", Rom("w.bin", Swapped)));
     },
     {"Named by no entry of the lists as it is", "Byte-swapped: w.bin of swapped"}},
};

TEST(DatNames, EveryEntryThatMatches) {
    TempDir Dir;
    for (const NameCase& Case : NameCases) {
        SCOPED_TRACE(Case.Name);
        WriteFile(Dir / "list.dat", Case.List(Image));
        const auto Found = dump::Identify(Image, {Dir / "list.dat"});
        EXPECT_EQ(dump::IdentityLines(Found), Case.Lines);
    }
}

TEST(DatNames, MirroredHalvesAndSeveralLists) {
    TempDir Dir;
    auto Doubled = Image;
    Doubled.insert(Doubled.end(), Image.begin(), Image.end());
    WriteFile(Dir / "a.dat", Datafile(Game("small", Rom("s.bin", Image))));
    WriteFile(Dir / "b.dat", Datafile(Game("other", Rom("t.bin", Image))));
    EXPECT_EQ(dump::IdentityLines(dump::Identify(Doubled, {Dir / "a.dat", Dir / "b.dat"})),
              (std::vector<std::string>{"Named by no entry of the lists as it is",
                                        "As its lower half (the halves are mirrored): s.bin of "
                                        "small (and 1 set more)"}));
}

struct BadCase {
    const char* Name;
    std::string List;
    std::string Error; // after "PATH:"
};

const std::vector<BadCase> BadCases = {
    {"not XML", "ROM list\nfoo,bar\n", "1: not well-formed XML: syntax error"},
    {"empty", "", "1: not well-formed XML: the file ends before the list does (truncated?)"},
    {"truncated", Datafile(Game("pacman", Rom("a", Bytes("abc")))).substr(0, 200),
     "5: not well-formed XML: the file ends before the list does (truncated?)"},
    {"mismatched tags", "<datafile>\n<game name=\"x\">\n</datafile>\n",
     "3: not well-formed XML: mismatched tag"},
    {"not a list", "<?xml version=\"1.0\"?>\n<html><body/></html>\n",
     "2: not a ROM list: its root element is <html>, not <datafile> or an emulator's list"},
    {"an entry without a size",
     "<datafile>\n<game name=\"g\">\n<rom name=\"a.bin\" "
     "crc=\"01234567\"/>\n</game>\n</datafile>\n",
     "3: <rom> a.bin of g without a size"},
    {"a bad CRC",
     "<datafile>\n<game name=\"g\">\n<rom name=\"a.bin\" size=\"3\" "
     "crc=\"xyz\"/>\n</game></datafile>\n",
     "3: <rom> a.bin of g: crc=\"xyz\" is not 8 hex digits"},
    {"a bad size",
     "<datafile>\n<game name=\"g\">\n<rom name=\"a.bin\" size=\"-3\" "
     "crc=\"01234567\"/>\n</game></datafile>\n",
     "3: <rom> a.bin of g: size=\"-3\" is not a number"},
    {"an entity to /etc/passwd",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n<!ENTITY x SYSTEM "
     "\"file:///etc/passwd\">\n]>\n"
     "<datafile><game name=\"&x;\"><rom name=\"a\" size=\"1\" "
     "crc=\"00000000\"/></game></datafile>\n",
     "3: declares the entity x: a ROM list needs none, and this one is not read"},
    {"an entity to a URL",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n<!ENTITY x SYSTEM "
     "\"http://127.0.0.1:9/x\">\n]>\n"
     "<datafile>&x;</datafile>\n",
     "3: declares the entity x: a ROM list needs none, and this one is not read"},
};

TEST(DatRefuses, BadListsNamingFileAndLine) {
    TempDir Dir;
    for (const BadCase& Case : BadCases) {
        SCOPED_TRACE(Case.Name);
        const std::string Path = Dir / "bad.dat";
        WriteFile(Path, Case.List);
        try {
            dump::Identify(Image, {Dir / "good.dat", Path});
            ADD_FAILURE() << "no error";
        } catch (const dump::DatError& Error) {
            // good.dat does not exist: the first list's error comes first.
            EXPECT_EQ(std::string(Error.what()), Dir / "good.dat" + ": No such file or directory");
        }
        WriteFile(Dir / "good.dat", Datafile(Game("g", Rom("r", Image))));
        try {
            dump::Identify(Image, {Dir / "good.dat", Path});
            ADD_FAILURE() << "no error";
        } catch (const dump::DatError& Error) {
            EXPECT_EQ(std::string(Error.what()), Path + ":" + Case.Error);
        }
        std::remove((Dir / "good.dat").c_str());
    }
}

// The classic entity bomb, nine levels of ten: refused at once, in well
// under a second and without growing the process.
TEST(DatRefuses, AnEntityBombQuickly) {
    TempDir Dir;
    std::string List = "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n<!ENTITY l0 \"lol\">\n";
    for (int Level = 1; Level <= 9; ++Level) {
        List += "<!ENTITY l" + std::to_string(Level) + " \"";
        for (int I = 0; I < 10; ++I) List += "&l" + std::to_string(Level - 1) + ";";
        List += "\">\n";
    }
    List += "]>\n<datafile><game name=\"&l9;\"><rom name=\"&l9;\" size=\"1\" crc=\"00000000\"/>"
            "</game></datafile>\n";
    WriteFile(Dir / "bomb.dat", List);
    rusage Before{};
    getrusage(RUSAGE_SELF, &Before);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_THROW(dump::Identify(Image, {Dir / "bomb.dat"}), dump::DatError);
    const auto Took = std::chrono::steady_clock::now() - Start;
    rusage After{};
    getrusage(RUSAGE_SELF, &After);
    EXPECT_LT(Took, std::chrono::milliseconds(500));
    EXPECT_LT(After.ru_maxrss - Before.ru_maxrss, 16 * 1024); // KiB
}

// Entities declared nowhere are refused by the XML parser itself; a
// reference to one never reaches a file or the network.
TEST(DatRefuses, AnUndeclaredEntity) {
    TempDir Dir;
    WriteFile(Dir / "u.dat", "<datafile>\n<game name=\"&passwd;\"/></datafile>\n");
    try {
        dump::Identify(Image, {Dir / "u.dat"});
        ADD_FAILURE() << "no error";
    } catch (const dump::DatError& Error) {
        EXPECT_EQ(std::string(Error.what()),
                  Dir / "u.dat" + ":2: not well-formed XML: undefined entity");
    }
}

TEST(DatRead, PassesOverRomsNotDumpedAndReadsHexSizes) {
    TempDir Dir;
    WriteFile(Dir / "l.dat", "<datafile><game name=\"g\"><rom name=\"nd\" size=\"16\" "
                             "status=\"nodump\"/><rom name=\"h\" size=\"0x10\" "
                             "crc=\"ABCDEF01\"/></game></datafile>");
    std::vector<dump::DatRom> Roms;
    dump::ReadDat(Dir / "l.dat", [&Roms](const dump::DatRom& Rom) { Roms.push_back(Rom); });
    ASSERT_EQ(Roms.size(), 1U);
    EXPECT_EQ(Roms[0].Name, "h");
    EXPECT_EQ(Roms[0].Size, 16U);
    EXPECT_EQ(Roms[0].Crc, 0xABCDEF01U);
}

} // namespace
