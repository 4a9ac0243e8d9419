// kvpxi capture on the simulators, and the replay with --from: the five module commands
// answer as on the captured set-up, the capture only reads, and its folder is its own.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "ClientRuns.h"

namespace kvtest {
namespace {

const std::string kExamples = KV_SOURCE_DIR "/examples/";

// The set-up a test captures: the example descriptions, registry and SMBIOS tables with
// a chassis of its choice.
std::string SetUpOf(const std::string& chassis, const std::string& registry = kExamples + "registry.ini") {
    return "env -u KVSIM_TRACE KVSIM_CHASSIS=" + ShellQuoted(chassis) + " KVPXI_REGISTRY=" +
           ShellQuoted(registry) + " KVPXI_SMBIOS_DIR=" + ShellQuoted(kExamples + "smbios");
}

// Each of list, diagnose, topology, info, eeprom and p2p-matrix (the last three for every
// module the original lists) under --json, on the original set-up and on the replay.
void ExpectReplayAnswersAlike(const std::string& setUp, const std::filesystem::path& captured,
                              const std::vector<std::string>& folders, size_t minimumCommands) {
    std::vector<std::vector<std::string>> commands = {{"list"}, {"diagnose"}, {"topology"}};
    const nlohmann::json listed = RunClient(KV_CLIENT, {"--json", "list"}, setUp).Json();
    for (const auto& pair : listed["result"]["pairs"]) {
        for (const auto& module : pair["modules"]) {
            for (const char* command : {"info", "eeprom", "p2p-matrix"}) {
                commands.push_back({command, module["name"].get<std::string>()});
            }
        }
    }
    std::vector<std::string> masked = folders;
    masked.push_back(captured.string() + "/");
    for (const auto& command : commands) {
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), command.begin(), command.end());
        const ClientRun original = RunClient(KV_CLIENT, args, setUp);
        args.insert(args.begin(), {"--simulate", "--from", captured.string()});
        const ClientRun replay = RunClient(KV_CLIENT, args, "env -u KVSIM_TRACE");
        std::vector<std::string> found;
        Differences(Normalised(original.Json(), masked), Normalised(replay.Json(), masked), "",
                    found);
        EXPECT_TRUE(found.empty()) << command.front() << " " << command.back() << ":\n"
                                   << ::testing::PrintToString(found);
    }
    EXPECT_GE(commands.size(), minimumCommands);
}

TEST(CaptureRoundTrip, TheExampleChassisReplaysAlike) {
    const TempDir dir;
    const std::filesystem::path captured = dir.Path() / "captured";
    const std::string setUp = SetUpOf(kExamples + "chassis.json");
    const ClientRun capture = RunClient(KV_CLIENT, {"capture", captured.string()}, setUp);
    ASSERT_EQ(capture.exit, 0) << capture.err;
    ExpectReplayAnswersAlike(setUp, captured, {kExamples}, 3 + 3 * 4);
}

// Failures of every kind capture records: an EEPROM read, a bad checksum, a warning, a
// controller attribute, a disabled controller, an absent function, a node attribute.
TEST(CaptureRoundTrip, RecordedFailuresReplayAsTheyHappened) {
    const TempDir dir;
    const std::filesystem::path captured = dir.Path() / "captured";
    const std::string setUp = SetUpOf(KV_SOURCE_DIR "/tests/fixtures/capture/faults.json");
    const ClientRun capture = RunClient(KV_CLIENT, {"capture", captured.string()}, setUp);
    ASSERT_EQ(capture.exit, 0) << capture.err;
    const std::string chassis = ReadFile(captured / "chassis.json");
    for (const char* recorded : {R"("516":-200001)", R"("516":17)", R"("421:105":-200002)",
                                 R"("1002:0:2:0":-71015)", R"("1022:8":-200003)", R"("1022:3":9)"}) {
        EXPECT_NE(chassis.find(recorded), std::string::npos) << recorded << "\n" << chassis;
    }
    ExpectReplayAnswersAlike(setUp, captured, {kExamples}, 3 + 3 * 7);
}

// A registry without the key: the replay fails as the computer did.
TEST(CaptureRoundTrip, AMissingRegistryKeyReplaysAsMissing) {
    const TempDir dir;
    const std::filesystem::path captured = dir.Path() / "captured";
    const std::string setUp = SetUpOf(kExamples + "chassis.json", (dir.Path() / "none.ini").string());
    ASSERT_EQ(RunClient(KV_CLIENT, {"capture", captured.string()}, setUp).exit, 0);
    EXPECT_FALSE(std::filesystem::exists(captured / "registry.ini"));
    const ClientRun replay =
        RunClient(KV_CLIENT, {"--json", "--simulate", "--from", captured.string(), "list"});
    EXPECT_EQ(replay.Json()["status"]["code"], -313329) << replay.out;
}

