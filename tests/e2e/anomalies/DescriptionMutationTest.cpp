// Description files cut at every byte and with random bytes changed: each loads or is
// skipped, and every export on it answers with a status code, never a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "KVPXIeSMu.h"
#include "SweepFixture.h"
#include "simulators/kvsim_control.h"
#include "source/LibraryLifecycle.h"

namespace {

// A fresh library over the current files, every export asked once about the module.
void AskEverything() {
    ASSERT_TRUE(nKvPxieSM_4_0_1::KvLibraryAttach());
    uint32_t count = 0, value = 0;
    const int32_t code = PXISA_SystemModule_GetCount(sweep::kVendor, sweep::kEmbeddedModel, &count);
    EXPECT_TRUE(code <= 0 || code == KVPXI_WARNING_NO_FILE_MATCHED) << code;
    if (count == 1) {
        for (uint32_t id : {0u, 5u, 100u, 101u, 108u}) {
            PXISA_SystemModule_GetInformation(sweep::kEmbeddedModule, "SMBus 0", id, &value);
        }
        KVPXI_SystemModule_GetInformation(sweep::kEmbeddedModule, "SMBus 0", 0, &value);
        uint8_t image[256];
        PXISA_SystemModule_GetChassisEEPROM(sweep::kEmbeddedModule, "SMBus 0", image);
        const uint32_t first[3] = {1, 0, 0}, second[3] = {1, 1, 0};
        KVPXI_SystemModule_GetEmbeddedP2PSupport(sweep::kEmbeddedModule, "SMBus 0", first, second,
                                                 &value);
    }
    KVPXI_SystemModule_UpdateCache();
    nKvPxieSM_4_0_1::KvLibraryDetach();
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
    EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u);
}

TEST(DescriptionMutation, TruncatedAtEveryByte) {
    sweep::Installation installation;
    const std::string text = sweep::kEmbeddedDescription;
    for (size_t length = 0; length <= text.size(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        installation.WriteEmbeddedDescription(text.substr(0, length));
        AskEverything();
        if (HasFailure()) break;
    }
    std::printf("description mutation: %zu truncations\n", text.size() + 1);
}

TEST(DescriptionMutation, RandomBytesChanged) {
    sweep::Installation installation;
    const std::string text = sweep::kEmbeddedDescription;
    std::mt19937 random(20261222);
    constexpr int kMutations = 400;
    for (int i = 0; i < kMutations; ++i) {
        std::string mutated = text;
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int c = 0; c < changes; ++c) {
            mutated[random() % mutated.size()] = static_cast<char>(random() % 256);
        }
        SCOPED_TRACE("mutation " + std::to_string(i));
        installation.WriteEmbeddedDescription(mutated);
        AskEverything();
        if (HasFailure()) break;
    }
    std::printf("description mutation: %d files with random bytes\n", kMutations);
}

}  // namespace
