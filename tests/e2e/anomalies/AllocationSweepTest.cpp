// Allocation failure, one allocation at a time: a scenario calling every export runs
// with allocation 1, 2, 3, ... failing until it runs clean. Each run must surface the
// failure as -52000 (or as a controller or file skipped where that is the rule), never
// crash, and leave nothing behind (LeakSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "KVPXIeSMu.h"
#include "StaticDetach.h"
#include "SweepFixture.h"
#include "quarks/memory/memory.h"
#include "source/LibraryLifecycle.h"

namespace {

using nKvPxieSM_4_0_1::KvAllocationsSinceArm;
using nKvPxieSM_4_0_1::KvFailAllocationAt;

struct Step {
    const char* name;
    std::function<int32_t()> call;
    int32_t clean;
    // Codes besides -52000 that may stand for an allocation failure in this step: a
    // controller skipped (1: no module), a folder whose time could not be read (its
    // warning; the descriptions are served from memory).
    std::vector<int32_t> alsoAllowed;
};

std::vector<Step> Scenario() {
    using namespace sweep;
    const uint32_t first[3] = {1, 0, 0}, second[3] = {1, 1, 0};
    return {
        {"GetCount embedded",
         [] {
             uint32_t count = 0;
             const int32_t code = PXISA_SystemModule_GetCount(kVendor, kEmbeddedModel, &count);
             return code == 0 && count != 1 ? 1 : code;  // 1: found no module
         },
         0,
         {1, KVPXI_ERROR_NO_DESCRIPTION, KVPXI_WARNING_NO_FILE_MATCHED}},
        {"GetName",
         [] {
             char name[128], smbus[128];
             return PXISA_SystemModule_GetName(kVendor, kEmbeddedModel, 1, name, smbus);
         },
         0, {}},
        {"GetInformation",
         [] {
             uint32_t value = 0;
             return PXISA_SystemModule_GetInformation(kEmbeddedModule, "SMBus 0", 101, &value);
         },
         0, {}},
        {"GetChassisEEPROM",
         [] {
             uint8_t image[256];
             return PXISA_SystemModule_GetChassisEEPROM(kEmbeddedModule, "SMBus 0", image);
         },
         0, {}},
        {"KVPXI GetInformation",
         [] {
             uint32_t value = 0;
             return KVPXI_SystemModule_GetInformation(kEmbeddedModule, "SMBus 0", 0, &value);
         },
         0, {}},
        {"GetEmbeddedP2PSupport",
         [first, second] {
             uint32_t supported = 0;
             return KVPXI_SystemModule_GetEmbeddedP2PSupport(kEmbeddedModule, "SMBus 0", first,
                                                            second, &supported);
         },
         0, {}},
        {"GetCount_NoCache",
         [] {
             uint32_t count = 0;
             return KVPXI_SystemModule_GetCount_NoCache(kVendor, kEmbeddedModel, &count);
         },
         0, {}},
        {"UpdateCache", [] { return KVPXI_SystemModule_UpdateCache(); }, 0,
         {KVPXI_WARNING_NO_FILE_MATCHED}},
        {"GetCount remote",
         [] {
             uint32_t count = 0;
             const int32_t code = PXISA_SystemModule_GetCount(kVendor, kRemoteModel, &count);
             return code == 0 && count != 1 ? 1 : code;
         },
         0,
         {1, KVPXI_WARNING_NO_FILE_MATCHED}},
        {"remote information",
         [] {
             uint32_t value = 0;
             return PXISA_SystemModule_GetInformation(kRemoteModule, "SMBus 1", 100, &value);
         },
         0, {}},
        {"SMBusOperation",
         [] {
             uint32_t readLength = 0;
             uint8_t data[2];
             return PXISA_SystemModule_SMBusOperation("m", "SMBus 0", PXISA_SMBUS_READ_BYTE, 0xA1,
                                                      0x10, 0, 0, nullptr, &readLength, data);
         },
         0, {}},
    };
}

bool Allowed(const Step& step, int32_t code) {
    // A document the INI class cannot create is its own out-of-memory code.
    if (code == KVPXI_ERROR_OUT_OF_MEMORY || code == KVPXI_ERROR_INI_DOCUMENT) return true;
    for (int32_t other : step.alsoAllowed) {
        if (code == other) return true;
    }
    return false;
}

TEST(AllocationSweep, EveryAllocationOfEveryExportFailsOnce) {
    sweep::Installation installation;
    const std::vector<Step> steps = Scenario();
    uint64_t failed = 0;
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        KvFailAllocationAt(n);
        std::string deviation;
        if (nKvPxieSM_4_0_1::KvLibraryAttach()) {
            for (const Step& step : steps) {
                const int32_t code = step.call();
                if (code == step.clean) continue;
                if (!Allowed(step, code)) {
                    ADD_FAILURE() << step.name << " returned " << code;
                }
                deviation = step.name;
                break;
            }
        } else {
            deviation = "attach";
        }
        const bool reached = KvAllocationsSinceArm() >= n;
        KvFailAllocationAt(0);
        sweep::DetachLeavingNothingOpen();
        if (!reached) {
            EXPECT_EQ(deviation, "") << "the scenario must run clean once no allocation fails";
            break;
        }
        ++failed;
        if (HasFailure()) break;
    }
    std::printf("allocation sweep: %llu allocations failed one at a time\n",
                static_cast<unsigned long long>(failed));
    EXPECT_GT(failed, 10u);
}

}  // namespace
