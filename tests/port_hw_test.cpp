// The hardware port backend on a fake /proc and /dev tree with a fake kernel.
#include "port_hw_fake.h"

#include "board.h"
#include "dozid.h"
#include "port_hw.h"
#include "portio.h"
#include "support/files.h"
#include "support/safe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

class PortHw : public testing::Test {
  protected:
    fake::Tree Tree;
    fake::Kernel Calls{Tree.Root};
    Lines Reports;

    std::unique_ptr<porthw::Backend> Make(std::chrono::milliseconds ClaimTimeout = 300ms) {
        porthw::Setup Config;
        Config.Root = Tree.Root;
        Config.Calls = &Calls;
        Config.ClaimTimeout = ClaimTimeout;
        Config.Report = [this](std::string_view Line) { Reports.emplace_back(Line); };
        return std::make_unique<porthw::Backend>(std::move(Config));
    }

    // Every access the core makes at a base, several times over.
    static void Probe(porthw::Backend& Ports, std::uint16_t Base, std::uint8_t& Status) {
        for (int Round = 0; Round < 3; ++Round) {
            Status = Ports.In(Base + 1);
            Ports.Out(Base + 2, 0x02);
            Ports.Out(Base, 0x23);
        }
    }

    void TearDown() override {
        EXPECT_EQ(Calls.Violations, Lines{});
        EXPECT_EQ(Calls.OpenFiles(), 0u) << "a descriptor was left open";
    }
};

bool Has(const Lines& Log, const std::string& Line) {
    return std::find(Log.begin(), Log.end(), Line) != Log.end();
}

// Which device the backend opens for a port at 0x378, from the kernel's
// list of ports.
TEST_F(PortHw, FindsTheKernelPortWhoseBaseMatches) {
    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Files; // directory, base-addr
        const char* Opened;                                     // nullptr: none
    };
    const std::vector<Case> Cases = {
        {"several ports",
         {{"parport0", "632\t0\n"}, {"parport1", "888\t1912\n"}, {"parport2", "56320\t56328\n"}},
         "/dev/parport1"},
        {"no line end", {{"parport3", "888\t0"}}, "/dev/parport3"},
        {"two-digit number", {{"parport12", "888\t1912\n"}}, "/dev/parport12"},
        {"none", {}, nullptr},
        {"PCIe card only", {{"parport0", "56320\t56328\n"}}, nullptr},
        {"empty file", {{"parport0", ""}}, nullptr},
        {"one number", {{"parport0", "888\n"}}, nullptr},
        {"no second number", {{"parport0", "888\t\n"}}, nullptr},
        {"comma", {{"parport0", "888,1912\n"}}, nullptr},
        {"hexadecimal", {{"parport0", "0x378\t0\n"}}, nullptr},
        {"negative", {{"parport0", "-888\t0\n"}}, nullptr},
        {"trailing text", {{"parport0", "888\t1912 x\n"}}, nullptr},
        {"too large", {{"parport0", "99999999999999999999999\t0\n"}}, nullptr},
        {"base of 888 plus 2^32", {{"parport0", "4294968184\t0\n"}}, nullptr},
        {"not a port directory", {{"parportX", "888\t0\n"}, {"parport", "888\t0\n"}}, nullptr},
        {"malformed beside good",
         {{"parport0", "junk"}, {"parport1", "888\t0\n"}},
         "/dev/parport1"},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        fake::Tree Here;
        fake::Kernel HereCalls(Here.Root);
        for (const auto& [Directory, Text] : Each.Files) {
            Here.Write("/proc/sys/dev/parport/" + Directory + "/base-addr", Text);
            HereCalls.Devices["/dev/" + Directory] = {};
        }
        HereCalls.IoPermAllowed = false;
        {
            porthw::Setup Config{Here.Root, &HereCalls, 300ms, [](std::string_view) {}};
            porthw::Backend Ports(std::move(Config));
            Ports.In(0x379);
        }
        Lines Opens;
        for (const std::string& Line : HereCalls.Log) {
            if (Line.rfind("open ", 0) == 0) Opens.push_back(Line.substr(5));
        }
        EXPECT_EQ(Opens, Each.Opened ? Lines{Each.Opened} : Lines{});
        EXPECT_EQ(HereCalls.Violations, Lines{});
    }
}

