// Load and unload of the library as the loader drives them: both process-wide objects
// come and go together, a failed attach leaves nothing behind, and the exports then
// answer as without a cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KVPXIeSMu.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "quarks/memory/memory.h"
#include "quarks/synchronization/tMutex.h"
#include "source/LibraryLifecycle.h"
#include "source/tPXIeSystemModuleCache.h"
#include "support/Registry.h"
#include "support/SystemModuleFixtures.h"
#include "support/TestSupport.h"

namespace {

using namespace nKvPxieSM_4_0_1;

class Lifecycle : public testing::Test {
protected:
    ~Lifecycle() override {
        KvFailMutexCreation(false);
        KvFailAllocationAt(0);
        KvLibraryDetach();
        kvtest::SetEnv("KVSIM_CHASSIS", nullptr);
    }

    // A base folder with one description of (vendor, model) and a chassis of two
    // controllers that match it.
    void Prepare(const kvtest::TempDir& base, const char* vendor, const char* model) {
        kvtest::DescriptionFile description;
        description.vendor = vendor;
        description.model = model;
        base.Write("PXIe System Modules/d.ini", kvtest::DescriptionText(description));
        kvtest::RegisterDescriptionBase(base.Path());
        kvtest::ChassisController second;
        second.name = std::string("SMBus 1");
        const auto chassis =
            base.Write("chassis.json", kvtest::ChassisJson({kvtest::ChassisController{}, second}));
        kvtest::SetEnv("KVSIM_CHASSIS", kvtest::LibraryPath(chassis).c_str());
    }
};

TEST_F(Lifecycle, AttachCreatesBothObjectsAndDetachEmptiesThem) {
    ASSERT_TRUE(KvLibraryAttach());
    EXPECT_NE(gSystemModuleCache, nullptr);
    EXPECT_NE(gDeviceDbManager, nullptr);
    KvLibraryDetach();
    EXPECT_EQ(gSystemModuleCache, nullptr);
    EXPECT_EQ(gDeviceDbManager, nullptr);
    KvLibraryDetach();  // a second detach finds nothing to destroy
}

TEST_F(Lifecycle, LockThatCannotBeCreatedRefusesTheLoadAndExportsAnswerWithoutCache) {
    KvFailMutexCreation(true);
    EXPECT_FALSE(KvLibraryAttach());
    KvFailMutexCreation(false);
    EXPECT_EQ(gSystemModuleCache, nullptr);
    EXPECT_EQ(gDeviceDbManager, nullptr);

    uint32_t count = 7;
    EXPECT_EQ(PXISA_SystemModule_GetCount("V", "M", &count), 0);
    EXPECT_EQ(count, 0u);
    count = 7;
    EXPECT_EQ(KVPXI_SystemModule_GetCount_NoCache("V", "M", &count), KVPXI_ERROR_RESULT_ABSENT);
    EXPECT_EQ(count, 0u);
    char name[64] = "untouched", smbus[64] = "untouched";
    EXPECT_EQ(PXISA_SystemModule_GetName("V", "M", 1, name, smbus), KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_STREQ(name, "untouched");
    EXPECT_STREQ(smbus, "untouched");
    EXPECT_EQ(KVPXI_SystemModule_UpdateCache(), KVPXI_ERROR_NO_CACHE);

    KvLibraryDetach();  // after a failed attach there is nothing to destroy
    EXPECT_EQ(gSystemModuleCache, nullptr);
}

TEST_F(Lifecycle, AllocationFailureDuringAttachLeavesNothingBehind) {
    for (uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 1000u) << "the sweep does not end";
        KvFailAllocationAt(n);
        const bool attached = KvLibraryAttach();
        const bool failureInjected = KvAllocationsSinceArm() >= n;
        KvFailAllocationAt(0);
        SCOPED_TRACE("allocation " + std::to_string(n));
        if (!failureInjected) {
            EXPECT_TRUE(attached);
            break;
        }
        EXPECT_FALSE(attached);
        EXPECT_EQ(gSystemModuleCache, nullptr);
        EXPECT_EQ(gDeviceDbManager, nullptr);
    }
}

TEST_F(Lifecycle, DetachFreesHeldModulesAndTheNextAttachStartsAfresh) {
    kvtest::TempDir first;
    Prepare(first, "V", "M");
    ASSERT_TRUE(KvLibraryAttach());
    uint32_t count = 0;
    ASSERT_EQ(PXISA_SystemModule_GetCount("V", "M", &count), 0);
    ASSERT_EQ(count, 2u);
    KvLibraryDetach();  // with two modules held: the leak checker sees them freed

    // The base folder read by the first load is forgotten: the registry now names another.
    kvtest::TempDir second;
    Prepare(second, "W", "N");
    ASSERT_TRUE(KvLibraryAttach());
    EXPECT_EQ(KVPXI_SystemModule_GetCount_NoCache("V", "M", &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(PXISA_SystemModule_GetCount("W", "N", &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(PXISA_SystemModule_GetCount("V", "M", &count), KVPXI_ERROR_NO_DESCRIPTION);
}

}  // namespace
