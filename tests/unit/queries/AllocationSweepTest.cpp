// Each allocation that a module query makes is refused in turn, through the exports
// themselves: the export reports -52000, writes what it writes on failure, leaks nothing,
// leaves no connection open, and the next query on the same module answers.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "KVPXIeSMu.h"
#include "quarks/memory/memory.h"
#include "simulators/kvsim_control.h"
#include "source/LibraryLifecycle.h"
#include "support/Registry.h"
#include "support/TestSupport.h"

using namespace nKvPxieSM_4_0_1;

namespace {

const char kChassis[] = R"({
  "controllers": [{"name": "SMBus 0", "enabled": true, "vendorId": "0x1AB4",
                   "productId": "0x0201", "bus": 5, "eeprom": {"links": 4}}],
  "pci": [{"bus": 0, "device": 28, "function": 0, "secondaryBus": 1, "attribute8": 16},
          {"bus": 1, "device": 0, "function": 0, "secondaryBus": 5, "attribute8": 17},
          {"bus": 1, "device": 1, "function": 0, "secondaryBus": 7, "attribute8": 18},
          {"bus": 0, "device": 2, "function": 0, "secondaryBus": 8, "attribute8": 32}]
})";

// The widths and the third path are longer than a short string holds in place, so that
// reading them allocates.
const char kDescription[] = R"([ModuleId]
Vendor = Sweep
Model = E4
SMBUSVIDPID = 1AB40201

[ModuleParams]
ModuleStyle = Embedded
MaximumLinkWidths = 16,16,16,16,16,16

[4LinkBusNumbers]
Link1 = smbus,pop,push8
Link2 = push10
Link3 = smbus,pop,push8,pop,push8
Link4 = smbus,pop

[4LinkP2PConnectivity]
Ports = 0100,0108,0200
0100 = 0108,0200
0108 = 0200
0200 = 0100
)";

const char kModule[] = "Sweep E4 (SMBus 0)";
const char kSmbus[] = "SMBus 0";

struct SweepCase {
    const char* name;
    std::function<int32_t()> query;
    std::function<void(bool failed)> checkOutputs;
};

class QueryAllocationSweep : public testing::Test {
protected:
    // The library reads the registry once per process.
    static void SetUpTestSuite() {
        static kvtest::TempDir folder;
        folder.Write("PXIe System Modules/sweep.ini", kDescription);
        kvtest::RegisterDescriptionBase(folder.Path());
    }
    void SetUp() override {
        kvsim_smbus_Reset();
        kvsim_pxibaf_Reset();
        ASSERT_EQ(kvsim_smbus_LoadChassisText(kChassis), 0);
        ASSERT_EQ(kvsim_pxibaf_LoadChassisText(kChassis), 0);
        ASSERT_TRUE(KvLibraryAttach());
    }
    void TearDown() override {
        KvFailAllocationAt(0);
        KvLibraryDetach();
        kvsim_smbus_Reset();
        kvsim_pxibaf_Reset();
    }
    // A new module object, whose EEPROM and table are not loaded yet.
    void Rediscover() {
        uint32_t count = 0;
        ASSERT_EQ(PXISA_SystemModule_GetCount("Sweep", "E4", &count), 0);
        ASSERT_EQ(count, 1u);
    }

    void Sweep(const SweepCase& c) {
        SCOPED_TRACE(c.name);
        for (uint64_t n = 1;; ++n) {
            Rediscover();
            KvFailAllocationAt(n);
            const int32_t code = c.query();
            const uint64_t made = KvAllocationsSinceArm();
            KvFailAllocationAt(0);
            if (n > made) {  // the query made fewer allocations: nothing was refused
                EXPECT_EQ(code, 0);
                c.checkOutputs(false);
                break;
            }
            EXPECT_EQ(code, kStatusOutOfMemory) << "allocation " << n << " of " << made;
            c.checkOutputs(true);
            EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
            EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u);
            EXPECT_EQ(c.query(), 0) << "retried after allocation " << n;
            c.checkOutputs(false);
            if (testing::Test::HasFailure()) break;
        }
    }
};

TEST_F(QueryAllocationSweep, EveryExportOfAModuleQuery) {
    uint32_t value = 0;
    std::vector<uint8_t> image(256);
    const uint32_t first[3] = {1, 1, 0}, second[3] = {2, 0, 0};
    const SweepCase cases[] = {
        {"standard information",
         [&] {
             value = 12345;
             return PXISA_SystemModule_GetInformation(kModule, kSmbus, 101, &value);
         },
         [&](bool failed) { EXPECT_EQ(value, failed ? 0xFFFFFFFFu : 7u); }},
        {"chassis EEPROM",
         [&] {
             image.assign(256, 0);
             return PXISA_SystemModule_GetChassisEEPROM(kModule, kSmbus, image.data());
         },
         [&](bool failed) {
             if (!failed) EXPECT_EQ(image[124], 1) << "the image of a four-link chassis";
         }},
        {"peer-to-peer",
         [&] {
             value = 12345;
             return KVPXI_SystemModule_GetEmbeddedP2PSupport(kModule, kSmbus, first, second,
                                                             &value);
         },
         [&](bool failed) { EXPECT_EQ(value, failed ? 12345u : 1u); }},
    };
    for (const SweepCase& c : cases) Sweep(c);
}

}  // namespace
