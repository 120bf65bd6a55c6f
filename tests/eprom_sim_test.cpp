// dozid's device hooks on a fresh simulated board with a 27C128 in the
// socket, in-process: what the operator reads, what the part ends up
// holding, and what the board saw on its pins.
#include "DOZID/dozid.h"
#include "platform/portio.h"
#include "programmer/device/device.h"
#include "programmer/parts/parts.h"
#include "sim/bench.h"
#include "tests/support/files.h"
#include "tests/support/images.h"
#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Image = std::vector<std::uint8_t>;

std::string Captured(const std::function<void()>& Body) {
    testing::internal::CaptureStdout();
    Body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A fresh bench with Part in the socket of the board at 0x378, the core
// started on it, an erased buffer, the board's address order as built.
sim::Board& Start(const sim::PartSetup& Part, bool Trace = false) {
    sim::Setup Config;
    Config.Part = Part;
    Config.Trace = Trace;
    sim::Reset(Config);
    Captured([] { Init(); });
    Settings.BoardAddressOrder = AddressOrder::Jumble;
    LastOutcome = DeviceOutcome::None;
    return *sim::Current().BoardAt(0x378);
}

// Random bytes with runs of 0xFF, as images of real firmware have.
Image RandomBytes(std::uint32_t Seed) {
    const std::string Bytes = RandomImage(Seed, 0x4000);
    return Image(Bytes.begin(), Bytes.end());
}

// Before the first voltage of every operation: the VPP switch the part needs.
const std::string Reminder = "VPP switch up (VPP on pin 1) for the 27C128\n";
// A programming run under the bare number 27C128 says first whose chips its
// row is for.
const std::string WriteReminder = "Note: " + parts::BareNumberNote("27C128") + "\n" + Reminder;

void Load(const Image& Bytes) {
    std::copy(Bytes.begin(), Bytes.end(), EPROM);
}

Image PartContents(const sim::Board& B) {
    Image Out(B.Socketed->Size);
    for (std::uint32_t Address = 0; Address < Out.size(); ++Address) {
        Out[Address] = B.Socketed->At(static_cast<std::uint16_t>(Address));
    }
    return Out;
}

// The board is in its safe state and raised no alarm.
void ExpectSafe(const sim::Board& B) {
    const sim::PortSlot* Slot = sim::Current().SlotAt(0x378);
    EXPECT_EQ(Slot->DataRegister, 0x23);
    EXPECT_EQ(Slot->ControlRegister, 0x04);
    EXPECT_EQ(B.Mode(), sim::PartMode::Unpowered);
    EXPECT_EQ(B.Alarms, 0U) << (B.LastAlarm ? sim::AlarmName(*B.LastAlarm) : "");
}

// The lines an operation printed after its first one, up to the safe-state message.
std::vector<std::string> Lines(const std::string& Out) {
    std::vector<std::string> Found;
    std::size_t From = 0;
    while (From < Out.size()) {
        const std::size_t End = Out.find('\n', From);
        Found.push_back(Out.substr(From, End - From));
        if (End == std::string::npos) break;
        From = End + 1;
    }
    return Found;
}

} // namespace