// Data, status and control go to PPWDATA, PPRSTATUS and PPWCONTROL, after
// exclusive use, the claim and forward data lines; addresses beside the
// three registers reach nothing. 0x3EB..0x3ED straddles a multiple of 4.
TEST_F(PortHw, MapsTheThreeRegistersToPpdev) {
    Tree.KernelPort(2, "1003\t0\n");
    Calls.Devices["/dev/parport2"].Status = 0x5A;
    {
        auto Ports = Make();
        EXPECT_EQ(Ports->In(0x3EC), 0x5A);
        Ports->Out(0x3EB, 0x23);
        Ports->Out(0x3ED, 0x04);
        Ports->Out(0x3EC, 0x77); // the status register takes no writes
        EXPECT_EQ(Ports->In(0x3EA), 0xFF);
        EXPECT_EQ(Ports->In(0x3EE), 0xFF);
        Ports->Out(0x3EE, 0x11);
        EXPECT_EQ(Calls.Log, (Lines{"open /dev/parport2", "PPEXCL", "PPCLAIM", "PPDATADIR 0",
                                    "PPRSTATUS", "PPWDATA 23", "PPWCONTROL 4"}));
    }
    EXPECT_EQ(Calls.Log.back(), "close");
    EXPECT_EQ(Calls.Log.at(Calls.Log.size() - 2), "PPRELEASE");
    EXPECT_EQ(Reports, Lines{});
}

