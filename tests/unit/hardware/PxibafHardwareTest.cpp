// libkvpxibaf.so's code through its exports: over a fixture PCI sysfs tree call by call,
// and once over this computer's own tree against what lspci shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "KVPXIeSMu.h"
#include "SysfsTree.h"
#include "bridgeaccess/kvpxibaf_orra.h"

namespace {
using namespace kvtest;

uint32_t NodeOf(uint8_t bus, uint8_t device, uint8_t function) {
    uint32_t node = 0;
    EXPECT_EQ(kvpxibaf_NodeOfFunction(&node, bus, device, function), 0);
    return node;
}

uint32_t AttributeOf(uint32_t node, uint32_t attribute) {
    uint32_t value = 0xDEAD;
    EXPECT_EQ(kvpxibaf_NodeAttribute(node, attribute, &value), 0);
    return value;
}

class PxibafHardware : public ::testing::Test {
protected:
    void SetUp() override {
        BuildChassisTree(tree_);
        SetEnv("KVPXI_PCI_SYSFS", tree_.PciRoot().c_str());
        ASSERT_EQ(kvpxibaf_Open(), 0);
    }
    void TearDown() override { EXPECT_EQ(kvpxibaf_Close(), 0); }
    SysfsTree tree_;
};

TEST_F(PxibafHardware, WalksTheKVE4410PathsOverTheSwitch) {
    // smbus,pop,pushN from the controller on bus 3: the bridge to bus 3, its parent the
    // switch's upstream port, then the downstream ports on bus 2.
    uint32_t start = 0, parent = 0;
    ASSERT_EQ(kvpxibaf_NodeOfBus(&start, 3), 0);
    EXPECT_EQ(start, NodeOf(2, 0, 0));
    ASSERT_EQ(kvpxibaf_ParentNode(start, &parent), 0);
    EXPECT_EQ(parent, NodeOf(1, 0, 0));
    EXPECT_EQ(AttributeOf(parent, 3), 2u);
    const uint32_t secondary[] = {4, 5, 6, 7}, widths[] = {8, 4, 2, 1};
    for (uint8_t link = 0; link < 4; ++link) {
        const uint32_t port = NodeOf(2, static_cast<uint8_t>(link + 1), 0);
        EXPECT_EQ(AttributeOf(port, 3), secondary[link]);
        EXPECT_EQ(AttributeOf(port, 8), widths[link]);
    }
    EXPECT_EQ(AttributeOf(NodeOf(0, 0x1c, 0), 8), 16u);
    EXPECT_EQ(AttributeOf(NodeOf(3, 0, 0), 8), 4u);  // an endpoint has a link too
}

TEST_F(PxibafHardware, RootBusIsANodeWithoutParent) {
    uint32_t root = 0, parent = 0;
    ASSERT_EQ(kvpxibaf_NodeOfBus(&root, 0), 0);
    EXPECT_NE(root, 0u);
    EXPECT_EQ(AttributeOf(root, 3), 0u);  // push steps from it address bus 0
    EXPECT_EQ(kvpxibaf_ParentNode(root, &parent), KVPXI_HW_ERROR_PCI_NO_PARENT);
    ASSERT_EQ(kvpxibaf_ParentNode(NodeOf(0, 0x1c, 0), &parent), 0);
    EXPECT_EQ(parent, root);
    uint32_t value = 0;
    EXPECT_EQ(kvpxibaf_NodeAttribute(root, 8, &value), KVPXI_HW_ERROR_PCI_NO_EXPRESS);
}

// A bridge not yet configured (secondary bus 0) or pointing at its own or an upper bus
// leads nowhere: bus 0 stays a root bus and every other bus keeps the bridge above it.
TEST(PxibafHardwareTrees, ABridgeThatLeadsNowhereChangesNoBus) {
    const struct {
        const char* what;
        uint8_t bus, secondary;
    } kCases[] = {
        {"unconfigured on bus 0", 0, 0},
        {"unconfigured on bus 2", 2, 0},
        {"to its own bus", 2, 2},
        {"upwards", 3, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SysfsTree tree;
        BuildChassisTree(tree);
        PciFunctionSpec bridge;
        bridge.bus = c.bus, bridge.device = 0x1d, bridge.classCode = 0x060400;
        bridge.secondaryBus = c.secondary, bridge.expressType = kExpressRootPort;
        bridge.linkWidth = 1;
        tree.AddPciFunction("", bridge);
        SetEnv("KVPXI_PCI_SYSFS", tree.PciRoot().c_str());
        ASSERT_EQ(kvpxibaf_Open(), 0);
        uint32_t root = 0, parent = 0, node = 0;
        ASSERT_EQ(kvpxibaf_NodeOfBus(&root, 0), 0);
        EXPECT_EQ(kvpxibaf_ParentNode(root, &parent), KVPXI_HW_ERROR_PCI_NO_PARENT);
        EXPECT_EQ(AttributeOf(root, 3), 0u);
        ASSERT_EQ(kvpxibaf_ParentNode(NodeOf(0, 0x1c, 0), &parent), 0);
        EXPECT_EQ(parent, root);
        ASSERT_EQ(kvpxibaf_NodeOfBus(&node, 2), 0);
        EXPECT_EQ(node, NodeOf(1, 0, 0));
        ASSERT_EQ(kvpxibaf_NodeOfBus(&node, 3), 0);
        EXPECT_EQ(node, NodeOf(2, 0, 0));
        EXPECT_EQ(AttributeOf(NodeOf(c.bus, 0x1d, 0), 3), c.secondary) << "read as it is";
        EXPECT_EQ(kvpxibaf_Close(), 0);
    }
}

TEST_F(PxibafHardware, EachMissingThingHasItsCode) {
    uint32_t node = 0, value = 0;
    EXPECT_EQ(kvpxibaf_NodeOfBus(&node, 9), KVPXI_HW_ERROR_PCI_NO_NODE);
    EXPECT_EQ(kvpxibaf_NodeOfFunction(&node, 2, 9, 0), KVPXI_HW_ERROR_PCI_NO_NODE);
    EXPECT_EQ(kvpxibaf_NodeOfFunction(&node, 0, 40, 9), KVPXI_HW_ERROR_PCI_NO_NODE);
    // One past the last device or function would name another function's number:
    // 02:00.8 that of 02:01.0, 02:20.0 that of 03:00.0; device 31 itself is a device.
    EXPECT_EQ(kvpxibaf_NodeOfFunction(&node, 2, 0, 8), KVPXI_HW_ERROR_PCI_NO_NODE);
    EXPECT_EQ(kvpxibaf_NodeOfFunction(&node, 2, 32, 0), KVPXI_HW_ERROR_PCI_NO_NODE);
    EXPECT_EQ(kvpxibaf_NodeOfFunction(&node, 0, 31, 4), 0);
    EXPECT_EQ(kvpxibaf_ParentNode(0, &value), KVPXI_HW_ERROR_PCI_NO_NODE);
    EXPECT_EQ(kvpxibaf_NodeAttribute(0, 3, &value), KVPXI_HW_ERROR_PCI_NO_NODE);
    EXPECT_EQ(kvpxibaf_NodeAttribute(0x12345678, 3, &value), KVPXI_HW_ERROR_PCI_NO_NODE);
    EXPECT_EQ(kvpxibaf_NodeAttribute(NodeOf(3, 0, 0), 3, &value), KVPXI_HW_ERROR_PCI_NOT_BRIDGE);
    EXPECT_EQ(kvpxibaf_NodeAttribute(NodeOf(0, 0, 0), 8, &value), KVPXI_HW_ERROR_PCI_NO_EXPRESS);
    EXPECT_EQ(kvpxibaf_NodeAttribute(NodeOf(0, 0, 0), 5, &value), KVPXI_HW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kvpxibaf_NodeAttribute(NodeOf(0, 0, 0), 3, nullptr), KVPXI_HW_ERROR_INVALID_ARGUMENT);
}

// Functions added to domain 0 beside its decoy: an SMBus function of its own, which makes
// domain 0 the default for a bus number asked without a node, and an I2C controller of
// another serial-bus class on the chassis's SMBus bus 3, which must not count as SMBus.
void AddDecoySmbus(SysfsTree& tree) {
    PciFunctionSpec smbus;
    smbus.device = 0x1f, smbus.function = 4, smbus.classCode = 0x0c0500;
    tree.AddPciFunction("", smbus);
}
void AddDecoyI2cController(SysfsTree& tree) {
    PciFunctionSpec i2c;
    i2c.bus = 3, i2c.device = 1, i2c.classCode = 0x0c8000;
    tree.AddPciFunction("", i2c);
}

TEST(PxibafHardwareDomains, LinkPathsWalkTheSmbusFunctionsDomain) {
    const struct {
        uint32_t domain;
        uint8_t firstBus;
        bool decoy;
        size_t configSize;  // 64: a user who is not root
        void (*addToDomain0)(SysfsTree&);
    } kCases[] = {
        {1, 0, true, 256, nullptr},        // SMBus function 0001:03:00.0 beside 0000:03
        {1, 0, true, 64, nullptr},
        {0, 0x80, false, 256, nullptr},    // buses 0x80 to 0x87
        {0x10000, 0x70, true, 64, nullptr},  // a VMD-style domain past 16 bits
        // The push steps stay in the walk's domain, not domain 0's.
        {1, 0, true, 256, AddDecoySmbus},
        {0x10000, 0x70, true, 256, AddDecoySmbus},
        {1, 0, true, 256, AddDecoyI2cController},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.domain) + " " + std::to_string(c.firstBus) +
                     (c.addToDomain0 == nullptr ? "" : " with more in domain 0"));
        SysfsTree tree;
        if (c.decoy) AddDecoyDomain0(tree);
        if (c.addToDomain0 != nullptr) c.addToDomain0(tree);
        BuildChassisTree(tree, c.domain, c.firstBus);
        CutConfigSpaces(tree, c.configSize);
        SetEnv("KVPXI_PCI_SYSFS", tree.PciRoot().c_str());
        ASSERT_EQ(kvpxibaf_Open(), 0);
        // The description's path: smbus, pop, then the downstream ports 1 to 4 of the switch.
        uint32_t start = 0, parent = 0;
        ASSERT_EQ(kvpxibaf_NodeOfBus(&start, c.firstBus + 3), 0);
        ASSERT_EQ(kvpxibaf_ParentNode(start, &parent), 0);
        const uint32_t switchBus = AttributeOf(parent, 3);
        EXPECT_EQ(switchBus, c.firstBus + 2u);
        const uint32_t widths[] = {8, 4, 2, 1};
        for (uint8_t link = 0; link < 4; ++link) {
            const uint32_t port = NodeOf(static_cast<uint8_t>(switchBus), static_cast<uint8_t>(link + 1), 0);
            EXPECT_EQ(AttributeOf(port, 3), c.firstBus + 4u + link);
            EXPECT_EQ(AttributeOf(port, 8), widths[link]);
        }
        EXPECT_EQ(kvpxibaf_Close(), 0);
    }
}

