// Loading and unloading the library through the loader as a client does. The test copy
// of the library (LoadFaultSeam.cpp) fails the Nth allocation or the lock creation of
// the attach: a failed load never crashes; on Linux the library stays loaded without a
// cache and its exports answer so, on Windows the DLL refuses to load; either way the
// next load works. And a process may end with the library still loaded.
#include <gtest/gtest.h>

#include <cstdlib>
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

// A client that never unloads the library (script bindings, many test executives): the
// process ends with the library loaded and a module filled. On Windows the detach at
// process termination frees nothing; on Linux it runs after the static destructors and
// must meet no destroyed object (the sanitizer builds see a use after free, valgrind
// runs the same path in exit_without_unload).
// Discovers the fixture's module with the library loaded for good, fills its EEPROM
// image and ends the process: 0 when the discovery worked.
[[noreturn]] void DiscoverAndExitWithoutUnload() {
    auto* library = new kvtest::LibraryUnderTest();  // never unloaded
    uint32_t count = 0;
    char name[kNameRoom];
    char smbus[kNameRoom];
    uint8_t eeprom[256];
    const bool discovered = library->Loaded() &&
                            library->Api().GetCount("Vendor", "Model", &count) == 0 &&
                            count == 1 &&
                            library->Api().GetName("Vendor", "Model", 1, name, smbus) == 0;
    // Whether the link data of the module answer does not matter here.
    if (discovered) library->Api().GetChassisEEPROM(name, smbus, eeprom);
    std::exit(discovered ? 0 : 3);
}

TEST_F(LoadFailure, ProcessExitWithoutUnloadEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DiscoverAndExitWithoutUnload(), testing::ExitedWithCode(0), "");
}

}  // namespace
