// The link path walk and the two values kept per link, on a module over the simulated
// PCI hierarchy: which node each path reaches, what a bad path reports, what is stored.
#include <climits>

#include "unit/queries/ModuleFixture.h"

namespace queries_test {
namespace {

// Controller bus 5. Each function's node is its 1-based place in "pci". The functions
// a wrong step would reach carry values of their own, so a wrong walk cannot pass.
const char kChassis[] = R"({
  "controllers": [{"name": "SMBus 0", "enabled": true, "vendorId": "0x1AB4",
                   "productId": "0x0201", "bus": 5, "eeprom": {"links": 2}}],
  "pci": [
    {"bus": 0, "device": 28, "function": 0, "secondaryBus": 1,  "attribute8": 16},
    {"bus": 1, "device": 0,  "function": 0, "secondaryBus": 5,  "attribute8": 17},
    {"bus": 1, "device": 1,  "function": 0, "secondaryBus": 7,  "attribute8": 18},
    {"bus": 0, "device": 2,  "function": 0, "secondaryBus": 8,  "attribute8": 32},
    {"bus": 0, "device": 3,  "function": 4, "secondaryBus": 9,  "attribute8": 33},
    {"bus": 0, "device": 1,  "function": 2, "secondaryBus": 10, "attribute8": 34},
    {"bus": 0, "device": 1,  "function": 0, "secondaryBus": 11, "attribute8": 35},
    {"bus": 5, "device": 1,  "function": 0, "secondaryBus": 12, "attribute8": 36},
    {"bus": 0, "device": 31, "function": 7, "secondaryBus": 13, "attribute8": 37},
    {"bus": 0, "device": 0,  "function": 0, "secondaryBus": 14, "attribute8": 38}
  ]
})";

const char kModuleFile[] = ".\\source\\tPXIeSystemModule";
const char kBridgeFile[] = "kvpxibaf_orra";
constexpr int32_t kAnyBridgeError = INT32_MIN;  // some negative code of the simulator
constexpr int32_t kUntouched = 77;              // what a link holds before the refresh

std::string DescriptionWithLinks(const std::string& link1, const std::string& link2) {
    return "[ModuleParams]\nModuleStyle = Embedded\nMaximumLinkWidths = 4,4,8,8,8,8\n"
           "[2LinkBusNumbers]\nLink1 = " + link1 + "\nLink2 = " + link2 + "\n";
}

struct WalkCase {
    const char* path;
    int32_t code;
    const char* file;  // where the code was recorded; null for success
    int32_t attribute3;
    int32_t attribute8;
};

const WalkCase kWalks[] = {
    // Node of bus 5, its parent, then device 1 function 0 on the bus behind the parent.
    {"smbus,pop,push8", 0, nullptr, 7, 18},
    {"smbus,push8", 0, nullptr, 12, 36},
    {"smbus", 0, nullptr, 5, 17},
    {"smbus,pop", 0, nullptr, 1, 16},
    // A first push addresses bus 0; the number is hexadecimal: 0x10 is device 2, 0x1c
    // device 3 function 4.
    {"push10", 0, nullptr, 8, 32},
    {"push1c", 0, nullptr, 9, 33},
    {"push1C", 0, nullptr, 9, 33},
    // The last device and function; past them the number wraps: 0x100 is device 0.
    {"pushff", 0, nullptr, 13, 37},
    {"push100", 0, nullptr, 14, 38},
    // An empty path still asks node 0, which the bridge does not know.
    {"\"\"", kAnyBridgeError, kBridgeFile, -1, -1},
    // Steps are taken as written, case and blanks included; nothing is stored.
    {"smbus, pop", kStatusDescriptionValue, kModuleFile, kUntouched, kUntouched},
    {"smbus,,pop", kStatusDescriptionValue, kModuleFile, kUntouched, kUntouched},
    {"smbus,", kStatusDescriptionValue, kModuleFile, kUntouched, kUntouched},
    {"Smbus", kStatusDescriptionValue, kModuleFile, kUntouched, kUntouched},
    {"push", kStatusDescriptionValue, kModuleFile, kUntouched, kUntouched},
    {"pushzz", kStatusDescriptionValue, kModuleFile, kUntouched, kUntouched},
    {"push100000000", kStatusDescriptionValue, kModuleFile, kUntouched, kUntouched},
    // The parent of no node: the bridge's own error.
    {"pop,push8", kAnyBridgeError, kBridgeFile, kUntouched, kUntouched},
};