TEST(Eprom, ARandomImageProgramsVerifiesAndReadsBackEqual) {
    sim::Board& B = Start({});
    const Image Source = RandomBytes(11);
    Load(Source);
    const std::string Programmed = Captured(WriteEprom);
    EXPECT_EQ(LastOutcome, DeviceOutcome::Programmed);
    ASSERT_EQ(Programmed.rfind(WriteReminder + "EPROM Programmed\n", 0), 0U) << Programmed;
    std::uint32_t ToProgram = 0;
    for (const std::uint8_t Byte : Source) ToProgram += Byte != 0xFF ? 1 : 0;
    EXPECT_EQ(LastProgram.Bytes, ToProgram);
    EXPECT_NE(Programmed.find(std::to_string(ToProgram) + " bytes programmed, " +
                              std::to_string(LastProgram.UnitPulses) +
                              " unit pulses, 0 pulses more than 5% long\n"),
              std::string::npos)
        << Programmed;
    EXPECT_EQ(LastProgram.LongPulses, 0U);
    EXPECT_EQ(PartContents(B), Source);
    ExpectSafe(B);

    EXPECT_EQ(Captured(VerifyEprom), Reminder + "Verify OK\nSafe to insert/remove EPROM\n");
    EXPECT_EQ(LastOutcome, DeviceOutcome::VerifyOk);

    ClearMemory();
    const std::string Read = Captured(ReadEprom);
    EXPECT_EQ(LastOutcome, DeviceOutcome::Read);
    EXPECT_EQ(Image(EPROM, EPROM + 0x4000), Source);
    std::uint32_t Sum = 0;
    for (const std::uint8_t Byte : Source) Sum += Byte;
    char Checksum[32];
    std::snprintf(Checksum, sizeof Checksum, "Checksum %04X\n", Sum & 0xFFFF);
    // CRC-32 and SHA-1 as gzip (its trailer) and sha1sum give them.
    TempDir Dir;
    WriteFile(Dir / "image.bin", std::string(Source.begin(), Source.end()));
    ASSERT_EQ(Shell("cd " + Dir.Path() +
                    " && sha1sum < image.bin | head -c40 > sha1 && gzip -c image.bin | "
                    "tail -c8 | head -c4 | od -An -tx4 | tr -d ' \\n' > crc"),
              0);
    EXPECT_EQ(Read, Reminder + "EPROM Read\n" + Checksum + "CRC-32 " + ReadFile(Dir / "crc") +
                        "\nSHA-1 " + ReadFile(Dir / "sha1") + "\nSafe to insert/remove EPROM\n");
    ExpectSafe(B);
}

TEST(Eprom, ProgrammingTakesTheUnitPulsesEachLocationNeeds) {
    // Needs of 1, 2 and 3 ms: 1, 2 and 3 unit pulses, then the final pulse.
    sim::PartSetup Part;
    Part.NeedAll = 2000;
    Part.Needs = {{0x0000, 1000}, {0x0001, 3000}};
    sim::Board& B = Start(Part);
    EPROM[0] = 0x00;
    EPROM[1] = 0x12;
    EPROM[2] = 0xA5;
    Captured(WriteEprom);
    EXPECT_EQ(LastProgram.Bytes, 3U);
    EXPECT_EQ(LastProgram.UnitPulses, 1U + 3U + 2U);
    // Each location: its unit pulses of 1 ms (and the microsecond of the
    // write that starts each), each measured from before the write that
    // starts it to after the write that ends it (two accesses, 2 us, more),
    // and a final pulse of four times their measured time (and the
    // microsecond of its own starting write).
    const std::uint32_t Unit = 1000 + 1;
    const std::uint32_t Measured = 1000 + 2;
    EXPECT_EQ(B.Socketed->Cells[0].Pulsed, 1 * Unit + 4 * 1 * Measured + 1);
    EXPECT_EQ(B.Socketed->Cells[1].Pulsed, 3 * Unit + 4 * 3 * Measured + 1);
    EXPECT_EQ(B.Socketed->Cells[2].Pulsed, 2 * Unit + 4 * 2 * Measured + 1);
    EXPECT_EQ(B.Socketed->At(0), 0x00);
    EXPECT_EQ(B.Socketed->At(1), 0x12);
    EXPECT_EQ(B.Socketed->At(2), 0xA5);
    ExpectSafe(B);
}

TEST(Eprom, BlankCheckOfAnErasedAndOfAProgrammedPart) {
    sim::Board& B = Start({});
    EXPECT_EQ(Captured(BlankCheck), Reminder + "EPROM Blank\nSafe to insert/remove EPROM\n");
    EXPECT_EQ(LastOutcome, DeviceOutcome::Blank);
    EXPECT_EQ(Image(EPROM, EPROM + 0x4000), Image(0x4000, 0xFF)) << "the buffer is untouched";
    ExpectSafe(B);

    EPROM[0x2345] = 0x7E;
    EPROM[0x0100] = 0xFE;
    Captured(WriteEprom);
    ClearMemory();
    EXPECT_EQ(Captured(BlankCheck), Reminder +
                                        "EPROM Not Blank\n2 bytes are not FF; the first at 0100 "
                                        "holds FE\nSafe to insert/remove EPROM\n");
    EXPECT_EQ(LastOutcome, DeviceOutcome::NotBlank);
    EXPECT_EQ(Image(EPROM, EPROM + 0x4000), Image(0x4000, 0xFF)) << "the buffer is untouched";
    ExpectSafe(B);
}