TEST(Capture, ReadsOnlyNeverAWrite) {
    const TempDir dir;
    const std::filesystem::path trace = dir.Path() / "trace.log";
    WriteFile(trace, "");
    const std::string setUp = SetUpOf(KV_SOURCE_DIR "/tests/fixtures/capture/faults.json") +
                              " KVSIM_TRACE=" + ShellQuoted(trace.string());
    ASSERT_EQ(RunClient(KV_CLIENT, {"capture", (dir.Path() / "captured").string()}, setUp).exit, 0);
    // Listing, attributes, connections and the EEPROM read; the bridge library's queries.
    const std::set<std::string> reads = {"kvsmbus 481", "kvsmbus 482", "kvsmbus 421", "kvsmbus 401",
                                         "kvsmbus 402", "kvsmbus 516", "kvpxibaf 1023",
                                         "kvpxibaf 1024", "kvpxibaf 1006", "kvpxibaf 1012",
                                         "kvpxibaf 1002", "kvpxibaf 1022"};
    const std::vector<std::string> lines = ReadLines(trace);
    EXPECT_GT(CountTracedCalls(trace, "kvsmbus 516"), 0u);
    for (const std::string& line : lines) {
        const std::string call = line.substr(0, line.find(' ', line.find(' ') + 1));
        EXPECT_TRUE(reads.count(call)) << line;
    }
}

// The folder is the capture's own: an existing file in it, or a file in its place, stops
// the capture before anything is written; a folder that does not hold one is no replay.
TEST(Capture, RefusesAFolderThatIsNotNewOrEmpty) {
    const TempDir dir;
    const std::string setUp = SetUpOf(kExamples + "chassis.json");
    dir.Write("full/mine.txt", "keep me");
    const ClientRun full = RunClient(KV_CLIENT, {"capture", (dir.Path() / "full").string()}, setUp);
    EXPECT_EQ(full.exit, 1);
    EXPECT_NE(full.err.find("is not empty"), std::string::npos) << full.err;
    EXPECT_EQ(ReadFile(dir.Path() / "full/mine.txt"), "keep me");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path() / "full"),
                            std::filesystem::directory_iterator()),
              1);
    dir.Write("file", "x");
    const ClientRun file = RunClient(KV_CLIENT, {"capture", (dir.Path() / "file").string()}, setUp);
    EXPECT_EQ(file.exit, 1);
    EXPECT_NE(file.err.find("is not a folder"), std::string::npos) << file.err;
    std::filesystem::create_directory(dir.Path() / "empty");
    EXPECT_EQ(RunClient(KV_CLIENT, {"capture", (dir.Path() / "empty").string()}, setUp).exit, 0);

    const ClientRun noCapture =
        RunClient(KV_CLIENT, {"--from", (dir.Path() / "full").string(), "list"});
    EXPECT_EQ(noCapture.exit, 2);
    EXPECT_NE(noCapture.err.find("holds no captured set-up"), std::string::npos) << noCapture.err;
}

// Description file names come from the computer's folder: written under names of the
// capture's own, inside its folder, and still read as descriptions.
TEST(Capture, WritesDescriptionsUnderNamesOfItsOwn) {
    const TempDir dir;
    const std::string description = ReadFile(kExamples + "PXIe System Modules/KVE-4410.ini");
    dir.Write("set-up/registry.ini",
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion]\nPath = ./\n");
    const char* names[] = {"$(touch x) ;`id`.ini", "Pr\xC3\xBC" "f.ini", "-rf .ini", "..ini"};
    for (const char* name : names) {
        dir.Write(std::string("set-up/PXIe System Modules/") + name, description);
    }
    const std::filesystem::path captured = dir.Path() / "captured";
    const ClientRun capture = RunClient(
        KV_CLIENT, {"capture", captured.string()},
        SetUpOf(kExamples + "chassis.json", (dir.Path() / "set-up/registry.ini").string()));
    ASSERT_EQ(capture.exit, 0) << capture.err;
    std::set<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(captured / "PXIe System Modules")) {
        written.insert(entry.path().filename().string());
    }
    EXPECT_EQ(written.size(), 4u);
    for (const std::string& name : written) {
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Za-z0-9_][A-Za-z0-9._+ -]*\\.ini"))) << name;
    }
    const ClientRun replay =
        RunClient(KV_CLIENT, {"--json", "--simulate", "--from", captured.string(), "list"});
    EXPECT_NE(replay.out.find("Kalvern KVE-4410 (SMBus 0)"), std::string::npos) << replay.out;
}

}  // namespace
}  // namespace kvtest
