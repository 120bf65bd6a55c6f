// The reading of the kernel's files about parallel ports and I/O ports, on
// small trees of files written here: what each file's text gives, and what
// a missing or malformed file gives.
#include "platform/port_hw/kernel_files.h"
#include "tests/support/files.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using porthw::RangeUse;

// A scratch root with files written under it.
struct Root {
    TempDir Scratch;
    void Write(const std::string& Path, const std::string& Text) const {
        const std::filesystem::path Full = Scratch.Path() + Path;
        std::filesystem::create_directories(Full.parent_path());
        WriteFile(Full, Text);
    }
    const std::string& Path() const { return Scratch.Path(); }
};

TEST(KernelFiles, BaseAddrTakesTheFirstWholeNumber) {
    const struct {
        const char* Text;
        std::optional<unsigned long> Base;
    } Cases[] = {
        {"888\t-1\n", 888},
        {"888\n", 888},
        {"888", 888},
        {"632 1656\n", 632},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"-1\n", std::nullopt},
        {" 888\n", std::nullopt},
        {"0x378\n", std::nullopt},
        {"888x\n", std::nullopt},
        {"99999999999999999999999\n", std::nullopt},
    };
    for (const auto& Each : Cases) {
        EXPECT_EQ(porthw::ParseBaseAddr(Each.Text), Each.Base) << '"' << Each.Text << '"';
    }
}

TEST(KernelFiles, PortsAreListedByNumberWithTheirBases) {
    Root Tree;
    EXPECT_FALSE(porthw::ListKernelPorts(Tree.Path()).Driver);

    Tree.Write("/proc/sys/dev/parport/default/timeslice", "200\n");
    const auto Empty = porthw::ListKernelPorts(Tree.Path());
    EXPECT_TRUE(Empty.Driver);
    EXPECT_TRUE(Empty.Ports.empty());

    Tree.Write("/proc/sys/dev/parport/parport0/base-addr", "888\t-1\n");
    Tree.Write("/proc/sys/dev/parport/parport2/base-addr", "632\t1656\n");
    Tree.Write("/proc/sys/dev/parport/parport3/base-addr", "garbage\n"); // left out
    Tree.Write("/proc/sys/dev/parport/parport4/irq", "7\n");             // no base-addr
    Tree.Write("/proc/sys/dev/parport/parportX/base-addr", "956\n");     // not a number
    const auto Kernel = porthw::ListKernelPorts(Tree.Path());
    std::vector<std::pair<unsigned, unsigned long>> Found;
    for (const auto& Each : Kernel.Ports) Found.emplace_back(Each.Number, Each.Base);
    std::sort(Found.begin(), Found.end());
    EXPECT_EQ(Found, (std::vector<std::pair<unsigned, unsigned long>>{{0, 888}, {2, 632}}));
    EXPECT_EQ(porthw::KernelBase(Tree.Path(), 2), 632u);
    EXPECT_EQ(porthw::KernelBase(Tree.Path(), 3), std::nullopt);
    EXPECT_EQ(porthw::KernelBase(Tree.Path(), 9), std::nullopt);
}

TEST(KernelFiles, ActiveHolderIsANameOrNobody) {
    Root Tree;
    const std::string Active = "/proc/sys/dev/parport/parport0/devices/active";
    EXPECT_EQ(porthw::ActiveHolder(Tree.Path(), 0), std::nullopt);
    const struct {
        const char* Text;
        const char* Holder;
    } Cases[] = {
        {"none\n", ""}, {"none", ""}, {"ppdev0\n", "ppdev0"}, {"lp0 \t\nmore\n", "lp0"}, {"", ""},
    };
    for (const auto& Each : Cases) {
        Tree.Write(Active, Each.Text);
        EXPECT_EQ(porthw::ActiveHolder(Tree.Path(), 0), std::string(Each.Holder))
            << '"' << Each.Text << '"';
    }
}

TEST(KernelFiles, IoportsLinesGiveRangeOwnerAndDepth) {
    const auto Range = porthw::ParseIoRange("  0378-037a : parport0");
    ASSERT_TRUE(Range);
    EXPECT_EQ(Range->Start, 0x378u);
    EXPECT_EQ(Range->End, 0x37Au);
    EXPECT_EQ(Range->Depth, 2u);
    EXPECT_EQ(Range->Owner, "parport0");
    for (const char* Bad :
         {"", "   ", "0378 : parport0", "0378-037a parport0", "zz-037a : x", "0378-: parport0"}) {
        EXPECT_FALSE(porthw::ParseIoRange(Bad)) << '"' << Bad << '"';
    }
}

