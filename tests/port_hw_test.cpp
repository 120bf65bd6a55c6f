// The hardware port backend on a fake /proc and /dev tree with a fake kernel.
#include "tests/support/fake_kernel.h"

#include "DOZID/dozid.h"
#include "platform/breaks.h"
#include "platform/port_hw/port_hw.h"
#include "platform/portio.h"
#include "sim/bench.h"
#include "tests/support/files.h"
#include "tests/support/safe.h"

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
        {"one number", {{"parport0", "888\n"}}, "/dev/parport0"},
        {"one number without line end", {{"parport0", "888"}}, "/dev/parport0"},
        {"no second number", {{"parport0", "888\t\n"}}, "/dev/parport0"},
        {"anything after the first field", {{"parport0", "888 1912 x\n"}}, "/dev/parport0"},
        {"garbage second field", {{"parport0", "888\tjunk\n"}}, "/dev/parport0"},
        {"comma", {{"parport0", "888,1912\n"}}, nullptr},
        {"letter after the digits", {{"parport0", "888x\t0\n"}}, nullptr},
        {"leading blank", {{"parport0", " 888\t0\n"}}, nullptr},
        {"hexadecimal", {{"parport0", "0x378\t0\n"}}, nullptr},
        {"negative", {{"parport0", "-888\t0\n"}}, nullptr},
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

// A PC with PCI cards: an empty bridge window at 0xD000, a card without a
// driver at 0xC000, an SMBus controller whose driver claims half its range.
const char* const PciIoports = "0000-0cf7 : PCI Bus 0000:00\n"
                               "  03f8-03ff : serial\n"
                               "0d00-ffff : PCI Bus 0000:00\n"
                               "  c000-cfff : PCI Bus 0000:05\n"
                               "    c000-c007 : 0000:05:00.0\n"
                               "  d000-dfff : PCI Bus 0000:03\n"
                               "  e000-e01f : 0000:00:1f.4\n"
                               "    e000-e00f : i801_smbus\n";

