// File-system faults, one operation at a time: a scenario calling every export runs
// with the Nth open, read, stat or directory read of the platform layer failing, for
// N = 1, 2, 3, ... until it runs clean. Whatever the faulty run answered, a second run
// in the same load, with nothing failing and nothing changed on disk, must answer
// exactly as a clean run: no file that could not be read is lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "KVPXIeSMu.h"
#include "SmBiosScene.h"
#include "StaticDetach.h"
#include "SweepFixture.h"
#include "quarks/files/fileFaults.h"
#include "source/LibraryLifecycle.h"

namespace {

using nKvPxieSM_4_0_1::KvFailFileOperationAt;
using nKvPxieSM_4_0_1::KvFileOperationsSinceArm;

// One line per call: its name, its code and what it wrote. The code is taken first, so
// that the outputs are read after the call.
class Transcript {
public:
    template <class Output>
    void Note(const char* call, int32_t code, const Output& out) {
        text_ += std::string(call) + " " + std::to_string(code) + " " + Text(out) + "\n";
    }
    const std::string& Text() const { return text_; }

private:
    static std::string Text(uint32_t value) { return std::to_string(value); }
    static std::string Text(const std::string& value) { return value; }
    std::string text_;
};

// Every export once, with what each gave back.
std::string RunEveryExport() {
    using namespace sweep;
    Transcript t;
    uint32_t count = 0;
    int32_t code = PXISA_SystemModule_GetCount(kVendor, kEmbeddedModel, &count);
    t.Note("GetCount", code, count);
    char name[128] = {}, smbus[128] = {};
    code = PXISA_SystemModule_GetName(kVendor, kEmbeddedModel, 1, name, smbus);
    t.Note("GetName", code, std::string(name) + "/" + smbus);
    for (const uint32_t attribute : {100u, 101u, 200u, 300u}) {
        uint32_t value = 0;
        code = PXISA_SystemModule_GetInformation(kEmbeddedModule, "SMBus 0", attribute, &value);
        t.Note("GetInformation", code, value);
    }
    uint8_t image[256] = {};
    code = PXISA_SystemModule_GetChassisEEPROM(kEmbeddedModule, "SMBus 0", image);
    t.Note("GetChassisEEPROM", code, std::string(reinterpret_cast<char*>(image), sizeof image));
    uint32_t vendorValue = 0;
    code = KVPXI_SystemModule_GetInformation(kEmbeddedModule, "SMBus 0", 0, &vendorValue);
    t.Note("KVPXI GetInformation", code, vendorValue);
    const uint32_t first[3] = {1, 0, 0}, second[3] = {1, 1, 0};
    uint32_t supported = 0;
    code = KVPXI_SystemModule_GetEmbeddedP2PSupport(kEmbeddedModule, "SMBus 0", first, second,
                                                    &supported);
    t.Note("GetEmbeddedP2PSupport", code, supported);
    uint32_t held = 0;
    code = KVPXI_SystemModule_GetCount_NoCache(kVendor, kEmbeddedModel, &held);
    t.Note("GetCount_NoCache", code, held);
    t.Note("UpdateCache", KVPXI_SystemModule_UpdateCache(), std::string());
    uint32_t remote = 0;
    code = PXISA_SystemModule_GetCount(kVendor, kRemoteModel, &remote);
    t.Note("GetCount remote", code, remote);
    uint32_t remoteValue = 0;
    code = PXISA_SystemModule_GetInformation(kRemoteModule, "SMBus 1", 100, &remoteValue);
    t.Note("remote information", code, remoteValue);
    uint32_t readLength = 0;
    uint8_t data[2] = {};
    code = PXISA_SystemModule_SMBusOperation("m", "SMBus 0", PXISA_SMBUS_READ_BYTE, 0xA1, 0x10, 0,
                                             0, nullptr, &readLength, data);
    t.Note("SMBusOperation", code, uint32_t{data[0]});
    return t.Text();
}

TEST(FileFaultSweep, EveryFileOperationFailsOnceAndNothingIsLost) {
    sweep::Installation installation;
    sweep::SmBiosScene smbios(installation.Base());
    std::string embedded = sweep::kEmbeddedDescription;
    embedded.insert(embedded.find("SMBUSVIDPID"), smbios.ProductKey());
    installation.WriteEmbeddedDescription(embedded);
    // A file no class accepts: watched for a later write, so looked at by every query.
    installation.WriteDescription("draft.ini", "[ModuleParams]\nModuleStyle = Hybrid\n");

    smbios.Fresh();
    ASSERT_TRUE(nKvPxieSM_4_0_1::KvLibraryAttach());
    const std::string clean = RunEveryExport();
    nKvPxieSM_4_0_1::KvLibraryDetach();
    ASSERT_NE(clean.find("GetCount 0 1\n"), std::string::npos) << clean;

    uint64_t swept = 0;
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE("file operation " + std::to_string(n));
        smbios.Fresh();
        ASSERT_TRUE(nKvPxieSM_4_0_1::KvLibraryAttach());
        KvFailFileOperationAt(n);
        const std::string faulty = RunEveryExport();
        const bool reached = KvFileOperationsSinceArm() >= n;
        KvFailFileOperationAt(0);
        EXPECT_EQ(RunEveryExport(), clean) << "after the faulty run\n" << faulty;
        sweep::DetachLeavingNothingOpen();
        if (!reached) {
            EXPECT_EQ(faulty, clean) << "the scenario must run clean once no operation fails";
            break;
        }
        ++swept;
        if (HasFailure()) break;
    }
    std::printf("file-system fault sweep: %llu operations failed one at a time\n",
                static_cast<unsigned long long>(swept));
    EXPECT_GT(swept, 10u);
}

}  // namespace