// A PC with PCI cards: bridges' bus windows, an SMBus controller whose
// driver claims half of its range, a card with no driver, a multi-I/O card
// with its parallel and serial ports, the mainboard's resources.
const char* const PciMachine = "0000-0cf7 : PCI Bus 0000:00\n"
                               "  0000-001f : dma1\n"
                               "  0400-047f : pnp 00:00\n"
                               "    0400-0403 : ACPI PM1a_EVT_BLK\n"
                               "  0480-04bf : pnp 00:00\n"
                               "0d00-ffff : PCI Bus 0000:00\n"
                               "  b000-bfff : PCI Bus 0000:06\n"
                               "    b000-b00f : 0000:06:00.0\n"
                               "      b000-b002 : parport1\n"
                               "      b00c-b00f : serial\n"
                               "  c000-cfff : PCI Bus 0000:05\n"
                               "    c000-c007 : 0000:05:00.0\n"
                               "  d000-dfff : PCI Bus 0000:03\n"
                               "  e000-e01f : 0000:00:1f.4\n"
                               "    e000-e00f : i801_smbus\n";

TEST(KernelFiles, TheInnermostClaimOwnsTheRegisters) {
    const struct {
        const char* Name;
        const char* Ioports; // nullptr: no /proc/ioports
        RangeUse Use;
        const char* Owner;
        std::uint16_t Base = 0x378;
        const char* Drivers = ""; // a PCI device's
    } Cases[] = {
        {"no file", nullptr, RangeUse::Unknown, ""},
        {"hidden without CAP_SYS_ADMIN", "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n",
         RangeUse::Unknown, ""},
        {"free inside a bus window", "0000-0cf7 : PCI Bus 0000:00\n  03f8-03ff : serial\n",
         RangeUse::Free, ""},
        {"the parallel port driver", "0000-0cf7 : PCI Bus 0000:00\n  0378-037a : parport0\n",
         RangeUse::ParallelDriver, "parport0"},
        {"another driver over the last register",
         "0000-0cf7 : PCI Bus 0000:00\n  037a-037f : other\n", RangeUse::OtherDriver, "other"},
        {"a range ending below the base", "0000-0cf7 : PCI Bus 0000:00\n  0370-0377 : ide\n",
         RangeUse::Free, ""},
        {"free in a bridge's bus window", PciMachine, RangeUse::Free, "", 0xD010},
        {"a PCI device's range, its driver on another part of it", PciMachine, RangeUse::PciDevice,
         "0000:00:1f.4", 0xE010, "i801_smbus"},
        {"a PCI device's range under its driver's claim", PciMachine, RangeUse::OtherDriver,
         "i801_smbus", 0xE000},
        {"a PCI device's range with no driver", PciMachine, RangeUse::PciDevice, "0000:05:00.0",
         0xC000},
        {"a card's parallel port claim inside its range", PciMachine, RangeUse::ParallelDriver,
         "parport1", 0xB000},
        {"a card's range beside its parallel port claim", PciMachine, RangeUse::PciDevice,
         "0000:06:00.0", 0xB008, "parport1, serial"},
        {"a range that holds others, not a bus window", PciMachine, RangeUse::OtherDriver,
         "pnp 00:00", 0x0404},
    };
    for (const auto& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        Root Tree;
        if (Each.Ioports != nullptr) Tree.Write("/proc/ioports", Each.Ioports);
        const auto Check = porthw::CheckRange(Tree.Path(), Each.Base);
        EXPECT_EQ(Check.Use, Each.Use);
        if (Each.Use != RangeUse::Free && Each.Use != RangeUse::Unknown) {
            EXPECT_EQ(Check.Range.Owner, Each.Owner);
        }
        EXPECT_EQ(Check.Drivers, Each.Drivers);
    }
}

TEST(KernelFiles, PciDeviceNames) {
    for (const char* Name : {"0000:00:1f.4", "0000:05:00.0", "10de:ff:1f.7"}) {
        EXPECT_TRUE(porthw::IsPciDevice(Name)) << Name;
    }
    for (const char* Name : {"PCI Bus 0000:00", "0000:00:1F.4", "0000:00:1f", "00:1f.4",
                             "0000:00:1f.4 ", "serial", "0000-00:1f.4"}) {
        EXPECT_FALSE(porthw::IsPciDevice(Name)) << Name;
    }
}

} // namespace

// base-addr's second field: where the kernel knows the ECR, 0 where it does
// not; nothing when it is missing or malformed.
TEST(KernelFiles, TheSecondFieldOfBaseAddr) {
    const std::pair<const char*, std::optional<unsigned long>> Cases[] = {
        {"888\t1912\n", 1912},
        {"53264\t0\n", 0},
        {"888 1912", 1912},
        {"888\n", std::nullopt},
        {"888\tjunk\n", std::nullopt},
        {"x\t0\n", std::nullopt},
        {"888\t\n", std::nullopt},
    };
    for (const auto& [Text, High] : Cases) {
        EXPECT_EQ(porthw::ParseHighBase(Text), High) << Text;
    }
}
