// Both simulators called from eight threads at once, as the library's SMBus operation
// calls them without a lock of its own: no call lost, no state torn, no line interleaved.
#include <atomic>
#include <regex>
#include <thread>

#include "SimulatorFixture.h"

namespace kvsimtest {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 150;

// Two controllers; thread t writes only register t of device 0x50, so what it reads back
// is what it wrote, unless the simulator's state is torn.
const char kChassis[] = R"({
  "controllers": [
    {"name": "SMBus 0", "eeprom": {"links": 4},
     "devices": [{"address": "0x50", "bytes": {"0": 0, "1": 0, "2": 0, "3": 0, "4": 0, "5": 0, "6": 0, "7": 0}}]},
    {"name": "SMBus 1", "eeprom": {"links": 2},
     "devices": [{"address": "0x50", "bytes": {"0": 0, "1": 0, "2": 0, "3": 0, "4": 0, "5": 0, "6": 0, "7": 0}}]}
  ],
  "pci": [{"bus": 0, "device": 1, "function": 0, "secondaryBus": 1, "attribute8": 4}]
})";

using Concurrency = SimulatorTest;

TEST_F(Concurrency, EightThreadsKeepEveryCallAndEveryTraceLine) {
    UseChassis(kChassis);
    StartTrace();
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const char* name = t % 2 == 0 ? "SMBus 0" : "SMBus 1";
            for (int round = 0; round < kRounds; ++round) {
                uint64_t connection = 0;
                uint8_t byte = 0;
                uint8_t image[256];
                uint32_t count = 0;
                int32_t status = 0;
                uint32_t node = 0;
                bool ok = kvsmbus_OpenConnection(name, &connection) == 0;
                ok = kvsmbus_WriteByte(connection, 0xA0, uint8_t(t), uint8_t(round), 0) == 0 && ok;
                ok = kvsmbus_ReadByte(connection, 0xA1, uint8_t(t), 0, &byte) == 0 &&
                     byte == uint8_t(round) && ok;
                ok = kvsmbus_ReadChassisEeprom(connection, 0, 256, image) == 0 &&
                     image[0] == 0x5A && ok;
                ok = kvsmbus_CloseConnection(connection) == 0 && ok;
                uint64_t* list = kvsmbus_ListControllers(&count, &status);
                ok = list != nullptr && count == 2 &&
                     kvsmbus_ReleaseControllerList(count, list) == 0 && ok;
                ok = kvpxibaf_Open() == 0 && ok;
                ok = kvpxibaf_NodeOfBus(&node, 1) == 0 && node == 1 && ok;
                ok = kvpxibaf_Close() == 0 && ok;
                if (!ok) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 0u);
    EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u);
    const uint32_t calls = kThreads * kRounds;
    for (const uint32_t ordinal : {401u, 402u, 481u, 482u, 505u, 506u, 516u}) {
        EXPECT_EQ(kvsim_smbus_CallCount(ordinal), calls) << ordinal;
    }
    EXPECT_EQ(kvsim_pxibaf_CallCount(1006), calls);

    const auto lines = TraceLines();
    EXPECT_EQ(lines.size(), size_t(calls) * 10);
    const std::regex wellFormed(R"((kvsmbus|kvpxibaf) \d+( "SMBus [01]"| \d+)* -> 0)");
    size_t broken = 0;
    for (const std::string& line : lines) broken += !std::regex_match(line, wellFormed);
    EXPECT_EQ(broken, 0u);
}

// Two chassis with the same controllers in the other order, and so the same size.
const char kAThenB[] = R"({"controllers": [{"name": "A", "bus": 1, "devices": [{"address": 1, "bytes": {"0": 1}}]},
                                           {"name": "B", "bus": 2, "devices": [{"address": 1, "bytes": {"0": 2}}]}]})";
const char kBThenA[] = R"({"controllers": [{"name": "B", "bus": 2, "devices": [{"address": 1, "bytes": {"0": 2}}]},
                                           {"name": "A", "bus": 1, "devices": [{"address": 1, "bytes": {"0": 1}}]}]})";

TEST_F(Concurrency, HandlesAndConnectionsKeepTheirControllerWhileTheChassisIsReplaced) {
    const auto path = UseChassis(kAThenB);
    uint32_t count = 0;
    int32_t status = 0;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    ASSERT_EQ(count, 2u);
    std::atomic<bool> done{false};
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const uint16_t bus = uint16_t(1 + t % 2);  // the controller of list[t % 2]
            const uint64_t connection = Open(t % 2 == 0 ? "A" : "B");
            while (!done.load()) {
                uint16_t seen = 0;
                uint8_t byte = 0;
                const bool ok =
                    kvsmbus_GetControllerAttribute(list[t % 2], kSmbusAttributeBus, &seen) == 0 &&
                    seen == bus && kvsmbus_ReadByte(connection, 3, 0, 0, &byte) == 0 &&
                    byte == bus;
                if (!ok) ++failures[t];
            }
            kvsmbus_CloseConnection(connection);
        });
    }
    // Each version replaces the last whole, so a reader never sees half a file. Windows
    // refuses a replacement while the file is being read; that round is skipped.
    const auto next = dir_.Path() / "next.json";
    int replaced = 0;
    for (int round = 0; round < kRounds; ++round) {
        kvtest::WriteFile(next, round % 2 == 0 ? kBThenA : kAThenB);
        std::error_code error;
        std::filesystem::rename(next, path, error);
        replaced += !error;
    }
    done = true;
    for (auto& thread : threads) thread.join();

    EXPECT_GT(replaced, 0);
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    EXPECT_EQ(kvsmbus_ReleaseControllerList(count, list), 0);
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
}

}  // namespace
}  // namespace kvsimtest