// Each refusal: nothing answers at that port, it is said once with its
// remedy, and nothing stays open.
TEST_F(PortHw, SaysEachRefusalOnceWithItsRemedy) {
    struct Case {
        const char* Name;
        std::uint16_t Base;
        std::function<void(fake::Tree&, fake::Kernel&)> Arrange;
        Lines Said; // parts of the one report
    };
    const auto Ppdev = [](int OpenError, bool Held) {
        return [=](fake::Tree& T, fake::Kernel& K) {
            T.KernelPort(0, "888\t1912\n");
            if (OpenError != ENOENT) K.Devices["/dev/parport0"] = {OpenError, false, Held};
        };
    };
    const bool Direct = porthw::HasDirectIo();
    std::vector<Case> Cases = {
        {"device missing",
         0x378,
         Ppdev(ENOENT, false),
         {"port 0x378: /dev/parport0 is missing", "modprobe ppdev"}},
        {"no access",
         0x378,
         Ppdev(EACCES, false),
         {"no access to /dev/parport0", "join the group that owns it", "usually lp",
          "log in again"}},
        {"busy", 0x378, Ppdev(0, true), {"/dev/parport0 is busy: another program holds the port"}},
        {"no kernel port",
         0x278,
         [](fake::Tree& T, fake::Kernel& K) {
             T.KernelPort(0, "56320\t56328\n");
             T.Write("/proc/ioports", "03f8-03ff : serial\n");
             K.IoPermAllowed = false;
         },
         {"port 0x278: no parallel port of the kernel has this base address", "parport0 at 0xDC00",
          "modprobe ppdev", "PCIe card"}},
    };
    if (Direct) {
        const std::vector<Case> DirectCases = {
            {"direct I/O refused",
             0x378,
             [](fake::Tree& T, fake::Kernel& K) {
                 T.Write("/proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  03f8-03ff : serial\n");
                 K.IoPermAllowed = false;
             },
             {"modprobe ppdev", "direct I/O refused", "root or CAP_SYS_RAWIO", "kernel lockdown"}},
            {"range of the parallel port driver",
             0x378,
             [](fake::Tree& T, fake::Kernel&) {
                 T.Write("/proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  0378-037a : parport0\n"
                                          "  03f8-03ff : serial\n");
             },
             {"parallel port driver (parport0) owns I/O ports 0x378-0x37A", "modprobe ppdev"}},
            {"serial port beside 0x3EB",
             0x3EB,
             [](fake::Tree& T, fake::Kernel&) {
                 T.Write("/proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  03e8-03ef : serial\n"
                                          "  03f8-03ff : serial\n");
             },
             {"port 0x3EB: I/O ports 0x3E8-0x3EF belong to the driver 'serial'; left untouched"}},
            {"owners hidden from this user",
             0x378,
             [](fake::Tree& T, fake::Kernel&) {
                 T.Write("/proc/ioports", "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n");
             },
             {"modprobe ppdev", "direct I/O needs root or CAP_SYS_RAWIO"}},
            {"no /proc/ioports",
             0x378,
             [](fake::Tree&, fake::Kernel&) {},
             {"direct I/O needs root or CAP_SYS_RAWIO"}},
        };
        Cases.insert(Cases.end(), DirectCases.begin(), DirectCases.end());
    }
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        fake::Tree Here;
        fake::Kernel HereCalls(Here.Root);
        Each.Arrange(Here, HereCalls);
        Lines Said;
        {
            porthw::Setup Config{Here.Root, &HereCalls, 200ms,
                                 [&](std::string_view Line) { Said.emplace_back(Line); }};
            porthw::Backend Ports(std::move(Config));
            std::uint8_t Status = 0;
            Probe(Ports, Each.Base, Status);
            EXPECT_EQ(Status, 0xFF);
        }
        ASSERT_EQ(Said.size(), 1u) << testing::PrintToString(Said);
        for (const std::string& Part : Each.Said)
            EXPECT_NE(Said[0].find(Part), std::string::npos) << Said[0] << "\n  lacks: " << Part;
        EXPECT_EQ(HereCalls.Violations, Lines{});
        EXPECT_EQ(HereCalls.OpenFiles(), 0u);
        for (const std::string& Line : HereCalls.Log) {
            EXPECT_TRUE(Line.rfind("inb", 0) != 0 && Line.rfind("outb", 0) != 0) << Line;
            EXPECT_TRUE(Line.rfind("PPW", 0) != 0 && Line.rfind("PPR", 0) != 0) << Line;
        }
        // Another driver's range, or its owners unknown: never asks for I/O rights.
        const std::string First = Each.Said[0];
        if (First.find("belong") != std::string::npos || First.find("owns") != std::string::npos ||
            std::string(Each.Name).find("hidden") != std::string::npos) {
            for (const std::string& Line : HereCalls.Log) EXPECT_NE(Line.rfind("ioperm", 0), 0u);
        }
    }
}

// The group named in the remedy is the one that owns the device node.
TEST_F(PortHw, NamesTheGroupThatOwnsTheDevice) {
    const group* Dialout = getgrnam("dialout");
    if (Dialout == nullptr) GTEST_SKIP() << "no group dialout on this machine";
    Tree.KernelPort(0, "888\t1912\n");
    Tree.Write("/dev/parport0", "");
    ASSERT_EQ(chown((Tree.Root + "/dev/parport0").c_str(), 0, Dialout->gr_gid), 0);
    Calls.Devices["/dev/parport0"].OpenError = EACCES;
    Make()->In(0x379);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("('dialout', usually lp) with 'usermod -aG dialout USER'"),
              std::string::npos)
        << Reports[0];
}

// The busy claim is given up after the bound, and the timer and its signal
// are left as they were.
TEST_F(PortHw, GivesUpABusyClaimInTime) {
    Tree.KernelPort(0, "888\t1912\n");
    Calls.Devices["/dev/parport0"].HeldByOther = true;
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Make(400ms)->In(0x379), 0xFF);
    const auto Took = std::chrono::steady_clock::now() - Start;
    EXPECT_GE(Took, 400ms);
    EXPECT_LT(Took, 1500ms);
    EXPECT_EQ(Calls.Log, (Lines{"open /dev/parport0", "PPEXCL", "PPCLAIM", "close"}));
    struct sigaction Now {};
    sigaction(SIGALRM, nullptr, &Now);
    EXPECT_EQ(Now.sa_handler, SIG_DFL);
    itimerval Timer{};
    getitimer(ITIMER_REAL, &Timer);
    EXPECT_EQ(Timer.it_value.tv_sec + Timer.it_value.tv_usec, 0);
    EXPECT_EQ(Timer.it_interval.tv_sec + Timer.it_interval.tv_usec, 0);
}

