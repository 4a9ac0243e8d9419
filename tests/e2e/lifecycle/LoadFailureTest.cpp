// Loading the library when its attach fails, through the loader as a client loads it:
// the test copy of the library (LoadFaultSeam.cpp) fails the Nth allocation or the lock
// creation of the attach. A failed load never crashes; on Linux the library stays loaded
// without a cache and its exports answer so, on Windows the DLL refuses to load; either
// way the next load works.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KVPXIeSMu.h"
#include "support/LibraryUnderTest.h"
#include "support/Registry.h"
#include "support/SystemModuleFixtures.h"
#include "support/TestSupport.h"

namespace {

constexpr const char* kFailAllocationAt = "KVTEST_FAIL_ALLOCATION_AT";
constexpr const char* kFailLockCreation = "KVTEST_FAIL_LOCK_CREATION";
constexpr size_t kNameRoom = 256;

#if defined(_WIN32)
// DllMain's refusal makes LoadLibrary fail.
constexpr bool kFailedAttachKeepsLibraryLoaded = false;
#else
// A shared object cannot refuse to load.
constexpr bool kFailedAttachKeepsLibraryLoaded = true;
#endif

std::unique_ptr<kvtest::LibraryUnderTest> LoadTestCopy() {
    return std::make_unique<kvtest::LibraryUnderTest>(
        kvtest::Binding::ByName,
        kvtest::ProgramFolder() + kvtest::LibraryFileName("KVPXIeSMu_loadfaults"));
}

class LoadFailure : public testing::Test {
protected:
    void SetUp() override {
        // One description and one matching controller, so a working load finds a module.
        base_.Write("PXIe System Modules/d.ini", kvtest::DescriptionText(kvtest::DescriptionFile{}));
        kvtest::RegisterDescriptionBase(base_.Path());
        const auto chassis = base_.Write("chassis.json", kvtest::ChassisJson({kvtest::ChassisController{}}));
        kvtest::SetEnv("KVSIM_CHASSIS", kvtest::LibraryPath(chassis).c_str());
    }
    void TearDown() override {
        for (const char* name : {kFailAllocationAt, kFailLockCreation, "KVSIM_CHASSIS"}) {
            kvtest::SetEnv(name, nullptr);
        }
    }

    // Loads the test copy with `variable` = `value`; true when the attach failed. A
    // library that stays loaded must then answer every export as without a cache.
    bool AttachFailsWith(const char* variable, const std::string& value) {
        kvtest::SetEnv(variable, value.c_str());
        auto library = LoadTestCopy();
        kvtest::SetEnv(variable, nullptr);
        if (!library->Loaded()) {
            EXPECT_FALSE(kFailedAttachKeepsLibraryLoaded) << library->Error();
            return true;
        }
        const kvtest::Exports& api = library->Api();
        if (api.UpdateCache() != KVPXI_ERROR_NO_CACHE) return false;
        EXPECT_TRUE(kFailedAttachKeepsLibraryLoaded);
        uint32_t count = 7;
        EXPECT_EQ(api.GetCount("Vendor", "Model", &count), 0);
        EXPECT_EQ(count, 0u);
        count = 7;
        EXPECT_EQ(api.GetCountNoCache("Vendor", "Model", &count), KVPXI_ERROR_RESULT_ABSENT);
        EXPECT_EQ(count, 0u);
        char name[kNameRoom] = "untouched", smbus[kNameRoom] = "untouched";
        EXPECT_EQ(api.GetName("Vendor", "Model", 1, name, smbus), KVPXI_ERROR_INVALID_ARGUMENT);
        EXPECT_STREQ(name, "untouched");
        return true;
    }

    // A clean load afterwards discovers the module.
    static void ExpectWorkingLoad() {
        auto library = LoadTestCopy();
        ASSERT_TRUE(library->Loaded()) << library->Error();
        uint32_t count = 0;
        EXPECT_EQ(library->Api().GetCount("Vendor", "Model", &count), 0);
        EXPECT_EQ(count, 1u);
    }

    kvtest::TempDir base_;
};

TEST_F(LoadFailure, LockThatCannotBeCreated) {
    EXPECT_TRUE(AttachFailsWith(kFailLockCreation, "1"));
    ExpectWorkingLoad();
}

TEST_F(LoadFailure, EveryAllocationOfTheAttach) {
    // Each load starts afresh (the previous one was unloaded), so the sweep ends at the
    // first allocation number the attach does not reach.
    uint64_t n = 1;
    for (; AttachFailsWith(kFailAllocationAt, std::to_string(n)); ++n) {
        ASSERT_LT(n, 100u) << "the sweep does not end: is the library unloaded?";
    }
    EXPECT_GT(n, 1u) << "no allocation of the attach was failed";
    ExpectWorkingLoad();
}

}  // namespace
