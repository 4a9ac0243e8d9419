// A system module built directly over the simulated chassis and a description text, for
// tests of its queries below the exports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridgeaccess/kvsmbus.h"
#include "pxiHardwareDatabase/iPxiDeviceIni.h"
#include "quarks/memory/memory.h"
#include "simulators/kvsim_control.h"
#include "source/tPXIeSystemModule.h"
#include "support/TestSupport.h"

namespace queries_test {

using namespace nKvPxieSM_4_0_1;

// A description loaded from a fixture file, without checks of its own.
class FixtureDescription : public iPxiDeviceIni {
public:
    void GetVendor(tString&, tStatus&) override {}
    void GetModel(tString&, tStatus&) override {}
    void Parse(tStatus&) override {}
};

class ModuleFixture : public testing::Test {
protected:
    void SetUp() override {
        kvsim_smbus_Reset();
        kvsim_pxibaf_Reset();
    }
    void TearDown() override {
        KvFailAllocationAt(0);
        module_.reset();
        EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u) << "an SMBus connection was left open";
        EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u) << "a bridge session was left open";
        kvsim_smbus_Reset();
        kvsim_pxibaf_Reset();
    }

    // Both simulators take the same chassis.
    void UseChassis(const std::string& json) {
        ASSERT_EQ(kvsim_smbus_LoadChassisText(json.c_str()), 0);
        ASSERT_EQ(kvsim_pxibaf_LoadChassisText(json.c_str()), 0);
    }

    // (Re)loads the description the module reads; a module already built sees the change.
    void UseDescription(const std::string& text) {
        const auto path = dir_.Write("module.ini", text);
        tStatus status;
        description_.Load(path.string().c_str(), 0, status);
        ASSERT_EQ(status.code, 0) << "fixture description does not load";
    }

    // A module for the chassis's first controller, as the cache would build it.
    tPXIeSystemModule& BuildModule() {
        uint32_t count = 0;
        int32_t listStatus = 0;
        uint64_t* controllers = kvsmbus_ListControllers(&count, &listStatus);
        EXPECT_GE(count, 1u);
        tStatus status;
        module_.reset(new tPXIeSystemModule("Vendor", "Model", count > 0 ? controllers[0] : 0,
                                            &description_, status));
        kvsmbus_ReleaseControllerList(count, controllers);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(module_->status.code, 0) << "module construction failed";
        return *module_;
    }

    kvtest::TempDir dir_;
    FixtureDescription description_;
    std::unique_ptr<tPXIeSystemModule> module_;
};

}  // namespace queries_test