TEST(Eprom, APartThatIsNotErasedIsRefusedBeforeVppRises) {
    sim::PartSetup Part;
    Part.Contents.assign(0x4000, 0xFF);
    Part.Contents[0x0040] = 0x0F;
    Part.Contents[0x0042] = 0x0F;
    Part.Contents[0x1000] = 0x00;
    sim::Board& B = Start(Part, true);
    Image Want(0x4000, 0xFF);
    Want[0x0040] = 0xF0; // wants 1s where the part holds 0s: the first such address
    Want[0x0042] = 0x0E; // programmable: only clears a bit
    Want[0x0043] = 0x00;
    Want[0x1000] = 0x01; // wants a 1 the part no longer has
    Want[0x2000] = 0x80;
    Load(Want);
    const std::string Out = Captured(WriteEprom);
    EXPECT_EQ(Out,
              WriteReminder +
                  "EPROM Not Erased\n2 bytes want a 1 where the part holds 0; the first at 0040: "
                  "buffer F0, part 0F\nSafe to insert/remove EPROM\n");
    EXPECT_EQ(LastOutcome, DeviceOutcome::NotErased);
    EXPECT_EQ(LastProgram.Bytes, 0U);
    EXPECT_EQ(B.Socketed->At(0x0043), 0xFF) << "nothing was programmed";
    // VPP never went above 5 V: no data register write selected 12.5 V.
    std::size_t DataWrites = 0;
    for (const sim::Access& A : sim::Current().Trace) {
        if (!A.Write || A.Address != 0x378) continue;
        ++DataWrites;
        EXPECT_EQ(A.Value & 0x04, 0) << "VPP at 12.5 V";
    }
    EXPECT_GT(DataWrites, 10U);
    ExpectSafe(B);
}

TEST(Eprom, ALocationThatNeverTakesIsReportedAtItsAddressWithTheBoardSafe) {
    sim::PartSetup Part;
    Part.Dead = {0x1234};
    sim::Board& B = Start(Part);
    Image Want(0x4000, 0xFF);
    Want[0x0010] = 0x55;
    Want[0x1234] = 0xAA;
    Want[0x3FFF] = 0x01;
    Load(Want);
    const std::string Out = Captured(WriteEprom);
    EXPECT_EQ(Out.rfind(WriteReminder + "Program Failed At 1234\n", 0), 0U) << Out;
    EXPECT_EQ(LastOutcome, DeviceOutcome::ProgramFailed);
    EXPECT_EQ(B.Socketed->At(0x1234), 0xFF);
    EXPECT_EQ(B.Socketed->At(0x3FFF), 0xFF) << "programming stopped there";
    // The locations the counter reached before it were programmed.
    std::uint32_t Taken = 0;
    for (std::uint32_t Address = 0; Address < 0x4000; ++Address) {
        if (B.Socketed->At(static_cast<std::uint16_t>(Address)) != 0xFF) ++Taken;
    }
    EXPECT_EQ(LastProgram.Bytes, Taken + 1);
    ExpectSafe(B);
}

