// --ports and ECP ports on the real port's backend, run on a fake /proc and
// /dev tree with a fake kernel: what the listing says of each kind of PC,
// that it writes no register and claims no held port, and that an ECP
// port's mode is put where the data register drives the pins and given
// back.
#include "tests/port_hw_fake.h"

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

// ppdev: the descriptor is put in compatibility mode when the kernel has it
// in another, checked, and refused when it keeps that mode.
TEST_F(PortSurvey, PpdevDrivesThePinsInCompatibilityMode) {
    struct Case {
        int Mode;
        bool Keeps;
        Lines Asked; // after PPDATADIR
        bool Used;
    };
    const Case Cases[] = {
        {IEEE1284_MODE_COMPAT, false, {"PPGETMODE"}, true},
        {IEEE1284_MODE_BYTE, false, {"PPGETMODE"}, true},
        {IEEE1284_MODE_ECP, false, {"PPGETMODE", "PPSETMODE 100", "PPGETMODE"}, true},
        {IEEE1284_MODE_EPP, false, {"PPGETMODE", "PPSETMODE 100", "PPGETMODE"}, true},
        {IEEE1284_MODE_ECP, true, {"PPGETMODE", "PPSETMODE 100", "PPGETMODE"}, false},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Mode);
        fake::Tree Here;
        fake::Kernel HereCalls(Here.Root);
        Here.KernelPort(0, "888\t1912\n");
        HereCalls.Devices["/dev/parport0"].Mode = Each.Mode;
        HereCalls.Devices["/dev/parport0"].KeepsMode = Each.Keeps;
        Lines Said;
        {
            porthw::Backend Ports({Here.Root, &HereCalls, 100ms,
                                   [&Said](std::string_view Line) { Said.emplace_back(Line); }});
            EXPECT_EQ(Ports.In(0x379), Each.Used ? 0x87 : 0xFF);
            Ports.Out(0x378, 0x23);
        }
        Lines Expected = {"open /dev/parport0", "PPEXCL", "PPCLAIM", "PPDATADIR 0"};
        Expected.insert(Expected.end(), Each.Asked.begin(), Each.Asked.end());
        if (Each.Used) Expected.insert(Expected.end(), {"PPRSTATUS", "PPWDATA 23"});
        Expected.insert(Expected.end(), {"PPRELEASE", "close"});
        EXPECT_EQ(HereCalls.Log, Expected);
        EXPECT_EQ(HereCalls.Devices["/dev/parport0"].Mode,
                  Each.Keeps || Each.Asked.size() == 1 ? Each.Mode : IEEE1284_MODE_COMPAT);
        if (!Each.Used) {
            ASSERT_EQ(Said.size(), 1u);
            EXPECT_TRUE(Has(Said[0], "/dev/parport0 stays in IEEE 1284 mode 0x10")) << Said[0];
        }
        EXPECT_EQ(HereCalls.Violations, Lines{});
    }
}

// Direct I/O: an ECR in ECP mode is set to standard mode before the first
// register access and given back its byte after the last one; standard and
// PS/2 modes, the control register seen again at base + 0x402 and an ECR
// range a driver owns are left alone.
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
    };
    const Case Cases[] = {
        {"ECP mode",
         0x75,
         "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n",
         0xC4,
         0x15,
         {"ioperm 378 3 on", "ioperm 77A 1 on", "inb 77A", "inb 37A", "outb 77A 14"},
         {"outb 77A 75", "ioperm 77A 1 off", "ioperm 378 3 off"}},
        {"EPP mode",
         0x95,
         "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n",
         0xC4,
         0x15,
         {"ioperm 378 3 on", "ioperm 77A 1 on", "inb 77A", "inb 37A", "outb 77A 14"},
         {"outb 77A 95", "ioperm 77A 1 off", "ioperm 378 3 off"}},
        {"standard mode",
         0x15,
         "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n",
         0xC4,
         0x15,
         {"ioperm 378 3 on", "ioperm 77A 1 on", "inb 77A", "ioperm 77A 1 off"},
         {"ioperm 378 3 off"}},
        {"PS/2 mode",
         0x35,
         "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n",
         0xC4,
         0x35,
         {"ioperm 378 3 on", "ioperm 77A 1 on", "inb 77A", "ioperm 77A 1 off"},
         {"ioperm 378 3 off"}},
        {"the control register again",
         0x75,
         "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n",
         0xC5,
         0x75,
         {"ioperm 378 3 on", "ioperm 77A 1 on", "inb 77A", "inb 37A", "ioperm 77A 1 off"},
         {"ioperm 378 3 off"}},
        {"a driver owns the ECR's range",
         0x75,
         "0000-0cf7 : PCI Bus 0000:00\n  0778-077a : pnp 00:07\n",
         0xC4,
         0x75,
         {"ioperm 378 3 on"},
         {"ioperm 378 3 off"}},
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
        EXPECT_EQ(HereCalls.Ecr[0x77A], Each.Ecr) << "the ECR was not given back";
        EXPECT_EQ(HereCalls.Violations, Lines{});
    }
}

// A break before the board is found (which ends at once, past every
// destructor) still gives the ECR back.
TEST_F(PortSurvey, ABreakBeforeTheBoardIsFoundGivesTheEcrBack) {
    if (!porthw::HasDirectIo()) {
        GTEST_SKIP() << "direct I/O exists on x86 only";
    }
    Tree.Write("/proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n");
    Calls.Ecr[0x77A] = 0x75;
    Calls.Ecr[0x37A] = 0xC4;
    Calls.LogFile = Tree.Root + "/kernel.log";
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            porthw::Install({Tree.Root, &Calls, 100ms, [](std::string_view) {}});
            PortIn(0x379);
            std::raise(SIGTERM);
        },
        testing::ExitedWithCode(128 + SIGTERM), "");
    const std::string Log = ReadFile(Calls.LogFile);
    EXPECT_TRUE(Has(Log, "outb 77A 14\ninb 379\noutb 77A 75\nioperm 77A 1 off\n")) << Log;
}

} // namespace
