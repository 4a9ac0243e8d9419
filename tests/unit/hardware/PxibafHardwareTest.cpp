// libkvpxibaf.so's code through its exports: over a fixture PCI sysfs tree call by call,
// and once over this computer's own tree against what lspci shows.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "KVPXIeSMu.h"
#include "SysfsTree.h"
#include "bridgeaccess/kvpxibaf_orra.h"
#include "kvhw_pxibaf_extras.h"
#include "kvhw_smbus_extras.h"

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

// The connections the calling thread holds, as the SMBus library loaded beside the bridge
// library tells them: a stand-in under its name, loaded once.
void HoldConnections(std::vector<kvhw_smbus_Connection> connections) {
    static void* standIn = dlopen(KV_THREAD_CONNECTIONS_STANDIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(standIn, nullptr) << dlerror();
    using HoldFn = void (*)(const kvhw_smbus_Connection*, uint32_t);
    const auto hold = reinterpret_cast<HoldFn>(dlsym(standIn, "standin_HoldConnections"));
    ASSERT_NE(hold, nullptr);
    hold(connections.data(), static_cast<uint32_t>(connections.size()));
}

std::string LastFailure(uint32_t& link) {
    char text[1024] = {};
    uint32_t needed = 0;
    EXPECT_EQ(kvhw_pxibaf_LastFailure(text, sizeof text, &needed, &link), 0);
    return text;
}

std::string Skipped() {
    char text[4096] = {};
    uint32_t needed = 0;
    EXPECT_EQ(kvhw_pxibaf_SkippedFunctions(text, sizeof text, &needed), 0);
    return text;
}

// The KVE-4410 path from the controller's bus: smbus, pop, then the downstream ports 1
// to 4 of the switch; their secondary buses and widths, or the first call's failure.
int32_t WalkLinks(uint8_t controllerBus, std::vector<uint32_t>& buses, std::vector<uint32_t>& widths) {
    uint32_t start = 0, parent = 0, switchBus = 0;
    int32_t status = kvpxibaf_NodeOfBus(&start, controllerBus);
    if (status == 0) status = kvpxibaf_ParentNode(start, &parent);
    if (status == 0) status = kvpxibaf_NodeAttribute(parent, 3, &switchBus);
    for (uint8_t link = 1; status == 0 && link <= 4; ++link) {
        uint32_t port = 0, bus = 0, width = 0;
        status = kvpxibaf_NodeOfFunction(&port, static_cast<uint8_t>(switchBus), link, 0);
        if (status == 0) status = kvpxibaf_NodeAttribute(port, 3, &bus);
        if (status == 0) status = kvpxibaf_NodeAttribute(port, 8, &width);
        buses.push_back(bus);
        widths.push_back(width);
    }
    return status;
}

// Functions added to domain 0 beside the chassis: an SMBus function of its own, and an
// I2C controller of another serial-bus class on the chassis's SMBus bus 3. Neither may
// draw a walk of domain 1 into domain 0.
void AddSmbusToDomain0(SysfsTree& tree) {
    PciFunctionSpec smbus;
    smbus.bus = 0x40, smbus.device = 0x1f, smbus.function = 4, smbus.classCode = 0x0c0500;
    tree.AddPciFunction("", smbus);
}
// A chassis of domain 0 on buses 0 to 7 only.
void AddLowChassisToDomain0(SysfsTree& tree) { BuildChassisTree(tree, 0, 0, 10); }
void AddI2cControllerToDomain0(SysfsTree& tree) {
    PciFunctionSpec i2c;
    i2c.bus = 3, i2c.device = 1, i2c.classCode = 0x0c8000;
    tree.AddPciFunction("", i2c);
}

TEST(PxibafHardwareDomains, AWalkAnswersFromItsConnectionsDomainOrRefuses) {
    using Connections = std::vector<kvhw_smbus_Connection>;
    const std::array<uint8_t, 5> kOwnWidths = {16, 16, 16, 2, 2};
    const struct {
        const char* what;
        uint32_t domain;  // the chassis's, with its own widths 16, 16, 2, 2
        uint8_t firstBus;
        bool secondChassis;  // a chassis in domain 0 with the same buses, widths 8, 4, 2, 1
        size_t configSize;   // 64: a user who is not root
        Connections held;
        int32_t status;
        const char* failure;  // what LastFailure says
        void (*addToDomain0)(SysfsTree&) = nullptr;
    } kCases[] = {
        {"two chassis, the connection names domain 1", 1, 0, true, 256, {{1, 3}}, 0, ""},
        {"the same as a user", 1, 0, true, 64, {{1, 3}}, 0, ""},
        {"the newest connection on the bus wins", 1, 0, true, 64, {{1, 3}, {0, 3}}, 0, ""},
        {"a connection on another bus tells nothing", 1, 0, true, 256, {{0, 9}},
         KVPXI_HW_ERROR_PCI_DOMAIN, "bus 03 is in PCI domains 0000 and 0001, and no connection"},
        {"no connection", 1, 0, true, 256, {}, KVPXI_HW_ERROR_PCI_DOMAIN,
         "bus 03 is in PCI domains 0000 and 0001"},
        {"a connection in a domain the tree lacks", 1, 0, true, 256, {{5, 3}}, KVPXI_HW_ERROR_PCI_DOMAIN,
         "PCI domain 0005 is not in "},
        {"one domain has the bus: no connection needed", 0, 0x80, false, 256, {}, 0, ""},
        {"of two domains only one has the bus: no connection needed", 1, 0x80, false, 256, {}, 0, "",
         AddLowChassisToDomain0},
        {"a VMD-style domain past 16 bits", 0x10000, 0x70, true, 64, {{0x10000, 0x73}}, 0, ""},
        // The push steps stay in the walk's domain.
        {"domain 0 has an SMBus function of its own", 1, 0, true, 256, {{1, 3}}, 0, "", AddSmbusToDomain0},
        {"the same past 16 bits", 0x10000, 0x70, true, 256, {{0x10000, 0x73}}, 0, "", AddSmbusToDomain0},
        {"an I2C controller on domain 0's bus 3", 1, 0, true, 256, {{1, 3}}, 0, "", AddI2cControllerToDomain0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SysfsTree tree;
        if (c.secondChassis) BuildChassisTree(tree, 0, c.firstBus, 10);
        if (c.addToDomain0 != nullptr) c.addToDomain0(tree);
        BuildChassisTree(tree, c.domain, c.firstBus, 0, kOwnWidths);
        CutConfigSpaces(tree, c.configSize);
        SetEnv("KVPXI_PCI_SYSFS", tree.PciRoot().c_str());
        HoldConnections(c.held);
        ASSERT_EQ(kvpxibaf_Open(), 0);
        std::vector<uint32_t> buses, widths;
        EXPECT_EQ(WalkLinks(c.firstBus + 3, buses, widths), c.status);
        if (c.status == 0) {
            const std::vector<uint32_t> ownBuses = {c.firstBus + 4u, c.firstBus + 5u, c.firstBus + 6u, c.firstBus + 7u};
            EXPECT_EQ(buses, ownBuses);
            EXPECT_EQ(widths, (std::vector<uint32_t>{16, 16, 2, 2}));
        }
        uint32_t link = 0;
        EXPECT_NE(LastFailure(link).find(c.failure), std::string::npos) << LastFailure(link);
        EXPECT_EQ(link, c.status == 0 ? 0u : 1u);  // refused at link 1's first step
        EXPECT_EQ(kvpxibaf_Close(), 0);
    }
    HoldConnections({});
}

TEST(PxibafHardwareDomains, APushFirstPathTakesTheWalksOrTheConnectionsDomain) {
    SysfsTree tree;
    BuildChassisTree(tree, 0, 0, 10);
    BuildChassisTree(tree, 1, 0, 0, {16, 16, 16, 2, 2});
    SetEnv("KVPXI_PCI_SYSFS", tree.PciRoot().c_str());
    // push1c as a first step: the root port 00:1c.0, which both domains have.
    for (const auto& [held, status] :
         {std::pair{std::vector<kvhw_smbus_Connection>{{1, 3}}, int32_t{0}},
          std::pair{std::vector<kvhw_smbus_Connection>{}, int32_t{KVPXI_HW_ERROR_PCI_DOMAIN}}}) {
        HoldConnections(held);
        ASSERT_EQ(kvpxibaf_Open(), 0);
        uint32_t node = 0, value = 0;
        EXPECT_EQ(kvpxibaf_NodeOfFunction(&node, 0, 0x1c, 0), status);
        if (status == 0) {
            EXPECT_EQ(AttributeOf(node, 3), 1u);
            // The walk's domain holds for its later steps, whatever the connections say.
            HoldConnections({{0, 3}});
            ASSERT_EQ(kvpxibaf_NodeOfFunction(&node, 2, 1, 0), 0);
            EXPECT_EQ(AttributeOf(node, 8), 16u);  // domain 1's 02:01.0, not domain 0's 8
            // The width ended that walk: the next, another module's, follows the newest
            // connection; so does one after a failed call.
            ASSERT_EQ(kvpxibaf_NodeOfFunction(&node, 2, 1, 0), 0);
            EXPECT_EQ(AttributeOf(node, 8), 8u);
            HoldConnections({{1, 3}});
            ASSERT_EQ(kvpxibaf_NodeOfFunction(&node, 2, 1, 0), 0);
            EXPECT_EQ(kvpxibaf_NodeOfFunction(&node, 9, 0, 0), KVPXI_HW_ERROR_PCI_NO_NODE);
            HoldConnections({{0, 3}});
            ASSERT_EQ(kvpxibaf_NodeOfFunction(&node, 2, 1, 0), 0);
            EXPECT_EQ(AttributeOf(node, 8), 8u);
            // A walk of domain 1 left unfinished at the close below.
            HoldConnections({{1, 3}});
            ASSERT_EQ(kvpxibaf_NodeOfFunction(&node, 2, 1, 0), 0);
        } else {
            uint32_t link = 0;
            EXPECT_NE(LastFailure(link).find("PCI function 00:1c.0 is in PCI domains 0000 and 0001"),
                      std::string::npos);
        }
        EXPECT_EQ(kvpxibaf_Close(), 0);
        // Opening again forgets the walk: the connection decides anew.
        HoldConnections({{0, 3}});
        ASSERT_EQ(kvpxibaf_Open(), 0);
        ASSERT_EQ(kvpxibaf_NodeOfFunction(&node, 2, 1, 0), 0);
        EXPECT_EQ(AttributeOf(node, 8), 8u);
        EXPECT_EQ(kvpxibaf_NodeAttribute(node, 5, &value), KVPXI_HW_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(kvpxibaf_Close(), 0);
    }
    HoldConnections({});
}

// One function's trouble stays with it: the tree opens and the chassis answers.
TEST(PxibafHardwareFaults, AFunctionsTroubleStaysWithThatFunction) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        std::function<void(SysfsTree&)> harm;
        const char* skipped;  // "": none
        uint32_t unreadableNode[3];  // bus, device, function whose attribute 3 fails; bus 0xFF: none
    } kCases[] = {
        {"a dangling entry (a function removed while the tree is read)",
         [](SysfsTree& t) { fs::remove_all(t.Root() / "sys/devices/pci0000:00/0000:00:1c.0/0000:01:00.0/0000:02:04.0"); },
         "0000:02:04.0: skipped: ", {0xFF, 0, 0}},
        {"a function without vendor, device, class or resource",
         [](SysfsTree& t) {
             PciFunctionSpec bare;
             bare.device = 5, bare.attributeFiles = false;
             t.AddPciFunction("", bare);
         },
         "", {0xFF, 0, 0}},
        {"an entry that names no PCI function",
         [](SysfsTree& t) { fs::create_directories(t.Root() / "sys/bus/pci/devices/stray"); }, "stray: skipped: not a PCI",
         {0xFF, 0, 0}},
        {"a 0-byte configuration space on the bridge above the controller",
         [](SysfsTree& t) {
             fs::resize_file(t.Root() / "sys/devices/pci0000:00/0000:00:1c.0/0000:01:00.0/0000:02:00.0/config", 0);
         },
         "", {2, 0, 0}},
        {"a 0-byte configuration space on a function of no link",
         [](SysfsTree& t) { fs::resize_file(t.Root() / "sys/devices/pci0000:00/0000:00:02.0/config", 0); }, "",
         {0, 2, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SysfsTree tree;
        BuildChassisTree(tree);
        c.harm(tree);
        SetEnv("KVPXI_PCI_SYSFS", tree.PciRoot().c_str());
        ASSERT_EQ(kvpxibaf_Open(), 0);
        std::vector<uint32_t> buses, widths;
        // Link 4 (02:04.0) is the one removed in the first case.
        const int32_t walked = WalkLinks(3, buses, widths);
        if (std::string(c.skipped).rfind("0000:02:04.0", 0) == 0) {
            EXPECT_EQ(walked, KVPXI_HW_ERROR_PCI_NO_NODE);
            EXPECT_EQ(widths.size(), 4u);
        } else {
            EXPECT_EQ(walked, 0);
            EXPECT_EQ(widths, (std::vector<uint32_t>{8, 4, 2, 1}));
        }
        if (*c.skipped != '\0') {
            EXPECT_NE(Skipped().find(c.skipped), std::string::npos) << Skipped();
        } else {
            EXPECT_EQ(Skipped(), "");
        }
        if (c.unreadableNode[0] != 0xFF) {
            uint32_t value = 0, link = 0;
            const uint32_t node = NodeOf(static_cast<uint8_t>(c.unreadableNode[0]),
                                         static_cast<uint8_t>(c.unreadableNode[1]),
                                         static_cast<uint8_t>(c.unreadableNode[2]));
            EXPECT_EQ(kvpxibaf_NodeAttribute(node, 3, &value), KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE);
            EXPECT_THAT(LastFailure(link), ::testing::MatchesRegex(".*: the bus behind it cannot be read from .*/config"));
        }
        EXPECT_EQ(kvpxibaf_Close(), 0);
    }
}

TEST(PxibafHardwareFaults, AnUnreadableWidthNamesItsLinkFunctionAndFile) {
    SysfsTree tree;
    BuildChassisTree(tree);
    CutConfigSpaces(tree, 64);
    std::filesystem::remove(tree.Root() / "sys/devices/pci0000:00/0000:00:1c.0/0000:01:00.0/0000:02:03.0/current_link_width");
    SetEnv("KVPXI_PCI_SYSFS", tree.PciRoot().c_str());
    ASSERT_EQ(kvpxibaf_Open(), 0);
    std::vector<uint32_t> buses, widths;
    EXPECT_EQ(WalkLinks(3, buses, widths), KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE);
    uint32_t link = 0;
    EXPECT_THAT(LastFailure(link), ::testing::MatchesRegex("PCI function 0000:02:03.0: its link width cannot be "
                                                           "read from .*/devices/0000:02:03.0/current_link_width"));
    EXPECT_EQ(link, 3u);
    EXPECT_EQ(kvpxibaf_Close(), 0);
    // Opening again starts without a failure.
    ASSERT_EQ(kvpxibaf_Open(), 0);
    EXPECT_EQ(LastFailure(link), "");
    EXPECT_EQ(link, 0u);
    EXPECT_EQ(kvpxibaf_Close(), 0);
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
        {64, true, "0\n", 0, 0},                      // a link that is down
        {256, true, "0\n", 0, 4},                     // the register still wins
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