TEST(PxibafHardwareSession, LinkWidthComesFromTheCapabilityElseFromSysfs) {
    // The capability, where the view reaches it, wins over the kernel's attribute.
    const struct {
        size_t configSize;
        bool linkWidthFile;
        std::optional<std::string> fileText;  // replaces the attribute's text
        int32_t status;
        uint32_t width;
    } kCases[] = {
        {256, true, "2\n", 0, 4},                     // root: the register
        {64, true, std::nullopt, 0, 4},               // a user: the attribute
        {64, true, "0\n", KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE, 0},  // link down
        {64, true, "x4\n", KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE, 0},
        {64, false, std::nullopt, KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE, 0},
    };
    for (const auto& c : kCases) {
        SysfsTree tree;
        PciFunctionSpec port;
        port.device = 0x1c, port.classCode = 0x060400, port.secondaryBus = 1;
        port.expressType = kExpressRootPort, port.linkWidth = 4, port.configSize = c.configSize;
        port.linkWidthFile = c.linkWidthFile;
        const std::string folder = tree.AddPciFunction("", port);
        if (c.fileText) WriteFile(tree.Root() / "sys/devices" / folder / "current_link_width", *c.fileText);
        SetEnv("KVPXI_PCI_SYSFS", tree.PciRoot().c_str());
        ASSERT_EQ(kvpxibaf_Open(), 0);
        uint32_t value = 0;
        EXPECT_EQ(kvpxibaf_NodeAttribute(NodeOf(0, 0x1c, 0), 3, &value), 0);
        EXPECT_EQ(value, 1u);  // the header is readable
        value = 0;
        EXPECT_EQ(kvpxibaf_NodeAttribute(NodeOf(0, 0x1c, 0), 8, &value), c.status)
            << c.configSize << " " << c.fileText.value_or("");
        EXPECT_EQ(value, c.width);
        EXPECT_EQ(kvpxibaf_Close(), 0);
    }
}

