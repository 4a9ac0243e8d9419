// The real libkvsmbus.so, its kernel calls unreplaced, over a fixture tree: what a user
// gets when a controller's device node is missing or is not an i2c-dev device.
#include <gtest/gtest.h>

#include <filesystem>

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
    // i2c-3 stays a plain file, which opens but answers no i2c-dev request.

    uint32_t count = 0;
    int32_t status = 0;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    ASSERT_EQ(count, 2u);
    uint32_t enabled = 7;
    EXPECT_EQ(kvsmbus_GetControllerAttribute(list[0], kSmbusAttributeEnabled, &enabled),
              KVPXI_HW_ERROR_NO_DEVICE_NODE);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(kvsmbus_GetControllerAttribute(list[1], kSmbusAttributeEnabled, &enabled),
              KVPXI_HW_ERROR_IO);
    EXPECT_EQ(kvsmbus_ReleaseControllerList(count, list), 0);

    uint64_t connection = 0;
    EXPECT_EQ(kvsmbus_OpenConnection("i2c-2 Chassis SMBus", &connection), KVPXI_HW_ERROR_NO_DEVICE_NODE);
}

}  // namespace
