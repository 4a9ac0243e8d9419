// Odd files in every place the simulators read or write one: the chassis, an EEPROM
// "file" and the trace. None makes a call wait or read without end; each gives its
// documented failure.
#include "OddFiles.h"
#include "SimulatorFixture.h"

namespace kvsimtest {
namespace {

using OddFiles = SimulatorTest;

// Every call fails with the one code, and one line on stderr names the file and why.
void ExpectUnreadableChassis(const std::string& reasonPart) {
    testing::internal::CaptureStderr();
    uint64_t connection = 0;
    uint32_t count = 0;
    int32_t status = 0;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(status, KVSIM_ERROR_CHASSIS_UNREADABLE);
    EXPECT_EQ(kvsmbus_OpenConnection("A", &connection), KVSIM_ERROR_CHASSIS_UNREADABLE);
    EXPECT_EQ(kvsmbus_OpenConnection("A", &connection), KVSIM_ERROR_CHASSIS_UNREADABLE);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_NE(output.find(reasonPart), std::string::npos) << output;
}

TEST_F(OddFiles, ChassisThatIsNoRegularFileIsUnreadable) {
    for (const NonRegularFile& odd : NonRegularFiles()) {
        SCOPED_TRACE(odd.kind);
        const auto path = dir_.Path() / (std::string(odd.stem) + ".json");
        odd.make(path);
        kvtest::SetEnv("KVSIM_CHASSIS", path.string().c_str());
        // A folder cannot be opened as a file on Windows, which says so.
        ExpectUnreadableChassis("chassis " + path.string() + ": ");
    }
}

TEST_F(OddFiles, ChassisOverTheCapIsUnreadableWithoutBeingParsed) {
    // Valid JSON of 4 MiB and one byte: refused by its size alone.
    std::string text = R"({"controllers": [{"name": "A"}]})";
    text.resize((size_t(4) << 20) + 1, ' ');
    UseChassis(text);
    ExpectUnreadableChassis("is larger than 4 MiB");
    text.resize(size_t(4) << 20);
    UseChassis(text, "at-the-cap.json");
    EXPECT_EQ(ControllerHandles().size(), 1u) << "exactly 4 MiB is read";
}

TEST_F(OddFiles, EepromFileMustBeARegularFileOfExactly256Bytes) {
    struct Case {
        std::string name;
        std::string reason;
    };
    std::vector<Case> cases;
    for (const NonRegularFile& odd : NonRegularFiles()) {
        const std::string name = std::string(odd.stem) + ".bin";
        odd.make(dir_.Path() / name);
        cases.push_back({name, "eeprom.file: "});
    }
    dir_.Write("long.bin", std::string(257, 'x'));
    cases.push_back({"long.bin", "long.bin holds more than 256 bytes"});
    dir_.Write("short.bin", std::string(255, 'x'));
    cases.push_back({"short.bin", "short.bin holds 255 bytes, not 256"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseChassis(R"({"controllers": [{"name": "A", "eeprom": {"file": ")" + c.name + R"("}}]})",
                   c.name + ".json");
        ExpectUnreadableChassis(c.reason);
    }
}

TEST_F(OddFiles, TraceThatIsNoRegularFileLeavesTheCallAlone) {
    UseChassis(R"({"controllers": [{"name": "A"}]})");
    for (const NonRegularFile& odd : NonRegularFiles()) {
        SCOPED_TRACE(odd.kind);
        const auto path = dir_.Path() / (std::string(odd.stem) + ".trace");
        odd.make(path);
        kvtest::SetEnv("KVSIM_TRACE", path.string().c_str());
        uint64_t connection = 0;
        EXPECT_EQ(kvsmbus_OpenConnection("A", &connection), 0);
        EXPECT_EQ(kvsmbus_CloseConnection(connection), 0);
        EXPECT_FALSE(std::filesystem::is_regular_file(path));
    }
}

}  // namespace
}  // namespace kvsimtest