TEST(Eprom, VerifyFailedNamesTheDifferences) {
    sim::PartSetup Part;
    Part.Contents.assign(0x4000, 0xFF);
    for (std::uint32_t Address = 0x100; Address < 0x10A; ++Address) {
        Part.Contents[Address] = static_cast<std::uint8_t>(Address);
    }
    sim::Board& B = Start(Part);
    EPROM[0x0002] = 0x00;
    const std::string Out = Captured(VerifyEprom);
    EXPECT_EQ(Out, Reminder + "Verify Failed\n11 bytes differ; address, buffer, part:\n"
                              "0002 00 FF\n0100 FF 00\n0101 FF 01\n0102 FF 02\n0103 FF 03\n"
                              "0104 FF 04\n0105 FF 05\n0106 FF 06\n"
                              "11 bytes differ in 2 address ranges: 0002 0100-0109\n"
                              "Safe to insert/remove EPROM\n");
    EXPECT_EQ(LastOutcome, DeviceOutcome::VerifyFailed);
    ExpectSafe(B);
}

TEST(Eprom, APartOfKnownContentsShowsTheBoardsAddressOrder) {
    // A part programmed elsewhere, with the image at its plain addresses; the
    // same image in the buffer. On a board wired as assumed it verifies; on a
    // board wired otherwise the verify names the order that fits.
    const Image Source = RandomBytes(5);
    struct Case {
        sim::Wiring Board;
        const char* Says;
    };
    const Case Cases[] = {
        {sim::Wiring::AsBuilt, nullptr},
        {sim::Wiring::Reversed,
         "in the UnJumble address order: this board's address wiring differs from the one "
         "assumed (Jumble); --address-order unjumble reads the part in that order\n"},
        {sim::Wiring::Straight,
         "in the straight address order: this board's address wiring differs from the one "
         "assumed (Jumble); --address-order straight reads the part in that order\n"},
    };
    for (const Case& C : Cases) {
        sim::PartSetup Part;
        Part.Contents = Source;
        Part.Order = C.Board;
        sim::Board& B = Start(Part);
        Load(Source);
        const std::string Out = Captured(VerifyEprom);
        if (C.Says == nullptr) {
            EXPECT_EQ(Out.rfind(Reminder + "Verify OK\n", 0), 0U) << Out;
        } else {
            EXPECT_EQ(Out.rfind(Reminder + "Verify Failed\n", 0), 0U) << Out;
            EXPECT_NE(Out.find(C.Says), std::string::npos) << Out;
            // The list, the ranges, the address order, the safe state.
            EXPECT_EQ(Lines(Out).size(), 1U + 2U + 8U + 1U + 1U + 1U) << Out;
        }
        ExpectSafe(B);
        // Told the board's order, dozid reads the part as it was programmed.
        Settings.BoardAddressOrder = C.Board == sim::Wiring::AsBuilt    ? AddressOrder::Jumble
                                     : C.Board == sim::Wiring::Reversed ? AddressOrder::UnJumble
                                                                        : AddressOrder::Straight;
        EXPECT_EQ(Captured(VerifyEprom).rfind(Reminder + "Verify OK\n", 0), 0U);
        ClearMemory();
        Captured(ReadEprom);
        EXPECT_EQ(Image(EPROM, EPROM + 0x4000), Source);
        ExpectSafe(B);
    }
}

TEST(Eprom, DataDirectionNeverLetsTheLatchAndThePartDriveAtOnce) {
    // The core's contract: SetData reads back the latch, Verify the part.
    sim::PartSetup Part;
    Part.Contents.assign(0x4000, 0x3C);
    sim::Board& B = Start(Part);
    VCC(5);
    PortWait(Settings.SettleTime); // VCC settles before any line goes high
    A14PGM(255);
    VPP(5);
    PortWait(Settings.SettleTime); // and VPP before the part is read
    SetData(0x5A);
    EXPECT_TRUE(B.LatchDrives());
    EXPECT_EQ(B.Mode(), sim::PartMode::OutputDisable);
    EXPECT_EQ(Verify(0x3C), 255);
    EXPECT_FALSE(B.LatchDrives());
    EXPECT_EQ(B.Mode(), sim::PartMode::Read);
    Captured(ClearPins);
    ExpectSafe(B);
}