class LinkData : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        UseChassis(kChassis);
    }
    tStatus RefreshWithLinks(const std::string& link1, const std::string& link2) {
        UseDescription(DescriptionWithLinks(link1, link2));
        tPXIeSystemModule& module = BuildModule();
        for (int32_t i = 0; i < kMaxLinks; ++i) {
            module.linkAttribute3[i] = kUntouched;
            module.linkAttribute8[i] = kUntouched;
        }
        tStatus status;
        module.Refresh(status);
        return status;
    }
};

TEST_F(LinkData, EachPathReachesItsNode) {
    for (const WalkCase& walk : kWalks) {
        SCOPED_TRACE(walk.path);
        const tStatus status = RefreshWithLinks(walk.path, "push10");
        if (walk.code == kAnyBridgeError) {
            EXPECT_LT(status.code, 0);
        } else {
            EXPECT_EQ(status.code, walk.code);
        }
        if (walk.file != nullptr) EXPECT_STREQ(status.file, walk.file);
        EXPECT_EQ(module_->linkAttribute3[0], walk.attribute3);
        EXPECT_EQ(module_->linkAttribute8[0], walk.attribute8);
        EXPECT_EQ(module_->eepromLoaded, walk.code == 0);
        kvsim_pxibaf_Reset();
        UseChassis(kChassis);
    }
}

TEST_F(LinkData, AFailedWalkLeavesTheLaterLinksUnreadAndStillClosesTheBridge) {
    const tStatus status = RefreshWithLinks("push10", "pop");
    EXPECT_LT(status.code, 0);
    EXPECT_EQ(module_->linkAttribute3[0], 8);
    EXPECT_EQ(module_->linkAttribute8[0], 32);
    EXPECT_EQ(module_->linkAttribute3[1], kUntouched);
    EXPECT_EQ(kvsim_pxibaf_CallCount(1024), 1u);
    EXPECT_EQ(module_->maximumLinkWidths[0], -1) << "widths are read only after every link";
}

TEST_F(LinkData, TheWalkedLinksAndTheWidthsFillTheModule) {
    const tStatus status = RefreshWithLinks("smbus,pop,push8", "push1c");
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(module_->linkCount, 2);
    const int32_t expected3[] = {7, 9, kUntouched, kUntouched};
    const int32_t expected8[] = {18, 33, kUntouched, kUntouched};
    const int32_t widths[] = {4, 4, 8, 8, 8, 8};
    for (int32_t i = 0; i < kMaxLinks; ++i) {
        EXPECT_EQ(module_->linkAttribute3[i], expected3[i]) << "link " << i + 1;
        EXPECT_EQ(module_->linkAttribute8[i], expected8[i]) << "link " << i + 1;
    }
    for (int32_t i = 0; i < kMaximumLinkWidthCount; ++i) {
        EXPECT_EQ(module_->maximumLinkWidths[i], widths[i]);
    }
}

// A value whose call failed, or was never made, is kept as -1.
TEST_F(LinkData, AFailedAttributeReadKeepsMinusOne) {
    struct FaultCase {
        const char* fault;
        int32_t attribute3;
        int32_t attribute8;
        uint32_t attributeCalls;  // 1022 for link 1's node
    };
    const FaultCase cases[] = {
        {"1022:3", -1, -1, 1},
        {"1022:8", 5, -1, 2},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        std::string chassis = kChassis;
        chassis.insert(chassis.rfind('}'), std::string(R"(, "faults": {")") + c.fault +
                                               R"(": -300123})");
        kvsim_pxibaf_Reset();
        UseChassis(chassis);
        const tStatus status = RefreshWithLinks("smbus", "push10");
        EXPECT_EQ(status.code, -300123);
        EXPECT_STREQ(status.file, kBridgeFile);
        EXPECT_EQ(module_->linkAttribute3[0], c.attribute3);
        EXPECT_EQ(module_->linkAttribute8[0], c.attribute8);
        EXPECT_EQ(kvsim_pxibaf_CallCount(1022), c.attributeCalls);
        EXPECT_EQ(module_->linkAttribute3[1], kUntouched) << "link 2 is not read";
    }
}

}  // namespace
}  // namespace queries_test