// When the printer driver shares the port, exclusive use is refused; the
// port is opened again without it, and that is said.
TEST_F(PortHw, UsesThePortSharedWhenThePrinterDriverHasIt) {
    Tree.KernelPort(0, "888\t1912\n");
    Calls.Devices["/dev/parport0"].SharedWithPrinter = true;
    {
        auto Ports = Make();
        EXPECT_EQ(Ports->In(0x379), 0x87);
        Ports->Out(0x378, 0x21);
    }
    EXPECT_EQ(Calls.Log,
              (Lines{"open /dev/parport0", "PPEXCL", "PPCLAIM", "close", "open /dev/parport0",
                     "PPCLAIM", "PPDATADIR 0", "PPRSTATUS", "PPWDATA 21", "PPRELEASE", "close"}));
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("exclusive use of /dev/parport0 refused: the printer driver "
                              "shares the port; using it shared"),
              std::string::npos)
        << Reports[0];
}

// A port that stops answering mid-run is said once, released and closed at
// once, and answers nothing from then on.
TEST_F(PortHw, DropsAPortWhoseRegistersFail) {
    Tree.KernelPort(0, "888\t1912\n");
    Calls.Devices["/dev/parport0"] = {};
    auto Ports = Make();
    EXPECT_EQ(Ports->In(0x379), 0x87);
    Calls.Devices["/dev/parport0"].RegisterError = EIO;
    Ports->Out(0x378, 0x23);
    EXPECT_EQ(Ports->In(0x379), 0xFF);
    Ports->Out(0x37A, 0x04);
    EXPECT_EQ(Calls.OpenFiles(), 0u);
    EXPECT_EQ(Calls.Log.back(), "close");
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("writing a register failed: Input/output error; the port no "
                              "longer answers"),
              std::string::npos)
        << Reports[0];
}

// Direct I/O: only where no driver owns any of the three registers, with
// rights on exactly those three, given back at the end.
TEST_F(PortHw, DirectIoOnlyOnAFreeRange) {
    if (!porthw::HasDirectIo()) GTEST_SKIP() << "direct I/O exists on x86 only";
    struct Case {
        const char* Ioports;
        bool Used;
    };
    const Case Cases[] = {
        {"0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n  03f8-03ff : serial\n", true},
        {"0000-0cf7 : PCI Bus 0000:00\n  0370-0377 : pnp 00:05\n  037b-037f : pnp 00:06\n", true},
        {"0000-0cf7 : PCI Bus 0000:00\n  0370-0378 : pnp 00:05\n", false},
        {"0000-0cf7 : PCI Bus 0000:00\n  037a-037f : pnp 00:06\n", false},
        {"0000-0cf7 : PCI Bus 0000:00\n  0300-03ff : pnp 00:01\n", false},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Ioports);
        fake::Tree Here;
        fake::Kernel HereCalls(Here.Root);
        Here.Write("/proc/ioports", Each.Ioports);
        {
            porthw::Setup Config{Here.Root, &HereCalls, 200ms, [](std::string_view) {}};
            porthw::Backend Ports(std::move(Config));
            EXPECT_EQ(Ports.In(0x379), Each.Used ? 0x87 : 0xFF);
            Ports.Out(0x37A, 0x04);
            Ports.Out(0x378, 0x23);
        }
        const Lines Used = {"ioperm 378 3 on", "inb 379", "outb 37A 4", "outb 378 23",
                            "ioperm 378 3 off"};
        EXPECT_EQ(HereCalls.Log, Each.Used ? Used : Lines{});
        EXPECT_EQ(HereCalls.Violations, Lines{});
    }
}

