// --ports and ECP ports on the real port's backend, run on a fake /proc and
// /dev tree with a fake kernel: what the listing says of each kind of PC,
// that it writes no register and claims no held port, and that an ECP
// port's mode is put where the data register drives the pins and given
// back.
#include "tests/support/fake_kernel.h"

#include "platform/breaks.h"
#include "platform/port_hw/port_hw.h"
#include "platform/portio.h"
#include "platform/ports.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

bool Has(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

class PortSurvey : public testing::Test {
  protected:
    fake::Tree Tree;
    fake::Kernel Calls{Tree.Root};

    // ShowPorts on the process-wide backend over the fake tree: its text
    // and status.
    std::pair<std::string, int> Show() {
        for (const auto& Each : Calls.Devices) Calls.Sync(Each.first);
        porthw::Install({Tree.Root, &Calls, 100ms, [](std::string_view) {}});
        std::FILE* Out = std::tmpfile();
        const int Status = ShowPorts(Out);
        std::rewind(Out);
        std::string Text;
        for (int C; (C = std::fgetc(Out)) != EOF;) Text += static_cast<char>(C);
        std::fclose(Out);
        porthw::Install({Tree.Root, &Calls, 100ms, [](std::string_view) {}});
        return {Text, Status};
    }
    // A kernel port with its modes and its device.
    void Port(unsigned Number, const std::string& BaseAddr, const std::string& Modes) {
        Tree.KernelPort(Number, BaseAddr);
        Tree.Write("/proc/sys/dev/parport/parport" + std::to_string(Number) + "/modes",
                   Modes + "\n");
        Calls.Devices["/dev/parport" + std::to_string(Number)] = {};
    }
    // Nothing but status reads and the claim's own bookkeeping reached the
    // ports.
    void ExpectNoWrite() const {
        for (const std::string& Line : Calls.Log) {
            EXPECT_FALSE(Line.starts_with("PPW") || Line.starts_with("outb") ||
                         Line.starts_with("PPDATADIR") || Line.starts_with("PPSETMODE"))
                << Line;
        }
    }
    void TearDown() override {
        EXPECT_EQ(Calls.Violations, Lines{});
        EXPECT_EQ(Calls.OpenFiles(), 0u);
    }
};

// A PCIe card's port at 0xD010 that nobody holds: usable, measured, and the
// line to type.
TEST_F(PortSurvey, APcieCardsPortIsListedWithWhatToType) {
    Port(0, "888\t1912\n", "PCSPP,TRISTATE,COMPAT,EPP,ECP");
    Port(1, "53264\t53248\n", "PCSPP,TRISTATE,COMPAT");
    const auto [Text, Status] = Show();
    EXPECT_EQ(Status, 0) << Text;
    EXPECT_TRUE(Has(Text, "parport1 at 0xD010, modes PCSPP,TRISTATE,COMPAT\n")) << Text;
    EXPECT_TRUE(Has(Text, "  held by:   nobody\n")) << Text;
    EXPECT_TRUE(Has(Text, "the board: usable, through /dev/parport1, exclusive use\n")) << Text;
    EXPECT_TRUE(Has(Text, " --port parport1\n")) << Text;
    EXPECT_TRUE(Has(Text, "parport0 at 0x378, modes PCSPP,TRISTATE,COMPAT,EPP,ECP\n")) << Text;
    // Each port: claimed as a run would, 1000 status reads, given back.
    EXPECT_EQ(std::count(Calls.Log.begin(), Calls.Log.end(), "PPRSTATUS"), 2000);
    ExpectNoWrite();
}

// A port that a USB adapter's driver registers with base 0 is listed as not
// usable, with why, never opened and never offered to --port.
TEST_F(PortSurvey, ABaseZeroPortIsListedAsNotUsable) {
    Port(0, "888\t1912\n", "PCSPP,TRISTATE");
    Port(1, "0\t0\n", "PCSPP,TRISTATE,COMPAT");
    const auto [Text, Status] = Show();
    EXPECT_EQ(Status, 0) << Text;
    EXPECT_TRUE(Has(Text, "parport1 at 0x0, modes PCSPP,TRISTATE,COMPAT\n  held by:   nobody\n"
                          "  the board: not usable: it has no I/O registers (base 0): a USB "
                          "parallel adapter's port (uss720, mos7715) registers so"))
        << Text;
    EXPECT_TRUE(Has(Text, "  access:    not measured: no I/O registers\n")) << Text;
    EXPECT_FALSE(Has(Text, "--port parport1")) << Text;
    EXPECT_TRUE(Has(Text, "--port parport0\n")) << Text;
    for (const std::string& Line : Calls.Log) EXPECT_NE(Line, "open /dev/parport1");
    ExpectNoWrite();
}

// A port the printer driver holds is neither claimed nor measured; one it
// only shares is usable shared.
TEST_F(PortSurvey, AHeldPortIsNotClaimedNorMeasured) {
    Port(0, "888\t1912\n", "PCSPP,TRISTATE");
    Calls.Devices["/dev/parport0"].Holder = "lp0";
    {
        const auto [Text, Status] = Show();
        EXPECT_EQ(Status, 1) << Text;
        EXPECT_TRUE(Has(Text, "held by:   lp0 (the printer driver)")) << Text;
        EXPECT_TRUE(Has(Text, "not usable: held by lp0")) << Text;
        EXPECT_TRUE(Has(Text, "access:    not measured: the port is not claimed from its holder"))
            << Text;
        EXPECT_TRUE(Has(Text, "The board cannot be used on this PC now.")) << Text;
        for (const std::string& Line : Calls.Log) EXPECT_NE(Line, "PPCLAIM");
        EXPECT_EQ(Calls.Sleeps, 0);
    }
    Calls.Devices["/dev/parport0"].Holder.clear();
    Calls.Devices["/dev/parport0"].SharedWithPrinter = true;
    const auto [Text, Status] = Show();
    EXPECT_EQ(Status, 0) << Text;
    EXPECT_TRUE(Has(Text, "usable, through /dev/parport0, shared with the printer driver")) << Text;
    EXPECT_TRUE(Has(Text, "us a status read")) << Text;
    ExpectNoWrite();
}

// A device the user may not open: said why, not measured.
TEST_F(PortSurvey, APortThatCannotBeOpenedSaysWhy) {
    Port(0, "888\t1912\n", "PCSPP");
    Calls.Devices["/dev/parport0"].OpenError = EACCES;
    const auto [Text, Status] = Show();
    EXPECT_EQ(Status, 1) << Text;
    EXPECT_TRUE(Has(Text, "not usable: no access to /dev/parport0")) << Text;
    EXPECT_TRUE(Has(Text, "not measured")) << Text;
}

// No parallel port at all, and a PC with only a USB printer adapter.
TEST_F(PortSurvey, NoPortAndAUsbPrinterAdapter) {
    Calls.IoPermAllowed = false;
    {
        const auto [Text, Status] = Show();
        EXPECT_EQ(Status, 1) << Text;
        EXPECT_TRUE(Has(Text, "No parallel port.\n")) << Text;
        EXPECT_TRUE(Has(Text, "The kernel runs no parallel port driver")) << Text;
        EXPECT_FALSE(Has(Text, "USB")) << Text;
    }
    Tree.Write("/dev/usb/lp0", "");
    const auto [Text, Status] = Show();
    EXPECT_EQ(Status, 1) << Text;
    EXPECT_TRUE(Has(Text, "/dev/usb/lp0: a USB printer adapter. It passes bytes to a printer "
                          "and cannot drive the board's lines"))
        << Text;
    EXPECT_EQ(Calls.Log, Lines{});
}

// Without a kernel driver, as root on x86: the PC's own bases reached
// directly, by status reads alone; a base whose status reads 0xFF has no
// port.
TEST_F(PortSurvey, WithoutAKernelDriverTheBasesAreReadDirectly) {
    if (!porthw::HasDirectIo()) {
        GTEST_SKIP() << "direct I/O exists on x86 only";
    }
    Tree.Write("/proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n"
                                "  03e8-03ef : serial\n");
    Calls.Ecr[0x279] = 0xFF; // nothing at 0x278
    const auto [Text, Status] = Show();
    EXPECT_EQ(Status, 0) << Text;
    EXPECT_TRUE(Has(Text, "(no kernel port) at 0x378\n  held by:   nobody (no kernel driver)\n"
                          "  the board: usable, direct I/O"))
        << Text;
    EXPECT_TRUE(Has(Text, " --port 0x378\n")) << Text;
    EXPECT_TRUE(Has(Text, "(no kernel port) at 0x278\n  held by:   nobody (no kernel driver)\n"
                          "  the board: not usable: nothing answers there"))
        << Text;
    EXPECT_FALSE(Has(Text, "at 0x3EB")) << Text; // the serial port's range
    EXPECT_TRUE(Has(Text, "The kernel runs no parallel port driver")) << Text;
    EXPECT_EQ(std::count(Calls.Log.begin(), Calls.Log.end(), "inb 379"), 1001);
    ExpectNoWrite();
}

// ppdev: the claim is what makes an ECP port drive the pins. Where the
// kernel knows the port's ECR (base-addr's second field), the claim puts it
// in PS/2 mode (0x34) and PPWDATA reaches the bench whatever mode it had;
// where it does not (a card whose second field is 0), the ECR keeps its
// mode, and in ECP mode the data writes go into the FIFO: --ports says so.
// No IEEE 1284 mode is asked for or set, and the claim's control state
// has 0x10 added where the port has an IRQ.
TEST_F(PortSurvey, TheClaimPutsAKnownEcrWhereTheDataRegisterDrivesThePins) {
    struct Case {
        const char* Name;
        const char* BaseAddr;
        std::optional<std::uint8_t> Ecr; // the card's ECR before the claim; none
        bool Known;                      // the kernel knows it
        bool Irq;
        bool Reaches; // PPWDATA reaches the bench
        std::optional<std::uint8_t> After;
    };
    const Case Cases[] = {
        {"no ECR", "53264\t53248\n", std::nullopt, false, false, true, std::nullopt},
        {"known, in ECP mode", "53264\t53248\n", 0x75, true, true, true, 0x35},
        {"known, in standard mode", "53264\t53248\n", 0x15, true, false, true, 0x35},
        {"known, in EPP mode", "53264\t53248\n", 0x95, true, true, true, 0x35},
        {"unknown, in standard mode", "53264\t0\n", 0x15, false, true, true, 0x15},
        {"unknown, in ECP mode", "53264\t0\n", 0x75, false, true, false, 0x75},
        {"unknown, in FIFO mode", "53264\t0\n", 0x55, false, false, false, 0x55},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        fake::Tree Here;
        fake::Kernel HereCalls(Here.Root);
        sim::Setup Setup;
        Setup.Boards = {0xD010};
        sim::Bench Board(Setup);
        HereCalls.Bench = &Board;
        Here.KernelPort(0, Each.BaseAddr);
        fake::Device& Port = HereCalls.Devices["/dev/parport0"];
        Port.Base = 0xD010;
        Port.Irq = Each.Irq;
        if (Each.Ecr) {
            Port.EcrAddress = 0xD002; // a card's ECR, at the second field's base + 2
            Port.EcrKnown = Each.Known;
            HereCalls.Ecr[0xD002] = *Each.Ecr;
        }
        {
            porthw::Backend Ports({Here.Root, &HereCalls, 100ms, [](std::string_view) {}});
            Ports.Alone(0xD010);
            Ports.In(0xD011);
            EXPECT_EQ(Board.SlotAt(0xD010)->ControlRegister, Each.Irq ? 0x1C : 0x0C);
            Ports.Out(0xD010, 0xA5);
            Ports.Out(0xD012, 0x04);
        }
        EXPECT_EQ(Board.SlotAt(0xD010)->DataRegister, Each.Reaches ? 0xA5 : 0x00);
        EXPECT_EQ(Board.SlotAt(0xD010)->ControlRegister, Each.Irq ? 0x14 : 0x04);
        if (Each.After) {
            EXPECT_EQ(HereCalls.Ecr[0xD002], *Each.After);
        }
        for (const std::string& Line : HereCalls.Log) EXPECT_FALSE(Line.ends_with("MODE")) << Line;
        EXPECT_EQ(HereCalls.Violations, Lines{});
    }
}

// --ports names a port whose ECR the kernel does not know.
TEST_F(PortSurvey, APortWhoseEcrTheKernelDoesNotKnowIsSaidSo) {
    Port(0, "888\t1912\n", "PCSPP,TRISTATE,COMPAT,EPP,ECP");
    Port(1, "53264\t0\n", "PCSPP,TRISTATE");
    const auto [Text, Status] = Show();
    EXPECT_EQ(Status, 0) << Text;
    const std::string Unknown = "the kernel does not know where this card's extended control "
                                "register is (base-addr's second field is 0)";
    const std::size_t Second = Text.find("parport1 at 0xD010");
    ASSERT_NE(Second, std::string::npos) << Text;
    EXPECT_EQ(Text.find(Unknown), Text.find(Unknown, Second)) << Text;
    EXPECT_NE(Text.find(Unknown, Second), std::string::npos) << Text;
    ExpectNoWrite();
}

// The fake kernel's descriptor mode is a number and nothing more, and an
// unknown request is refused with EINVAL, as ppdev's.
TEST_F(PortSurvey, TheFakeKernelsModeIsANumber) {
    Tree.KernelPort(0, "888\t1912\n");
    Calls.Devices["/dev/parport0"] = {};
    const int Fd = Calls.Open(Tree.Root + "/dev/parport0", 0);
    int Mode = IEEE1284_MODE_ECP;
    ASSERT_EQ(Calls.Ioctl(Fd, PPSETMODE, &Mode), 0);
    Mode = -1;
    ASSERT_EQ(Calls.Ioctl(Fd, PPGETMODE, &Mode), 0);
    EXPECT_EQ(Mode, IEEE1284_MODE_ECP);
    EXPECT_EQ(Calls.Ioctl(Fd, _IO(PP_IOCTL, 0xFF), &Mode), -1);
    EXPECT_EQ(errno, EINVAL);
    Calls.Close(Fd);
    EXPECT_EQ(Calls.Violations, Lines{"unknown ioctl"});
    Calls.Violations.clear();
}

// Direct I/O: an ECR in ECP, FIFO or EPP mode is set to standard mode
// before the first register access, read back, and given back after the
// last one: EPP mode as it was, ECP and FIFO modes as PS/2 mode with the
// saved low bits (they would hand the pins to the port's state machine);
// standard and PS/2 modes, the control register seen again at base + 0x402
// and an ECR range a driver owns are left alone.
TEST_F(PortSurvey, DirectIoPutsAnEcpPortInStandardModeForTheRun) {
    if (!porthw::HasDirectIo()) {
        GTEST_SKIP() << "direct I/O exists on x86 only";
    }
    struct Case {
        const char* Name;
        std::uint8_t Ecr;
        const char* Ioports;
        std::uint8_t Control; // what base + 2 reads
        std::uint8_t During;  // the ECR while the program runs
        Lines Opening;        // before the program's first access
        Lines Closing;        // after its last one
        std::uint8_t Left;    // the ECR at the end
    };
    const char* const Free = "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n";
    const Case Cases[] = {
        {"ECP mode",
         0x75,
         Free,
         0xC4,
         0x15,
         {"ioperm 378 3 on", "ioperm 77A 1 on", "inb 77A", "inb 37A", "outb 77A 14", "inb 77A"},
         {"outb 77A 35", "ioperm 77A 1 off", "ioperm 378 3 off"},
         0x35},
        {"FIFO mode",
         0x55,
         Free,
         0xC4,
         0x15,
         {"ioperm 378 3 on", "ioperm 77A 1 on", "inb 77A", "inb 37A", "outb 77A 14", "inb 77A"},
         {"outb 77A 35", "ioperm 77A 1 off", "ioperm 378 3 off"},
         0x35},
        {"EPP mode",
         0x95,
         Free,
         0xC4,
         0x15,
         {"ioperm 378 3 on", "ioperm 77A 1 on", "inb 77A", "inb 37A", "outb 77A 14", "inb 77A"},
         {"outb 77A 95", "ioperm 77A 1 off", "ioperm 378 3 off"},
         0x95},
        {"standard mode",
         0x15,
         Free,
         0xC4,
         0x15,
         {"ioperm 378 3 on", "ioperm 77A 1 on", "inb 77A", "ioperm 77A 1 off"},
         {"ioperm 378 3 off"},
         0x15},
        {"PS/2 mode",
         0x35,
         Free,
         0xC4,
         0x35,
         {"ioperm 378 3 on", "ioperm 77A 1 on", "inb 77A", "ioperm 77A 1 off"},
         {"ioperm 378 3 off"},
         0x35},
        {"the control register again",
         0x75,
         Free,
         0xC5,
         0x75,
         {"ioperm 378 3 on", "ioperm 77A 1 on", "inb 77A", "inb 37A", "ioperm 77A 1 off"},
         {"ioperm 378 3 off"},
         0x75},
        {"a driver owns the ECR's range",
         0x75,
         "0000-0cf7 : PCI Bus 0000:00\n  0778-077a : pnp 00:07\n",
         0xC4,
         0x75,
         {"ioperm 378 3 on"},
         {"ioperm 378 3 off"},
         0x75},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        fake::Tree Here;
        fake::Kernel HereCalls(Here.Root);
        Here.Write("/proc/ioports", Each.Ioports);
        HereCalls.Ecr[0x77A] = Each.Ecr;
        HereCalls.Ecr[0x37A] = Each.Control; // the control register, as it reads
        Lines Opening;
        {
            porthw::Backend Ports({Here.Root, &HereCalls, 100ms, [](std::string_view) {}});
            Ports.Out(0x378, 0x23);
            Opening.assign(HereCalls.Log.begin(), HereCalls.Log.end() - 1);
            EXPECT_EQ(HereCalls.Log.back(), "outb 378 23");
            HereCalls.Log.clear();
            EXPECT_EQ(HereCalls.Ecr[0x77A], Each.During);
        }
        EXPECT_EQ(Opening, Each.Opening);
        EXPECT_EQ(HereCalls.Log, Each.Closing);
        EXPECT_EQ(HereCalls.Ecr[0x77A], Each.Left) << "the ECR was not given back as it must";
        EXPECT_EQ(HereCalls.Violations, Lines{});
    }
}

// A break before the board is found (which ends at once, past every
// destructor), and a crash, give back every ECR changed: here those of the
// ports at 0x378 and 0x278, both in ECP mode, as PS/2 mode.
TEST_F(PortSurvey, ABreakOrACrashGivesBackEveryEcrChanged) {
    if (!porthw::HasDirectIo()) {
        GTEST_SKIP() << "direct I/O exists on x86 only";
    }
    Tree.Write("/proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n");
    for (const int Signal : {SIGTERM, SIGSEGV}) {
        SCOPED_TRACE(Signal);
        Calls.Ecr[0x77A] = 0x75;
        Calls.Ecr[0x37A] = 0xC4;
        Calls.Ecr[0x67A] = 0x71;
        Calls.Ecr[0x27A] = 0xC4;
        Calls.LogFile = Tree.Root + "/kernel" + std::to_string(Signal) + ".log";
        const auto Run = [&] {
            InstallSignalHandlers();
            porthw::Install({Tree.Root, &Calls, 100ms, [](std::string_view) {}});
            PortIn(0x379);
            PortIn(0x279);
            std::raise(Signal);
        };
        if (Signal == SIGTERM) {
            EXPECT_EXIT(Run(), testing::ExitedWithCode(128 + SIGTERM), "");
        } else {
            EXPECT_EXIT(Run(), testing::KilledBySignal(SIGSEGV), "");
        }
        const std::string Log = ReadFile(Calls.LogFile);
        EXPECT_TRUE(Has(Log, "outb 77A 14\ninb 77A\ninb 379\n")) << Log;
        EXPECT_TRUE(Has(Log, "outb 67A 10\ninb 67A\ninb 279\n")) << Log;
        EXPECT_TRUE(Has(Log, "outb 77A 35\nioperm 77A 1 off\n")) << Log;
        EXPECT_TRUE(Has(Log, "outb 67A 31\nioperm 67A 1 off\n")) << Log;
    }
}

// An ECR whose mode change does not read back as written gets its old byte
// back at once, and the port is left unused, with why.
TEST_F(PortSurvey, AnEcrThatDoesNotTakeTheModeGetsItsByteBack) {
    if (!porthw::HasDirectIo()) {
        GTEST_SKIP() << "direct I/O exists on x86 only";
    }
    Tree.Write("/proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n");
    Calls.Ecr[0x77A] = 0x75;
    Calls.Ecr[0x37A] = 0xC4;
    Calls.EcrStuck.insert(0x77A);
    Lines Said;
    {
        porthw::Backend Ports({Tree.Root, &Calls, 100ms,
                               [&Said](std::string_view Line) { Said.emplace_back(Line); }});
        EXPECT_EQ(Ports.In(0x379), 0xFF);
        Ports.Out(0x378, 0x23);
    }
    EXPECT_EQ(Calls.Log,
              (Lines{"ioperm 378 3 on", "ioperm 77A 1 on", "inb 77A", "inb 37A", "outb 77A 14",
                     "inb 77A", "outb 77A 75", "ioperm 77A 1 off", "ioperm 378 3 off"}));
    ASSERT_EQ(Said.size(), 1u);
    EXPECT_TRUE(Has(Said[0], "port 0x378: the extended control register at 0x77A did not take "
                             "standard mode (wrote 0x14, read 0x75): given back its byte 0x75 at "
                             "once, and the port left unused"))
        << Said[0];
}

} // namespace
