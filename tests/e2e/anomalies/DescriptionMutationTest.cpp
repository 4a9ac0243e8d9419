// Description files cut at every byte and with random bytes changed: each loads or is
// skipped, and every export on it keeps its contract: a listed status code, the outputs
// written as documented, answers within their ranges, and the other description found.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "KVPXIeSMu.h"
#include "SweepFixture.h"
#include "simulators/kvsim_control.h"
#include "source/LibraryLifecycle.h"

namespace {

constexpr uint32_t kNoValue = 0xFFFFFFFFu;

// A code of the library's table or of the simulators' (a walk may reach a missing node).
bool IsListedCode(int32_t code) {
#define LISTED_CASE(name, value, text) case (value):
    switch (code) {
        KVPXI_STATUS_CODES(LISTED_CASE)
        KVSIM_STATUS_CODES(LISTED_CASE)
        return true;
    }
#undef LISTED_CASE
    return false;
}

// The embedded module's answers, each against what its export promises.
void CheckModuleAnswers(const std::string& module) {
    const char* name = module.c_str();
    for (uint32_t id : {0u, 5u, 100u, 101u, 108u}) {
        uint32_t value = 7;
        const int32_t code = PXISA_SystemModule_GetInformation(name, "SMBus 0", id, &value);
        EXPECT_TRUE(IsListedCode(code)) << id << ": " << code;
        if (code < 0) EXPECT_EQ(value, kNoValue) << id << ": " << code;
        if (code >= 0 && id == PXISA_ATTR_LINK_COUNT) EXPECT_TRUE(value == 2 || value == 4) << value;
    }
    uint32_t style = 7;
    const int32_t styleCode = KVPXI_SystemModule_GetInformation(name, "SMBus 0", 0, &style);
    EXPECT_TRUE(IsListedCode(styleCode)) << styleCode;
    EXPECT_TRUE(styleCode < 0 ? style == kNoValue : style <= 2) << styleCode << " " << style;

    uint8_t image[256];
    const int32_t eepromCode = PXISA_SystemModule_GetChassisEEPROM(name, "SMBus 0", image);
    EXPECT_TRUE(IsListedCode(eepromCode)) << eepromCode;
    if (eepromCode >= 0) EXPECT_EQ(image[0], 0x5A) << "the chassis's own image";

    const uint32_t first[3] = {1, 0, 0}, second[3] = {1, 1, 0};
    uint32_t supported = 7;
    const int32_t p2pCode =
        KVPXI_SystemModule_GetEmbeddedP2PSupport(name, "SMBus 0", first, second, &supported);
    EXPECT_TRUE(IsListedCode(p2pCode)) << p2pCode;
    EXPECT_TRUE(p2pCode < 0 ? supported == 7 : supported <= 1) << p2pCode << " " << supported;
}

// A fresh library over the current files, every export asked about the module. `text` is
// the embedded description's text: while it cannot name the remote pair, that pair is
// found whatever became of it.
void AskEverything(const std::string& text) {
    ASSERT_TRUE(nKvPxieSM_4_0_1::KvLibraryAttach());
    uint32_t count = 7;
    const int32_t code = PXISA_SystemModule_GetCount(sweep::kVendor, sweep::kEmbeddedModel, &count);
    EXPECT_TRUE(code <= 0 || code == KVPXI_WARNING_NO_FILE_MATCHED) << code;
    EXPECT_TRUE(IsListedCode(code)) << code;
    EXPECT_LE(count, 2u) << "two controllers";
    if (code < 0) EXPECT_EQ(count, 0u) << code;
    for (uint32_t index = 1; index <= count && index <= 2; ++index) {
        char module[KVPXI_NAME_BUFFER_SIZE] = "", smbus[KVPXI_NAME_BUFFER_SIZE] = "";
        ASSERT_EQ(PXISA_SystemModule_GetName(sweep::kVendor, sweep::kEmbeddedModel,
                                             static_cast<int32_t>(index), module, smbus),
                  0);
        EXPECT_EQ(std::string(module), std::string("Sweep E4 (") + smbus + ")");
        if (std::string(smbus) == "SMBus 0") CheckModuleAnswers(module);
    }
    if (text.find(sweep::kRemoteModel) == std::string::npos) {
        uint32_t remote = 0;
        EXPECT_EQ(PXISA_SystemModule_GetCount(sweep::kVendor, sweep::kRemoteModel, &remote), 0);
        EXPECT_EQ(remote, 1u) << "a broken file hides no other";
    }
    const int32_t update = KVPXI_SystemModule_UpdateCache();
    EXPECT_TRUE(IsListedCode(update)) << update;
    uint32_t again = 7;
    EXPECT_EQ(KVPXI_SystemModule_GetCount_NoCache(sweep::kVendor, sweep::kEmbeddedModel, &again), 0);
    if (update >= 0) EXPECT_EQ(again, count) << "the same files give the same modules";
    nKvPxieSM_4_0_1::KvLibraryDetach();
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
    EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u);
}

// The sweeps start from a description whose module answers everything.
void ExpectTheWholeFileAnswers() {
    ASSERT_TRUE(nKvPxieSM_4_0_1::KvLibraryAttach());
    uint32_t count = 0, links = 0, supported = 0;
    EXPECT_EQ(PXISA_SystemModule_GetCount(sweep::kVendor, sweep::kEmbeddedModel, &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(PXISA_SystemModule_GetInformation(sweep::kEmbeddedModule, "SMBus 0",
                                                PXISA_ATTR_LINK_COUNT, &links),
              0);
    EXPECT_EQ(links, 4u);
    const uint32_t first[3] = {1, 0, 0}, second[3] = {1, 1, 0};
    EXPECT_EQ(KVPXI_SystemModule_GetEmbeddedP2PSupport(sweep::kEmbeddedModule, "SMBus 0", first,
                                                       second, &supported),
              0);
    EXPECT_EQ(supported, 1u);
    nKvPxieSM_4_0_1::KvLibraryDetach();
}

TEST(DescriptionMutation, TruncatedAtEveryByteEachExportKeepsItsContract) {
    sweep::Installation installation;
    const std::string text = sweep::kEmbeddedDescription;
    ExpectTheWholeFileAnswers();
    for (size_t length = 0; length <= text.size(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        installation.WriteEmbeddedDescription(text.substr(0, length));
        AskEverything(text.substr(0, length));
        if (HasFailure()) break;
    }
    std::printf("description mutation: %zu truncations\n", text.size() + 1);
}

TEST(DescriptionMutation, RandomBytesChangedEachExportKeepsItsContract) {
    sweep::Installation installation;
    const std::string text = sweep::kEmbeddedDescription;
    ExpectTheWholeFileAnswers();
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
        AskEverything(mutated);
        if (HasFailure()) break;
    }
    std::printf("description mutation: %d files with random bytes\n", kMutations);
}

}  // namespace
