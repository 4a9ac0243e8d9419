// The real libkvsmbus.so, its kernel calls unreplaced, over a fixture tree: what a user
// gets when a controller's device node is missing or is not an i2c-dev device.
#include <gtest/gtest.h>

#include <filesystem>

#include "EnabledFlags.h"
#include "KVPXIeSMu.h"
#include "SysfsTree.h"
#include "bridgeaccess/kvsmbus.h"

namespace {
using namespace kvtest;

TEST(SmbusDeviceNode, MissingOrForeignDeviceNodesDisableTheControllerWithTheReason) {
    SysfsTree tree;
    BuildChassisTree(tree);
    SetEnv("KVPXI_I2C_SYSFS", tree.I2cRoot().c_str());
    SetEnv("KVPXI_I2C_DEV", tree.DevRoot().c_str());
    std::filesystem::remove(tree.Root() / "dev/i2c-2");  // i2c-dev not loaded
    // i2c-3 stays a plain file, which opens but answers no i2c-dev request (ENOTTY).

    const std::vector<EnabledFlag> flags = EnabledFlags();
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0].status, KVPXI_HW_ERROR_NO_DEVICE_NODE);
    EXPECT_EQ(flags[0].value, 0u);
    EXPECT_EQ(flags[1].status, KVPXI_HW_ERROR_NOT_I2C_NODE);
    EXPECT_EQ(flags[1].value, 0u);

    uint64_t connection = 0;
    EXPECT_EQ(kvsmbus_OpenConnection("0000:03:00.0 Chassis SMBus", &connection), KVPXI_HW_ERROR_NO_DEVICE_NODE);
}

}  // namespace