TEST(Eprom, ACounterThatLosesItsPlaceStopsEveryOperationBeforeItActs) {
    // The overflow line changes every 8192 clocks: in the middle of a pass.
    sim::PartSetup Part;
    sim::Setup Config;
    Config.Part = Part;
    Config.Faults.OverflowPeriod = 8192;
    sim::Reset(Config);
    Captured([] { Init(); });
    sim::Board& B = *sim::Current().BoardAt(0x378);
    const std::function<void()> Operations[] = {BlankCheck, ReadEprom, VerifyEprom, WriteEprom};
    EPROM[0x10] = 0x00;
    for (const auto& Operation : Operations) {
        LastOutcome = DeviceOutcome::None;
        const std::string Out = Captured(Operation);
        const std::string& Before = &Operation == &Operations[3] ? WriteReminder : Reminder;
        EXPECT_EQ(Out.rfind(Before + "Error counter fail\n", 0), 0U) << Out;
        EXPECT_EQ(LastOutcome, DeviceOutcome::CounterFailed);
        EXPECT_EQ(EPROM[0x10], 0x00) << "the buffer is untouched";
        EXPECT_EQ(B.Socketed->At(0x10), 0xFF) << "nothing was programmed";
        ExpectSafe(B);
    }
}

namespace {

// Reads are checked by reading twice: a location whose bits 0 and 7 read
// otherwise on the second pass is reported, the read keeps its first pass,
// a blank check and a verify judge nothing; one pass sees nothing.
TEST(Eprom, AnUnstableLocationIsReportedAndNothingJudged) {
    sim::PartSetup Part;
    // Not one byte throughout: a part that reads so holds no image.
    Part.Contents.assign(0x4000, 0x5A);
    Part.Contents[0] = 0x12;
    sim::Board& B = Start(Part);
    B.Faults.Unstable = {{0x0100, 0x81}};
    const std::string Read = Captured(ReadEprom);
    EXPECT_NE(Read.find("Unstable read\n1 location reads differently on 2 passes, bits D0 D7; "
                        "address, then each pass:\n0100 5A DB\n"),
              std::string::npos)
        << Read;
    EXPECT_EQ(LastOutcome, DeviceOutcome::Unstable);
    EXPECT_EQ(EPROM[0x100], 0x5A) << "the first pass";
    ExpectSafe(B);
    const std::string Blank = Captured(BlankCheck);
    EXPECT_EQ(Blank.find("Blank"), std::string::npos) << Blank;
    EXPECT_EQ(LastOutcome, DeviceOutcome::Unstable);
    std::fill(EPROM, EPROM + 0x4000, 0x5A);
    EPROM[0] = 0x12;
    const std::string Verified = Captured(VerifyEprom);
    EXPECT_EQ(Verified.find("Verify"), std::string::npos) << Verified;
    EXPECT_EQ(LastOutcome, DeviceOutcome::Unstable);
    ExpectSafe(B);
    Settings.ReadPasses = 1;
    EXPECT_EQ(Captured(VerifyEprom).rfind(Reminder + "Verify OK\n", 0), 0U);
    Settings.ReadPasses = 2;
}

// A read: a note on a blank part, and a warning on a part whose halves are
// the same 8 KiB.
TEST(Eprom, AReadNotesABlankPartAndIdenticalHalves) {
    Start(sim::PartSetup{});
    EXPECT_NE(Captured(ReadEprom).find("\nEvery byte is FF: the part is blank\n"),
              std::string::npos);
    sim::PartSetup Twice;
    const Image Full = RandomBytes(3);
    const Image Half(Full.begin(), Full.begin() + 0x2000);
    Twice.Contents = Half;
    Twice.Contents.insert(Twice.Contents.end(), Half.begin(), Half.end());
    Start(Twice);
    // Said before the read's result, as a warning, with the part still at 5 V.
    EXPECT_NE(Captured(ReadEprom).find("\nWarning: the two 8 KiB halves of the part are identical"),
              std::string::npos);
    sim::PartSetup Once8K;
    Once8K.Contents = Half;
    Start(Once8K);
    const std::string Once = Captured(ReadEprom);
    EXPECT_EQ(Once.find("halves"), std::string::npos) << Once;
    EXPECT_EQ(Once.find("blank"), std::string::npos) << Once;
}

} // namespace