TEST(PxibafHardwareSession, CallsNeedAnOpenSessionAndOpensNest) {
    uint32_t node = 0;
    EXPECT_EQ(kvpxibaf_Close(), KVPXI_HW_ERROR_PCI_NOT_OPEN);
    EXPECT_EQ(kvpxibaf_NodeOfBus(&node, 0), KVPXI_HW_ERROR_PCI_NOT_OPEN);
    SetEnv("KVPXI_PCI_SYSFS", "/nonexistent-pci-tree");
    EXPECT_EQ(kvpxibaf_Open(), KVPXI_HW_ERROR_PCI_UNAVAILABLE);

    SysfsTree tree;
    BuildChassisTree(tree);
    SetEnv("KVPXI_PCI_SYSFS", tree.PciRoot().c_str());
    ASSERT_EQ(kvpxibaf_Open(), 0);
    ASSERT_EQ(kvpxibaf_Open(), 0);
    EXPECT_EQ(kvpxibaf_Close(), 0);
    EXPECT_EQ(kvpxibaf_NodeOfBus(&node, 3), 0);
    EXPECT_EQ(kvpxibaf_Close(), 0);
    EXPECT_EQ(kvpxibaf_NodeOfBus(&node, 3), KVPXI_HW_ERROR_PCI_NOT_OPEN);
}