// Each refusal: nothing answers at that port, it is said once with its
// remedy, and nothing stays open.
TEST_F(PortHw, SaysEachRefusalOnceWithItsRemedy) {
    struct Case {
        const char* Name;
        std::uint16_t Base;
        std::function<void(fake::Tree&, fake::Kernel&)> Arrange;
        Lines Said;        // parts of the one report
        Lines Unsaid = {}; // parts it must not have
    };
    const auto Ppdev = [](int OpenError) {
        return [=](fake::Tree& T, fake::Kernel& K) {
            T.KernelPort(0, "888\t1912\n");
            if (OpenError != ENOENT) K.Devices["/dev/parport0"].OpenError = OpenError;
        };
    };
    const bool Direct = porthw::HasDirectIo();
    std::vector<Case> Cases = {
        {"device missing",
         0x378,
         Ppdev(ENOENT),
         {"port 0x378: /dev/parport0 is missing", "modprobe ppdev",
          "probe at boot leaves the board's supplies on: boot with the board unpowered"}},
        {"no access",
         0x378,
         Ppdev(EACCES),
         {"no access to /dev/parport0", "join the group that owns it", "usually lp",
          "log in again"}},
        {"a PCIe card's port only",
         0x278,
         [](fake::Tree& T, fake::Kernel& K) {
             T.KernelPort(0, "56320\t56328\n");
             T.KernelPort(1, "57344\t57352\n");
             T.Write("/proc/ioports", "03f8-03ff : serial\n");
             K.IoPermAllowed = false;
         },
         {"port 0x278: no parallel port of the kernel has this base address; the kernel has "
          "parport0 at 0xDC00 and parport1 at 0xE000: name the board's port with --port "
          "(--port parport0; --ports lists them)"},
         {"modprobe", "PCIe", "does not probe"}},
        {"a USB adapter's port only",
         0x378,
         [](fake::Tree& T, fake::Kernel& K) {
             T.KernelPort(0, "0\t0\n");
             K.IoPermAllowed = false;
         },
         {"port 0x378: the kernel has no parallel port with I/O registers (a USB adapter's "
          "port, base 0, cannot carry the board; --ports lists them): with the board unpowered "
          "or its socket empty (the driver's probe of the port leaves the board's supplies on), "
          "load the PC parallel port driver with 'modprobe parport_pc ppdev' (as root)"},
         {"--port parport0"}},
        {"no parallel port driver",
         0x278,
         [](fake::Tree& T, fake::Kernel& K) {
             T.Write("/proc/ioports", "0000-0000 : PCI Bus 0000:00\n");
             K.IoPermAllowed = false;
         },
         {"port 0x278: the kernel runs no parallel port driver (there is no /proc/sys/dev/parport)"
          ": with the board unpowered or its socket empty (the driver's probe of the port leaves "
          "the board's supplies on), load it with 'modprobe parport_pc ppdev' (as root)"},
         {"PCIe"}},
        {"a parallel port driver without ports",
         0x3EB,
         [](fake::Tree& T, fake::Kernel& K) {
             T.Write("/proc/sys/dev/parport/default/timeslice", "200\n");
             T.Write("/proc/ioports", "0000-0000 : PCI Bus 0000:00\n");
             K.IoPermAllowed = false;
         },
         {"port 0x3EB: the kernel has no parallel port: with the board unpowered or its socket "
          "empty (the driver's probe of the port leaves the board's supplies on), load the PC "
          "parallel port driver with 'modprobe parport_pc ppdev' (as root)"},
         {"PCIe"}},
    };
    if (Direct) {
        const std::vector<Case> DirectCases = {
            {"direct I/O refused",
             0x378,
             [](fake::Tree& T, fake::Kernel& K) {
                 T.Write("/proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  03f8-03ff : serial\n");
                 K.IoPermAllowed = false;
             },
             {"modprobe parport_pc ppdev", "direct I/O refused", "root or CAP_SYS_RAWIO",
              "kernel lockdown"}},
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
            {"free in a PCI bridge's bus window, ioperm refused",
             0xD010,
             [](fake::Tree& T, fake::Kernel& K) {
                 T.Write("/proc/ioports", PciIoports);
                 K.IoPermAllowed = false;
             },
             {"port 0xD010: the kernel runs no parallel port driver", "direct I/O refused"}},
            {"a PCI device's range, its driver on another part of it",
             0xE010,
             [](fake::Tree& T, fake::Kernel&) { T.Write("/proc/ioports", PciIoports); },
             {"port 0xE010: I/O ports 0xE000-0xE01F belong to the PCI device 0000:00:1f.4 (its "
              "driver: i801_smbus); left untouched"},
             {"modprobe"}},
            {"a PCI card with no driver bound",
             0xC000,
             [](fake::Tree& T, fake::Kernel&) { T.Write("/proc/ioports", PciIoports); },
             {"port 0xC000: I/O ports 0xC000-0xC007 belong to the PCI device 0000:05:00.0, which "
              "has no driver bound; left untouched. If it is the board's parallel port card, "
              "load its driver with 'modprobe parport_pc ppdev' (as root; 'modprobe "
              "parport_serial ppdev' for a card with serial ports too)"},
             {"the driver '"}},
            {"owners hidden from this user",
             0x378,
             [](fake::Tree& T, fake::Kernel&) {
                 T.Write("/proc/ioports", "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n");
             },
             {"modprobe parport_pc ppdev",
              "; direct I/O needs root, or both CAP_SYS_ADMIN (to see who owns the I/O ports in "
              "/proc/ioports) and CAP_SYS_RAWIO (for ioperm)"}},
            {"no /proc/ioports",
             0x378,
             [](fake::Tree&, fake::Kernel&) {},
             {"direct I/O needs root, or both CAP_SYS_ADMIN", "CAP_SYS_RAWIO (for ioperm)"}},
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
            const auto& Bases = porthw::Backend::Bases;
            if (std::find(Bases.begin(), Bases.end(), Each.Base) == Bases.end()) {
                Ports.Alone(Each.Base); // --port
            }
            std::uint8_t Status = 0;
            Probe(Ports, Each.Base, Status);
            EXPECT_EQ(Status, 0xFF);
        }
        ASSERT_EQ(Said.size(), 1u) << testing::PrintToString(Said);
        for (const std::string& Part : Each.Said)
            EXPECT_NE(Said[0].find(Part), std::string::npos) << Said[0] << "\n  lacks: " << Part;
        for (const std::string& Part : Each.Unsaid)
            EXPECT_EQ(Said[0].find(Part), std::string::npos) << Said[0] << "\n  has: " << Part;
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

// Direct I/O that no right would get (no ioperm in this kernel, or ioperm
// refused to root): the kernel or the container is named, ppdev as the way,
// and never root or a capability as the remedy. A reason the three
// candidate ports share is said once, naming the three.
TEST_F(PortHw, SaysOnceWhyNoPortCanBeReachedDirectly) {
    if (!porthw::HasDirectIo()) GTEST_SKIP() << "no direct I/O on this machine";
    const std::string NoDriver = "ports 0x378, 0x278 and 0x3EB: the kernel runs no parallel port "
                                 "driver (there is no /proc/sys/dev/parport): with the board "
                                 "unpowered or its socket empty (the driver's probe of the port "
                                 "leaves the board's supplies on), load it with "
                                 "'modprobe parport_pc ppdev' (as root); ";
    const std::string Free = "0000-0cf7 : PCI Bus 0000:00\n  03f8-03ff : serial\n";
    const std::string Hidden = "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n";
    const std::string Denied = "direct I/O refused (Operation not permitted): it needs root or "
                               "CAP_SYS_RAWIO, and is refused under kernel lockdown and in most "
                               "containers";
    const struct {
        const char* Name;
        int IoPermError;
        bool Root;
        const std::string& Ioports;
        std::string Said;
    } Cases[] = {
        {"no ioperm, a user", ENOSYS, false, Free,
         NoDriver + "this kernel or container does not allow direct port access (ioperm: "
                    "Function not implemented): ppdev is the way"},
        {"no ioperm, root", ENOSYS, true, Free,
         NoDriver + "this kernel or container does not allow direct port access (ioperm: "
                    "Function not implemented): ppdev is the way"},
        {"ioperm refused to root", EPERM, true, Free,
         NoDriver + "this kernel or container does not allow direct port access (ioperm: "
                    "Operation not permitted): ppdev is the way"},
        {"I/O port owners hidden from root", EPERM, true, Hidden,
         NoDriver + "this kernel or container does not allow direct port access (the owners of "
                    "the I/O ports in /proc/ioports are hidden even from root): ppdev is the way"},
        {"ioperm refused to a user", EPERM, false, Free, NoDriver + Denied},
    };
    for (const auto& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        fake::Tree Here;
        fake::Kernel HereCalls(Here.Root);
        Here.Write("/proc/ioports", Each.Ioports);
        HereCalls.IoPermAllowed = false;
        HereCalls.IoPermError = Each.IoPermError;
        HereCalls.RunsAsRoot = Each.Root;
        Lines Said;
        {
            porthw::Setup Config{Here.Root, &HereCalls, 100ms,
                                 [&](std::string_view Line) { Said.emplace_back(Line); }};
            porthw::Backend Ports(std::move(Config));
            for (const std::uint16_t Base : porthw::Backend::Bases) {
                std::uint8_t Status = 0;
                Probe(Ports, Base, Status);
                EXPECT_EQ(Status, 0xFF);
            }
            // Said as soon as the three have been tried, not at the end.
            EXPECT_EQ(Said, Lines{Each.Said});
        }
        EXPECT_EQ(Said, Lines{Each.Said});
        if (Each.Root) {
            EXPECT_EQ(Said[0].find("needs root"), std::string::npos);
            EXPECT_EQ(Said[0].find("CAP_SYS"), std::string::npos);
        }
        EXPECT_EQ(HereCalls.Violations, Lines{});
        EXPECT_EQ(HereCalls.OpenFiles(), 0u);
    }
}

// Reasons that differ are said apart, each naming its ports, in the order
// the ports were tried; a port that opens has the reasons before it said at
// once.
TEST_F(PortHw, SaysEachReasonWithThePortsThatGaveIt) {
    if (!porthw::HasDirectIo()) GTEST_SKIP() << "no direct I/O on this machine";
    Tree.Write("/proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  0278-027a : lp\n"
                                "  03f8-03ff : serial\n");
    Calls.IoPermAllowed = false;
    auto Ports = Make();
    for (const std::uint16_t Base : porthw::Backend::Bases) {
        std::uint8_t Status = 0;
        Probe(*Ports, Base, Status);
    }
    ASSERT_EQ(Reports.size(), 2u) << testing::PrintToString(Reports);
    EXPECT_EQ(Reports[0].rfind("ports 0x378 and 0x3EB: the kernel runs no parallel port driver", 0),
              0u)
        << Reports[0];
    EXPECT_EQ(Reports[1], "port 0x278: I/O ports 0x278-0x27A belong to the driver 'lp'; left "
                          "untouched");
}

// A machine whose kernel has a port at one candidate base: that port is
// where the board can be, so the other two bases get no report at all,
// whatever this user may do with direct I/O, and whichever candidate it is.
TEST_F(PortHw, SaysNothingOfTheOtherBasesWhenTheKernelHasACandidate) {
    struct Case {
        const char* Name;
        std::uint16_t KernelBase;
        const char* Ioports; // nullptr: none
    };
    const Case Cases[] = {
        {"0x378, an ordinary user", 0x378, "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n"},
        {"0x378, no /proc/ioports", 0x378, nullptr},
        {"0x378, a serial port beside 0x3EB", 0x378,
         "0000-0cf7 : PCI Bus 0000:00\n  0378-037a : parport0\n  03e8-03ef : serial\n"},
        {"0x378, direct I/O refused on a free range", 0x378,
         "0000-0cf7 : PCI Bus 0000:00\n  0378-037a : parport0\n  03f8-03ff : serial\n"},
        {"0x3EB, the last one probed", 0x3EB, "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n"},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        fake::Tree Here;
        fake::Kernel HereCalls(Here.Root);
        Here.KernelPort(0, std::to_string(Each.KernelBase) + "\t0\n");
        Here.KernelPort(1, "56320\t56328\n"); // a PCIe card's port beside it
        HereCalls.Devices["/dev/parport0"] = {};
        if (Each.Ioports != nullptr) Here.Write("/proc/ioports", Each.Ioports);
        HereCalls.IoPermAllowed = false;
        Lines Said;
        {
            porthw::Setup Config{Here.Root, &HereCalls, 100ms,
                                 [&](std::string_view Line) { Said.emplace_back(Line); }};
            porthw::Backend Ports(std::move(Config));
            for (const std::uint16_t Base : porthw::Backend::Bases) {
                std::uint8_t Status = 0;
                Probe(Ports, Base, Status);
                EXPECT_EQ(Status, Base == Each.KernelBase ? 0x87 : 0xFF);
            }
        }
        EXPECT_EQ(Said, Lines{});
        EXPECT_EQ(HereCalls.Violations, Lines{});
        EXPECT_EQ(HereCalls.OpenFiles(), 0u);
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

// A port that someone holds, or that cannot be had, is said once by its
// cause; a held port is never claimed (a sleeping claim would stall every
// ppdev program on the machine), and an exclusive claim never waits.
TEST_F(PortHw, SaysByItsCauseWhyThePortCannotBeHad) {
    struct Case {
        const char* Name;
        std::function<void(fake::Device&)> Arrange;
        Lines Log;
        std::string Said;
    };
    const Lines Busy = {"open /dev/parport0", "close"};
    const Lines Exclusive = {"open /dev/parport0", "PPEXCL", "PPCLAIM", "close"};
    const Lines ThenShared = {"open /dev/parport0", "PPEXCL",  "PPCLAIM", "close",
                              "open /dev/parport0", "PPCLAIM", "close"};
    const std::vector<Case> Cases = {
        {"another program holds it", [](fake::Device& D) { D.Holder = "ppdev1"; }, Busy,
         "port 0x378: /dev/parport0 is busy: 'ppdev1' holds the port (another program, through "
         "ppdev); run again once it has let go of the port"},
        {"the printer driver prints",
         [](fake::Device& D) {
             D.SharedWithPrinter = true;
             D.Holder = "lp0";
         },
         Busy,
         "port 0x378: /dev/parport0 is busy: 'lp0' holds the port (the printer driver, while it "
         "prints); run again once it has let go of the port"},
        {"held by a driver of another name", [](fake::Device& D) { D.Holder = "plip"; }, Busy,
         "port 0x378: /dev/parport0 is busy: 'plip' holds the port; run again once it has let go "
         "of the port"},
        {"taken just before the exclusive claim",
         [](fake::Device& D) {
             D.AtClaim = [](fake::Device& Now, bool) { Now.Holder = "ppdev1"; };
         },
         Exclusive,
         "port 0x378: /dev/parport0 is busy: 'ppdev1' holds the port (another program, through "
         "ppdev); run again once it has let go of the port"},
        {"another program has it for exclusive use, holding no claim",
         [](fake::Device& D) { D.OtherExclusive = true; }, ThenShared,
         "port 0x378: /dev/parport0 is taken: another program has the port for its exclusive use "
         "(though it holds no claim at this moment); end it and run again"},
        {"the port has gone",
         [](fake::Device& D) { D.AtClaim = [](fake::Device& Now, bool) { Now.Gone = true; }; },
         Exclusive,
         "port 0x378: /dev/parport0 has gone: the kernel no longer lists parport0 at 0x378 (its "
         "driver was unloaded or the port removed)"},
        {"the port goes before the shared claim",
         [](fake::Device& D) {
             D.SharedWithPrinter = true;
             D.AtClaim = [](fake::Device& Now, bool Excl) { Now.Gone = !Excl; };
         },
         ThenShared,
         "port 0x378: /dev/parport0 has gone: the kernel no longer lists parport0 at 0x378 (its "
         "driver was unloaded or the port removed)"},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        fake::Tree Here;
        fake::Kernel HereCalls(Here.Root);
        Here.KernelPort(0, "888\t1912\n");
        Each.Arrange(HereCalls.Devices["/dev/parport0"]);
        Lines Said;
        {
            porthw::Setup Config{Here.Root, &HereCalls, 2000ms,
                                 [&](std::string_view Line) { Said.emplace_back(Line); }};
            porthw::Backend Ports(std::move(Config));
            std::uint8_t Status = 0;
            Probe(Ports, 0x378, Status);
            EXPECT_EQ(Status, 0xFF);
        }
        EXPECT_EQ(HereCalls.Sleeps, 0) << "a claim waited";
        EXPECT_EQ(HereCalls.Log, Each.Log);
        EXPECT_EQ(Said, Lines{Each.Said});
        EXPECT_EQ(HereCalls.Violations, Lines{});
        EXPECT_EQ(HereCalls.OpenFiles(), 0u);
    }
}

// A port taken between the look at devices/active and a shared claim: the
// claim is given up after at most 100 ms, never made again on that
// descriptor (the fake kernel records that as a breach), and the timer and
// its signal are left as they were.
TEST_F(PortHw, GivesUpABusyClaimInTime) {
    Tree.KernelPort(0, "888\t1912\n");
    fake::Device& Port = Calls.Devices["/dev/parport0"];
    Port.SharedWithPrinter = true;
    Port.AtClaim = [](fake::Device& Now, bool Exclusive) {
        if (!Exclusive) Now.Holder = "ppdev1";
    };
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Make(2000ms)->In(0x379), 0xFF);
    const auto Took = std::chrono::steady_clock::now() - Start;
    EXPECT_GE(Took, 100ms);
    EXPECT_LT(Took, 1500ms);
    EXPECT_EQ(Calls.Sleeps, 1);
    EXPECT_EQ(Calls.Log, (Lines{"open /dev/parport0", "PPEXCL", "PPCLAIM", "close",
                                "open /dev/parport0", "PPCLAIM", "close"}));
    EXPECT_EQ(Reports, Lines{"port 0x378: /dev/parport0 is busy: 'ppdev1' holds the port "
                             "(another program, through ppdev); run again once it has let go "
                             "of the port"});
    struct sigaction Now {};
    sigaction(SIGALRM, nullptr, &Now);
    EXPECT_EQ(Now.sa_handler, SIG_DFL);
    itimerval Timer{};
    getitimer(ITIMER_REAL, &Timer);
    EXPECT_EQ(Timer.it_value.tv_sec + Timer.it_value.tv_usec, 0);
    EXPECT_EQ(Timer.it_interval.tv_sec + Timer.it_interval.tv_usec, 0);
}

// When the printer driver shares the port, exclusive use cannot be had.
// Where devices/ already shows it registered, exclusive use is not asked
// for (the kernel logs each refusal); where it registers just as the port
// is claimed, the refused exclusive claim is followed by a shared one on a
// new descriptor. Either way the port is used shared, and that is said.
TEST_F(PortHw, UsesThePortSharedWhenThePrinterDriverHasIt) {
    struct Case {
        const char* Name;
        bool Registered; // devices/lp there before the backend looks
        Lines Log;       // up to the first register access
        std::string Said;
    };
    const std::string Remedy = "using it shared (print nothing meanwhile, or unload the printer "
                               "driver with 'modprobe -r lp')";
    const Case Cases[] = {
        {"registered before",
         true,
         {"open /dev/parport0", "PPCLAIM", "PPDATADIR 0"},
         "port 0x378: 'lp' (the printer driver) is registered on /dev/parport0, so exclusive use "
         "is not asked for; " +
             Remedy},
        {"registering at the claim",
         false,
         {"open /dev/parport0", "PPEXCL", "PPCLAIM", "close", "open /dev/parport0", "PPCLAIM",
          "PPDATADIR 0"},
         "port 0x378: exclusive use of /dev/parport0 refused: another driver shares the port, as "
         "a rule the printer driver; " +
             Remedy},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        fake::Tree Here;
        fake::Kernel HereCalls(Here.Root);
        Here.KernelPort(0, "888\t1912\n");
        fake::Device& Port = HereCalls.Devices["/dev/parport0"];
        if (Each.Registered) {
            Port.SharedWithPrinter = true;
            HereCalls.Sync("/dev/parport0");
        } else {
            Port.AtClaim = [](fake::Device& Now, bool) { Now.SharedWithPrinter = true; };
        }
        Lines Said;
        {
            porthw::Backend Ports({Here.Root, &HereCalls, 300ms,
                                   [&](std::string_view Line) { Said.emplace_back(Line); }});
            EXPECT_FALSE(Ports.Shared()) << "no port used yet";
            EXPECT_EQ(Ports.In(0x379), 0x87);
            Ports.Out(0x378, 0x21);
            EXPECT_TRUE(Ports.Shared());
            Ports.In(0x279); // no board there, and no port: the shared one is not the last
            EXPECT_FALSE(Ports.Shared());
        }
        Lines Log = Each.Log;
        Log.insert(Log.end(), {"PPRSTATUS", "PPWDATA 21", "PPRELEASE", "close"});
        EXPECT_EQ(HereCalls.Log, Log);
        EXPECT_EQ(Said, Lines{Each.Said});
        EXPECT_EQ(HereCalls.Violations, Lines{});
    }
}

void Wake(int) {}

// The fake kernel itself keeps the rules the tests above rely on: an
// exclusive claim on a held port fails at once, a second claim after an
// interrupted one is a breach, a claim writes the descriptor's control state
// (0x0C first, then what it had at its release), and devices/active follows
// the holder.
TEST(FakeKernel, KeepsTheKernelsRules) {
    fake::Tree Tree;
    fake::Kernel Calls(Tree.Root);
    Tree.KernelPort(0, "888\t1912\n");
    sim::Bench Board(sim::Setup{});
    Calls.Bench = &Board;
    fake::Device& Port = Calls.Devices["/dev/parport0"];
    Port.Base = 0x378;
    const auto Active = [&] {
        std::ifstream File(Tree.Root + "/proc/sys/dev/parport/parport0/devices/active");
        std::string Line;
        std::getline(File, Line);
        return Line;
    };
    Port.Holder = "ppdev1";
    const int Held = Calls.Open(Tree.Root + "/dev/parport0", 0);
    EXPECT_EQ(Active(), "ppdev1");
    ASSERT_EQ(Calls.Ioctl(Held, PPEXCL, nullptr), 0);
    EXPECT_EQ(Calls.Ioctl(Held, PPCLAIM, nullptr), -1);
    EXPECT_EQ(errno, ENXIO);
    Calls.Close(Held);

    const int Waits = Calls.Open(Tree.Root + "/dev/parport0", 0);
    struct sigaction Alarm {};
    Alarm.sa_handler = Wake;
    struct sigaction Before {};
    sigaction(SIGALRM, &Alarm, &Before);
    itimerval Timer{};
    Timer.it_value.tv_usec = 20000;
    Timer.it_interval.tv_usec = 20000;
    setitimer(ITIMER_REAL, &Timer, nullptr);
    EXPECT_EQ(Calls.Ioctl(Waits, PPCLAIM, nullptr), -1);
    EXPECT_EQ(errno, EINTR);
    Port.Holder.clear();
    EXPECT_EQ(Calls.Ioctl(Waits, PPCLAIM, nullptr), -1);
    itimerval Off{};
    setitimer(ITIMER_REAL, &Off, nullptr);
    sigaction(SIGALRM, &Before, nullptr);
    EXPECT_EQ(Calls.Violations, Lines{"PPCLAIM again after an interrupted claim (queued twice)"});
    Calls.Close(Waits);
    Calls.Violations.clear();

    const int Fd = Calls.Open(Tree.Root + "/dev/parport0", 0);
    EXPECT_EQ(Active(), "none");
    ASSERT_EQ(Calls.Ioctl(Fd, PPCLAIM, nullptr), 0);
    EXPECT_EQ(Active(), "ppdev0");
    EXPECT_EQ(Board.SlotAt(0x378)->ControlRegister, 0x0C);
    unsigned char Control = 0x04;
    ASSERT_EQ(Calls.Ioctl(Fd, PPWCONTROL, &Control), 0);
    ASSERT_EQ(Calls.Ioctl(Fd, PPRELEASE, nullptr), 0);
    EXPECT_EQ(Active(), "none");
    Board.Out(0x37A, 0x00);
    ASSERT_EQ(Calls.Ioctl(Fd, PPCLAIM, nullptr), 0);
    EXPECT_EQ(Board.SlotAt(0x378)->ControlRegister, 0x04);
    Calls.Ioctl(Fd, PPRELEASE, nullptr);
    Calls.Close(Fd);
    EXPECT_EQ(Calls.Violations, Lines{});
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

// Inside the crash handler a failing register says nothing and drops
// nothing (no allocation, no output): the handler's remaining accesses fail
// on their own and the process ends.
TEST_F(PortHw, AFailingRegisterInACrashIsLeftAlone) {
    Tree.KernelPort(0, "888\t1912\n");
    Calls.Devices["/dev/parport0"] = {};
    auto Ports = Make();
    EXPECT_EQ(Ports->In(0x379), 0x87);
    Calls.Devices["/dev/parport0"].RegisterError = EIO;
    CrashSignal = SIGSEGV;
    Ports->Out(0x378, 0x23);
    EXPECT_EQ(Ports->In(0x379), 0xFF);
    CrashSignal = 0;
    EXPECT_TRUE(Reports.empty());
    EXPECT_EQ(Calls.OpenFiles(), 1u);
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
        // The ECR's place (0x77A) is looked at once: nothing there.
        const Lines Used = {"ioperm 378 3 on",  "ioperm 77A 1 on", "inb 77A",
                            "ioperm 77A 1 off", "inb 379",         "outb 37A 4",
                            "outb 378 23",      "ioperm 378 3 off"};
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
//
// The claim writes the port's first control state, 0x0C, before the core's
// first access. The simulated board starts with pin 16 low, as a run killed
// inside a shift clock pulse leaves it, so that write gives it one shift
// clock beyond the core's nine (the latch load of the start-up), and the
// start-up still passes. A second start-up after a normal end (control
// 0x04, pin 16 high) gets no extra clock. The counter is not clocked by the
// claim: pin 14 stays high.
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
    const sim::Board& Fitted = *Board.BoardAt(0x278);
    ASSERT_EQ(Fitted.OutputPins & sim::PinBit(16), 0u);
    const auto StartUp = [&] {
        porthw::Setup Config{Tree.Root, &Calls, 100ms,
                             [this](std::string_view Line) { Reports.emplace_back(Line); }};
        porthw::Install(std::move(Config));
        testing::internal::CaptureStdout();
        Init();
        return testing::internal::GetCapturedStdout();
    };
    const std::string Found = "Waiting for programmer response\nProgrammer found at 278\n"
                              "Safe to insert/remove EPROM\n";
    EXPECT_EQ(StartUp(), Found);
    EXPECT_EQ(BaseAddress, 0x278);
    const sim::PortSlot* Slot = Board.SlotAt(0x278);
    ASSERT_NE(Slot, nullptr);
    ExpectSafe(*Slot);
    EXPECT_EQ(Fitted.ShiftClocks, 9u + 1u);
    EXPECT_EQ(Fitted.Latch, 0x00);
    const std::uint64_t CounterClocks = Fitted.CounterClocks;
    if (porthw::HasDirectIo()) {
        EXPECT_TRUE(Has(Calls.Log, "ioperm 3EB 3 on"));
    }

    // The first backend gives the ports back; the second claims them anew.
    EXPECT_EQ(StartUp(), Found);
    EXPECT_EQ(Fitted.ShiftClocks, 10u + 9u);
    EXPECT_EQ(Fitted.Latch, 0x00);
    EXPECT_EQ(Fitted.CounterClocks, 2 * CounterClocks);
    EXPECT_EQ(Fitted.Alarms, 0u);
    EXPECT_EQ(std::count(Calls.Log.begin(), Calls.Log.end(), "PPCLAIM"), 4);

    // Give the ports back before the fake kernel goes.
    porthw::Install(porthw::Setup{Tree.Root, &Calls, 100ms, [](std::string_view) {}});
    EXPECT_EQ(Reports, Lines{});
}

} // namespace
