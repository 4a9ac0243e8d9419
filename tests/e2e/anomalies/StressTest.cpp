// Eight threads mix all nine exports while discoveries keep replacing the modules that
// other threads query by name. Nothing may crash, and every answer must be one the
// interface allows at some moment of the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KVPXIeSMu.h"
#include "simulators/kvsim_control.h"
#include "support/LibraryUnderTest.h"
#include "SweepFixture.h"
#include "support/TestSupport.h"

namespace {

// Runs many client threads against one loaded library and collects every answer that falls outside
// an allowed set. Each round derives its module and its call from the thread and round numbers
// alone, so a thread's sequence is fixed and only the interleaving differs between runs. Round
// judges code and output together and appends a text to the list its caller passes. The test body
// merges the threads' lists, joins the threads, and only then checks the merged list and the
// simulators' counts of open connections and sessions.
struct Module {
    const char* name;
    const char* smbus;
    const char* vendor;
    const char* model;
};

// The controller names must equal those in ChassisJson, and the vendor and model those in the two
// descriptions.
const Module kModules[] = {
    {sweep::kEmbeddedModule, "SMBus 0", sweep::kVendor, sweep::kEmbeddedModel},
    {sweep::kRemoteModule, "SMBus 1", sweep::kVendor, sweep::kRemoteModel},
};
// Round indexes kModules modulo this number, so it must follow the table's length.
constexpr int kModuleCount = 2;

constexpr int kThreads = 8;
constexpr int kRoundsPerThread = 2000;
// The limit is tested between rounds only. When it passes, the threads stop early and the test
// judges the calls made so far.
constexpr auto kTimeLimit = std::chrono::seconds(60);

class Stress : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library_.Loaded()) << library_.Error(); }

    // One round of one thread: a different mix for each thread and round.
    void Round(int thread, int round, std::vector<std::string>& unexpected) {
        const auto& api = library_.Api();
        // Module and call cycle with periods 2 and 9, so 18 successive rounds of a thread cover
        // every pairing. Thread 1 in round 3 takes module (1 + 3) % 2 = 0 and case (7 + 3) % 9 =
        // 1, GetName.
        const Module& m = kModules[(thread + round) % kModuleCount];
        auto expect = [&](bool allowed, const char* what, int32_t code) {
            if (!allowed) unexpected.push_back(std::string(what) + " " + m.name + " -> " + std::to_string(code));
        };
        switch ((thread * 7 + round) % 9) {
            case 0: {
                // Starting at 99 makes an output left unwritten fail the check. The count must be
                // 1 even while a discovery runs.
                uint32_t count = 99;
                const int32_t code = api.GetCount(m.vendor, m.model, &count);
                expect(code == 0 && count == 1, "GetCount", code);
                break;
            }
            case 1: {
                char name[256] = {}, smbus[256] = {};
                const int32_t code = api.GetName(m.vendor, m.model, 1, name, smbus);
                expect(code == KVPXI_ERROR_INVALID_ARGUMENT ||
                           (code == 0 && std::strcmp(name, m.name) == 0),
                       "GetName", code);
                break;
            }
            case 2: {
                // Zero fits neither allowed outcome: success needs 2 or 4, and a refusal must have
                // stored 0xFFFFFFFF.
                uint32_t value = 0;
                const int32_t code = api.GetInformation(m.name, m.smbus, 100, &value);
                expect((code == 0 && (value == 2 || value == 4)) ||
                           (code == KVPXI_ERROR_INVALID_ARGUMENT && value == 0xFFFFFFFF),
                       "GetInformation", code);
                break;
            }
            case 3: {
                uint8_t image[256] = {};
                const int32_t code = api.GetChassisEEPROM(m.name, m.smbus, image);
                expect(code == KVPXI_ERROR_INVALID_ARGUMENT || (code == 0 && image[0] == 0x5A),
                       "GetChassisEEPROM", code);
                break;
            }
            case 4: {
                uint32_t readLength = 0;
                uint8_t data[2] = {};
                // 0xA1 is the chassis device 0x50 shifted left by one with the read bit set. Both
                // controllers hold 1 at 0x10, and no refusal is accepted here.
                const int32_t code = api.SMBusOperation(m.name, m.smbus, PXISA_SMBUS_READ_BYTE,
                                                        0xA1, 0x10, 0, 0, nullptr, &readLength, data);
                expect(code == 0 && data[0] == 1, "SMBusOperation", code);
                break;
            }
            case 5: {
                uint32_t value = 0;
                const int32_t code = api.KvGetInformation(m.name, m.smbus, 0, &value);
                expect((code == 0 && (value == 1 || value == 2)) ||
                           code == KVPXI_ERROR_INVALID_ARGUMENT,
                       "KVPXI_GetInformation", code);
                break;
            }
            case 6: {
                // These are the ports 0100 and 0108 of the embedded description, whose table
                // connects them; 08 is device 1, function 0.
                const uint32_t first[3] = {1, 0, 0}, second[3] = {1, 1, 0};
                uint32_t supported = 7;
                const int32_t code = api.GetEmbeddedP2PSupport(m.name, m.smbus, first, second, &supported);
                const bool remote = std::strcmp(m.model, sweep::kRemoteModel) == 0;
                expect(code == KVPXI_ERROR_INVALID_ARGUMENT ||
                           (remote ? code == KVPXI_ERROR_NOT_SUPPORTED : code == 0 && supported == 1),
                       "GetEmbeddedP2PSupport", code);
                break;
            }
            case 7: {
                // Each thread comes here once in nine rounds, so discoveries also overlap one
                // another.
                const int32_t code = api.UpdateCache();
                expect(code == 0 || code == KVPXI_WARNING_NO_FILE_MATCHED, "UpdateCache", code);
                break;
            }
            default: {
                uint32_t count = 99;
                const int32_t code = api.GetCountNoCache(m.vendor, m.model, &count);
                // Unlike GetCount above, a count of 0 is accepted here.
                expect(code == 0 && count <= 1, "GetCount_NoCache", code);
                break;
            }
        }
    }

    // Declared before the library so that it is built first and destroyed last.
    sweep::Installation installation_;
    kvtest::LibraryUnderTest library_;
};

TEST_F(Stress, EightThreadsMixAllExportsWhileModulesAreReplaced) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    std::atomic<long> calls{0};
    std::mutex lock;
    std::vector<std::string> unexpected;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A list of its own lets a thread take the lock once, at its end, instead of in each
            // round.
            std::vector<std::string> mine;
            for (int round = 0; round < kRoundsPerThread && std::chrono::steady_clock::now() < deadline;
                 ++round) {
                Round(t, round, mine);
                ++calls;
            }
            std::lock_guard<std::mutex> guard(lock);
            unexpected.insert(unexpected.end(), mine.begin(), mine.end());
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " unexpected answers, first: "
                                    << (unexpected.empty() ? "" : unexpected.front());
    // After the joins no call is in progress, so anything still open was left behind by a finished
    // call.
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
    EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u);
    std::printf("stress: %ld calls on %d threads\n", calls.load(), kThreads);
}

}  // namespace