// Every bridge of this computer, as (device.function, secondary bus), against the
// "dd.f-[ss]" and "dd.f-[ss-uu]" marks of lspci's tree.
std::set<std::pair<std::string, unsigned>> LspciBridges(bool& ran) {
    std::set<std::pair<std::string, unsigned>> bridges;
    FILE* lspci = popen("lspci -t 2>/dev/null", "r");
    ran = lspci != nullptr;
    if (!ran) return bridges;
    std::string out;
    char chunk[4096];
    while (size_t n = fread(chunk, 1, sizeof chunk, lspci)) out.append(chunk, n);
    ran = pclose(lspci) == 0;
    const std::regex mark("([0-9a-f]{2}\\.[0-7])-\\[([0-9a-f]{2})(-[0-9a-f]{2})?\\]");
    for (std::sregex_iterator it(out.begin(), out.end(), mark), end; it != end; ++it) {
        bridges.emplace((*it)[1].str(), std::stoul((*it)[2].str(), nullptr, 16));
    }
    return bridges;
}

TEST(PxibafHardwareLive, EveryBridgeSecondaryBusMatchesLspci) {
    SetEnv("KVPXI_PCI_SYSFS", nullptr);  // libpci's own default, /sys/bus/pci
    ASSERT_EQ(kvpxibaf_Open(), 0);
    std::set<std::pair<std::string, unsigned>> ours;
    for (unsigned bus = 0; bus < 256; ++bus) {
        for (uint8_t device = 0; device < 32; ++device) {
            for (uint8_t function = 0; function < 8; ++function) {
                uint32_t node = 0, secondary = 0;
                if (kvpxibaf_NodeOfFunction(&node, static_cast<uint8_t>(bus), device, function) != 0) continue;
                if (kvpxibaf_NodeAttribute(node, 3, &secondary) != 0) continue;
                char name[8];
                std::snprintf(name, sizeof name, "%02x.%u", device, function);
                ours.emplace(name, secondary);
            }
        }
    }
    EXPECT_EQ(kvpxibaf_Close(), 0);
    if (ours.empty()) GTEST_SKIP() << "this computer's /sys/bus/pci shows no bridge";
    bool ran = false;
    const auto listed = LspciBridges(ran);
    if (!ran) GTEST_SKIP() << "lspci is not installed";
    EXPECT_EQ(ours, listed);
}

}  // namespace