// Every port opened is given back: claims released, descriptors closed,
// I/O rights dropped.
TEST_F(PortHw, GivesBackEveryPortWhenDestroyed) {
    Tree.KernelPort(0, "632\t0\n");
    Tree.KernelPort(1, "888\t1912\n");
    Calls.Devices["/dev/parport0"] = {};
    Calls.Devices["/dev/parport1"] = {};
    Tree.Write("/proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  03f8-03ff : serial\n");
    {
        auto Ports = Make();
        for (const std::uint16_t Base : porthw::Backend::Bases) Ports->In(Base + 1);
        EXPECT_EQ(Calls.OpenFiles(), 2u);
    }
    EXPECT_EQ(std::count(Calls.Log.begin(), Calls.Log.end(), "PPRELEASE"), 2);
    EXPECT_EQ(std::count(Calls.Log.begin(), Calls.Log.end(), "close"), 2);
    if (porthw::HasDirectIo()) {
        EXPECT_EQ(Calls.Log.back(), "ioperm 3EB 3 off");
    }
}

[[noreturn]] void EndAfterOneAccess(const std::string& Root, fake::Kernel& Calls) {
    porthw::Install(porthw::Setup{Root, &Calls, 300ms, [](std::string_view) {}});
    PortIn(0x379);
    PortOut(0x378, 0x23);
    std::exit(7);
}

// The process-wide backend gives the port back when the process ends
// through std::exit, as the core's Exit does.
TEST_F(PortHw, ReleasesTheClaimAtTheProcessEnd) {
    Tree.KernelPort(0, "888\t1912\n");
    Calls.Devices["/dev/parport0"] = {};
    const std::string LogFile = Tree.Root + "/kernel.log";
    Calls.LogFile = LogFile;
    EXPECT_EXIT(EndAfterOneAccess(Tree.Root, Calls), testing::ExitedWithCode(7), "");
    EXPECT_EQ(ReadFile(LogFile), "open /dev/parport0\nPPEXCL\nPPCLAIM\nPPDATADIR 0\nPPRSTATUS\n"
                                 "PPWDATA 23\nPPRELEASE\nclose\n");
}

// The core's start-up through the backend: kernel ports at 0x378 (nothing
// on it) and 0x278 (the board), 0x3EB by direct I/O where allowed. The
// board is found at 0x278 and left in the safe state.
TEST_F(PortHw, TheCoreFindsTheBoardThroughPpdev) {
    sim::Setup Bench;
    Bench.Boards = {0x278};
    sim::Bench Board(Bench);
    Calls.Bench = &Board;
    Tree.KernelPort(0, "888\t1912\n");
    Tree.KernelPort(1, "632\t1656\n");
    Calls.Devices["/dev/parport0"].Base = 0x378;
    Calls.Devices["/dev/parport1"].Base = 0x278;
    Tree.Write("/proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  0278-027a : parport1\n"
                                "  0378-037a : parport0\n");
    porthw::Setup Config{Tree.Root, &Calls, 300ms,
                         [this](std::string_view Line) { Reports.emplace_back(Line); }};
    porthw::Install(std::move(Config));
    testing::internal::CaptureStdout();
    Init();
    const std::string Out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Out, "Waiting for programmer response\nProgrammer found at 278\n"
                   "Safe to insert/remove EPROM\n");
    EXPECT_EQ(BaseAddress, 0x278);
    const sim::PortSlot* Slot = Board.SlotAt(0x278);
    ASSERT_NE(Slot, nullptr);
    ExpectSafe(*Slot);
    if (porthw::HasDirectIo()) {
        EXPECT_TRUE(Has(Calls.Log, "ioperm 3EB 3 on"));
    }
    // Give the ports back before the fake kernel goes.
    porthw::Install(porthw::Setup{Tree.Root, &Calls, 300ms, [](std::string_view) {}});
    EXPECT_EQ(Reports, Lines{});
}

} // namespace
