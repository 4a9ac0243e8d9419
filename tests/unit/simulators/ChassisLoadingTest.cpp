// Where the simulators find their chassis: KVSIM_CHASSIS read at every call, the reload on
// a changed file or variable, the missing and the unreadable chassis, a text put in place.
#include <chrono>
#include <thread>

#include "SimulatorFixture.h"
#include "include/KVPXIeSMu.h"

namespace kvsimtest {
namespace {

// The two chassis differ in the first controller's bus, 1 or 2, so one attribute read tells which
// of them answered. They also differ in length, so rewriting one as the other changes the file
// size.
const char kOneController[] =
    R"({"controllers": [{"name": "A", "bus": 1}], "pci": [{"bus": 0, "device": 1, "function": 0}]})";
const char kTwoControllers[] = R"({"controllers": [{"name": "A", "bus": 2}, {"name": "B"}]})";

// Each call enumerates, which is what makes the SMBus simulator look for a changed chassis. The
// result is 0 when no list comes back; the chassis used here give their first controller a bus
// above 0, so 0 cannot be mistaken for one of them.
uint16_t BusOfFirstController() {
    uint32_t count = 0;
    int32_t status = 0;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    uint16_t bus = 0;
    if (list != nullptr) {
        EXPECT_EQ(kvsmbus_GetControllerAttribute(list[0], kSmbusAttributeBus, &bus), 0);
        kvsmbus_ReleaseControllerList(count, list);
    }
    return bus;
}

// The count starts at 77 so that an enumeration that fails without writing it cannot pass for an
// empty one. The list is released here, with a count of 0 when there is none, so callers that
// check for open lists see only their own.
uint32_t ControllerCount(int32_t& status) {
    uint32_t count = 77;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    kvsmbus_ReleaseControllerList(list ? count : 0, list);
    return count;
}

using ChassisLoading = SimulatorTest;

// Only the enumeration has a status of its own for a missing chassis, the one for no controllers.
// The other calls report the missing chassis itself, even for a handle such as 0x100 that no list
// returned.
TEST_F(ChassisLoading, NoVariableOrNoFileListsNothingAndFailsEveryOtherCall) {
    for (const bool variableSet : {false, true}) {
        SCOPED_TRACE(variableSet ? "variable names a missing file" : "variable unset");
        // The temporary path and string live until the end of this whole statement, so the pointer
        // is valid for the duration of the SetEnv call. It must not be kept in a variable for
        // later use.
        kvtest::SetEnv("KVSIM_CHASSIS",
                       variableSet ? (dir_.Path() / "absent.json").string().c_str() : nullptr);
        int32_t status = 0;
        EXPECT_EQ(ControllerCount(status), 0u);
        EXPECT_EQ(status, KVPXI_ERROR_NO_CONTROLLERS);
        uint64_t connection = 0;
        uint16_t value = 0;
        uint32_t node = 0;
        EXPECT_EQ(kvsmbus_OpenConnection("A", &connection), KVSIM_ERROR_NO_CHASSIS);
        EXPECT_EQ(kvsmbus_GetControllerAttribute(0x100, kSmbusAttributeBus, &value),
                  KVSIM_ERROR_NO_CHASSIS);
        EXPECT_EQ(kvsmbus_QuickCommandWrite(1, 0xA0), KVSIM_ERROR_NO_CHASSIS);
        EXPECT_EQ(kvpxibaf_Open(), KVSIM_ERROR_NO_CHASSIS);
        EXPECT_EQ(kvpxibaf_NodeOfBus(&node, 0), KVSIM_ERROR_NO_CHASSIS);
    }
}

// The variable stays the same throughout; only the file appears. A first failed lookup must
// therefore not be remembered as the final answer for that path.
TEST_F(ChassisLoading, FileIsReadOnceItAppears) {
    const auto path = dir_.Path() / "late.json";
    kvtest::SetEnv("KVSIM_CHASSIS", path.string().c_str());
    int32_t status = 0;
    EXPECT_EQ(ControllerCount(status), 0u);
    kvtest::WriteFile(path, kTwoControllers);
    EXPECT_EQ(ControllerCount(status), 2u);
    EXPECT_EQ(status, 0);
}

TEST_F(ChassisLoading, ReloadsWhenTheFileChangesSize) {
    const auto path = UseChassis(kOneController);
    EXPECT_EQ(BusOfFirstController(), 1);
    kvtest::WriteFile(path, kTwoControllers);
    EXPECT_EQ(BusOfFirstController(), 2);
}

TEST_F(ChassisLoading, ReloadsWhenOnlyTheModificationTimeChanges) {
    const auto path = UseChassis(R"({"controllers": [{"name": "A", "bus": 1}]})");
    // Whole seconds, which every platform's file times can hold exactly.
    const std::filesystem::file_time_type time =
        std::chrono::time_point_cast<std::chrono::seconds>(std::filesystem::last_write_time(path));
    std::filesystem::last_write_time(path, time);
    EXPECT_EQ(BusOfFirstController(), 1);
    // Bus 7 takes as many characters as bus 1, so the size stays the same, and the next line puts
    // the old time back. Size and time together are what tell one version of the file from
    // another, which is why the old bus is still expected.
    kvtest::WriteFile(path, R"({"controllers": [{"name": "A", "bus": 7}]})");
    std::filesystem::last_write_time(path, time);
    EXPECT_EQ(BusOfFirstController(), 1) << "same size, same time: the file is not read again";
    // Now only the time moves, with the content already written above, and that alone must bring
    // in bus 7.
    std::filesystem::last_write_time(path, time + std::chrono::seconds(2));
    EXPECT_EQ(BusOfFirstController(), 7);
}

// The file is followed between calls without being looked up at each: every way of
// changing it is seen by the very next call, after calls that found nothing changed.
TEST_F(ChassisLoading, EveryKindOfChangeIsSeenByTheNextCall) {
    namespace fs = std::filesystem;
    const std::string busOne = R"({"controllers": [{"name": "A", "bus": 1}]})";
    // Of another size: two writes within one tick of the file clock can leave the same time.
    const std::string busTwo = R"({"controllers": [{"name": "A", "bus": 2, "enabled": true}]})";
    // The change is a plain function pointer, so the lambdas below can capture nothing: each gets
    // the path and the new text as arguments, and must leave that text at the same path when it
    // returns.
    struct Case {
        const char* what;
        void (*change)(const fs::path& path, const std::string& json);
    };
    const Case cases[] = {
        {"rewritten in place",
         [](const fs::path& path, const std::string& json) { kvtest::WriteFile(path, json); }},
        {"replaced by a rename",
         [](const fs::path& path, const std::string& json) {
             // The new text is written beside the chassis and then moved over it, so the path ends
             // up naming a different file. Following the old file instead of the path would miss
             // this.
             kvtest::WriteFile(path.string() + ".new", json);
             fs::rename(path.string() + ".new", path);
         }},
        {"removed, then written again",
         [](const fs::path& path, const std::string& json) {
             fs::remove(path);
             // A call between the removal and the new file makes the simulator notice the absence.
             // It then has to find the path again from the state of having no chassis, not merely
             // compare two versions.
             EXPECT_EQ(BusOfFirstControllerOrNone(), 0);
             kvtest::WriteFile(path, json);
         }},
        {"written by another thread",
         [](const fs::path& path, const std::string& json) {
             // The join ends the write before the next call, so the outcome does not depend on
             // timing; only the thread that made the change differs.
             std::thread([&] { kvtest::WriteFile(path, json); }).join();
         }},
        {"its folder moved away and made again",
         [](const fs::path& path, const std::string& json) {
             const fs::path folder = path.parent_path();
             // The old chassis still exists under the moved folder with its content unchanged. The
             // next call must find nothing at the original path instead of answering from the
             // moved file, and must later pick up the folder made anew under the old name.
             fs::rename(folder, folder.string() + ".old");
             EXPECT_EQ(BusOfFirstControllerOrNone(), 0);
             fs::create_directory(folder);
             kvtest::WriteFile(path, json);
             fs::remove_all(folder.string() + ".old");
         }},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new path for each, so that no case starts from what the last one left.
        const fs::path folder = dir_.Path() / ("watched" + std::to_string(++made));
        fs::create_directories(folder);
        const fs::path path = folder / "chassis.json";
        kvtest::WriteFile(path, busOne);
        kvtest::SetEnv("KVSIM_CHASSIS", path.string().c_str());
        // The first call loads the file and the next two find nothing changed, so the change that
        // follows meets a simulator that has already settled on its chassis.
        for (int call = 0; call < 3; ++call) EXPECT_EQ(BusOfFirstController(), 1);
        c.change(path, busTwo);
        EXPECT_EQ(BusOfFirstController(), 2);
        // A second change, always a plain rewrite, checks that the path is still followed after
        // the first. This matters most after a rename or a new folder, when whatever was followed
        // before is gone.
        kvtest::WriteFile(path, busOne);
        EXPECT_EQ(BusOfFirstController(), 1);
        fs::remove_all(folder);
    }
}

// A change made through a name in another folder shows there only: a chassis named
// through a link still sees a rewrite of its target at the next call.
TEST_F(ChassisLoading, AChassisNamedThroughALinkSeesItsTargetRewritten) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        void (*link)(const fs::path& target, const fs::path& link);
    };
    // Both links give the same content through a second folder but differ in kind: a symbolic link
    // is resolved by name, while a hard link is another name of the same file. In neither case
    // does rewriting the target change an entry in the link's folder.
    const Case cases[] = {
        {"symbolic link", [](const fs::path& target, const fs::path& link) { fs::create_symlink(target, link); }},
        {"hard link", [](const fs::path& target, const fs::path& link) { fs::create_hard_link(target, link); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path targetFolder = dir_.Path() / "target";
        const fs::path linkFolder = dir_.Path() / "link";
        fs::create_directories(targetFolder);
        fs::create_directories(linkFolder);
        const fs::path target = targetFolder / "chassis.json";
        const fs::path link = linkFolder / (std::string(c.what) + ".json");  // a new path each
        kvtest::WriteFile(target, R"({"controllers": [{"name": "A", "bus": 1}]})");
        // Creating a link can be refused, for instance for lack of rights or on a file system
        // without links. The case is then skipped, after removing both folders so that the next
        // case can create the same target again.
        try {
            c.link(target, link);
        } catch (const fs::filesystem_error&) {
            fs::remove_all(targetFolder);
            fs::remove_all(linkFolder);
            continue;  // the platform makes no such link here
        }
        kvtest::SetEnv("KVSIM_CHASSIS", link.string().c_str());
        for (int call = 0; call < 3; ++call) EXPECT_EQ(BusOfFirstController(), 1);
        kvtest::WriteFile(target, R"({"controllers": [{"name": "A", "bus": 2, "enabled": true}]})");
        EXPECT_EQ(BusOfFirstController(), 2);
        // The variable is cleared before the folders go, so that it does not go on naming a
        // removed file into the next case.
        kvtest::SetEnv("KVSIM_CHASSIS", nullptr);
        fs::remove_all(targetFolder);
        fs::remove_all(linkFolder);
    }
}

// Neither file changes here. The different path in the variable is enough for a reload, without
// comparing the size or time of the two files.
TEST_F(ChassisLoading, ReloadsWhenTheVariableNamesAnotherFile) {
    UseChassis(kOneController, "first.json");
    EXPECT_EQ(BusOfFirstController(), 1);
    UseChassis(kTwoControllers, "second.json");
    EXPECT_EQ(BusOfFirstController(), 2);
}

// A change is seen by the next enumeration or connection: calls on a connection opened
// before it answer from the chassis of the open until then.
TEST_F(ChassisLoading, AReloadForgetsWrittenStateButKeepsConnections) {
    const auto path = UseChassis(
        R"({"controllers": [{"name": "A", "devices": [{"address": 1, "bytes": {"0": 5}}]}]})");
    const uint64_t connection = Open("A");
    // On the bus the 7-bit address is shifted left by one and the lowest bit tells a read from a
    // write: device 1 is written as 2 and read as 3. Register 0 held 5 in the file and holds 9
    // from here on, in the simulator's memory only.
    ASSERT_EQ(kvsmbus_WriteByte(connection, 2, 0, 9, 0), 0);
    // Only the time moves; the file still says 5. That makes the value read below tell whether the
    // file was loaded again: 9 before the reload, 5 after it.
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    uint8_t byte = 0;
    EXPECT_EQ(kvsmbus_ReadByte(connection, 3, 0, 0, &byte), 0);
    EXPECT_EQ(byte, 9) << "no enumeration or open since the change";
    int32_t status = 0;
    EXPECT_EQ(ControllerCount(status), 1u);
    EXPECT_EQ(kvsmbus_ReadByte(connection, 3, 0, 0, &byte), 0);
    EXPECT_EQ(byte, 5) << "the enumeration read the file again";
    kvtest::WriteFile(path, R"({"controllers": [{"name": "B"}]})");
    EXPECT_EQ(kvsmbus_ReadByte(connection, 3, 0, 0, &byte), 0);
    uint64_t other = 0;
    // The open fails, yet it is what loads the new chassis. The read just before it still
    // succeeded on the old one, and the same read just after it finds that the connection's
    // controller is gone.
    EXPECT_EQ(kvsmbus_OpenConnection("A", &other), KVSIM_ERROR_UNKNOWN_CONTROLLER);
    EXPECT_EQ(kvsmbus_ReadByte(connection, 3, 0, 0, &byte), KVSIM_ERROR_UNKNOWN_CONTROLLER)
        << "the connection's controller left the chassis";
    // Closing succeeds although the controller has left the chassis, so a reload cannot strand a
    // connection that its owner still has to give back.
    EXPECT_EQ(kvsmbus_CloseConnection(connection), 0);
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
}

TEST_F(ChassisLoading, ASessionOpenedBeforeAChangeAnswersFromItsChassisUntilTheNextOpen) {
    const auto path =
        UseChassis(R"({"pci": [{"bus": 0, "device": 1, "function": 0, "secondaryBus": 1}]})");
    ASSERT_EQ(kvpxibaf_Open(), 0);
    kvtest::WriteFile(path, R"({"pci": [{"bus": 0, "device": 1, "function": 0, "secondaryBus": 22}]})");
    uint32_t node = 0;
    EXPECT_EQ(kvpxibaf_NodeOfBus(&node, 1), 0) << "the chassis of the open";
    // This second open, made while the first session is still open, loads the new file. Bus 1 is
    // then unknown and bus 22 has a node, for the earlier session as well. Opens are counted, so
    // two closes are needed at the end.
    ASSERT_EQ(kvpxibaf_Open(), 0);
    EXPECT_EQ(kvpxibaf_NodeOfBus(&node, 1), KVSIM_ERROR_NO_NODE);
    EXPECT_EQ(kvpxibaf_NodeOfBus(&node, 22), 0);
    EXPECT_EQ(kvpxibaf_Close(), 0);
    EXPECT_EQ(kvpxibaf_Close(), 0);
}

// A handle stands for a controller's name, not for its place in the list. The test keeps three
// handles from the first list, changes the file twice, and asks each handle for its bus to see
// which controller it reaches.
TEST_F(ChassisLoading, HandlesHeldAcrossAReloadNameTheirControllerOrNothing) {
    const auto path = UseChassis(
        R"({"controllers": [{"name": "A", "bus": 1}, {"name": "B", "bus": 2}, {"name": null}]})");
    uint32_t count = 0;
    int32_t status = 0;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    ASSERT_EQ(count, 3u);
    const uint64_t a = list[0];
    const uint64_t b = list[1];
    const uint64_t nameless = list[2];
    // The bus is set to 0 before each call, so a value left from an earlier handle cannot satisfy
    // a later check.
    const auto busOf = [](uint64_t handle, uint16_t& bus) {
        bus = 0;
        return kvsmbus_GetControllerAttribute(handle, kSmbusAttributeBus, &bus);
    };
    uint16_t bus = 0;

    // A leaves, B moves to the first place, others take the places A and B had.
    kvtest::WriteFile(path, R"({"controllers": [{"name": "B", "bus": 2}, {"name": "C", "bus": 3},
                                                {"name": null, "bus": 4}]})");
    // This enumeration is needed for its effect as well as its count: attribute reads alone do not
    // load the changed file. B is now at place 0 instead of 1, and a nameless controller is again
    // at place 2, where the old handle pointed.
    EXPECT_EQ(ControllerHandles().size(), 3u);
    EXPECT_EQ(busOf(a, bus), KVSIM_ERROR_UNKNOWN_CONTROLLER) << "A left the chassis";
    EXPECT_EQ(busOf(b, bus), 0);
    EXPECT_EQ(bus, 2) << "B's handle still names B";
    EXPECT_EQ(busOf(nameless, bus), KVSIM_ERROR_UNKNOWN_CONTROLLER)
        << "a nameless controller cannot be told from another one";

    // A comes back at another place: its handle names it again.
    kvtest::WriteFile(path, R"({"controllers": [{"name": "C", "bus": 3}, {"name": "A", "bus": 9}]})");
    EXPECT_EQ(ControllerHandles().size(), 2u);
    EXPECT_EQ(busOf(a, bus), 0);
    EXPECT_EQ(bus, 9);
    // The first list is released only now, two reloads after it was made, and the release still
    // succeeds: lists outlive the chassis they were made from.
    EXPECT_EQ(kvsmbus_ReleaseControllerList(count, list), 0);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 0u);
}

// A list, a connection and a session are taken while the chassis exists and given back after it is
// gone. Each release reports the missing chassis and still does its work, so callers must not read
// that error as a sign that the resource is still held.
TEST_F(ChassisLoading, ReleasesStillReleaseWhenTheChassisIsGone) {
    UseChassis(kTwoControllers);
    uint32_t count = 0;
    int32_t status = 0;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    const uint64_t connection = Open("A");
    ASSERT_EQ(kvpxibaf_Open(), 0);
    kvtest::SetEnv("KVSIM_CHASSIS", nullptr);
    // Unsetting the variable is not noticed until an enumeration or an open, so each simulator
    // gets one such call here. The failed bridge open adds no session: the single close below
    // brings the count to 0.
    EXPECT_EQ(ControllerCount(status), 0u);
    EXPECT_EQ(kvpxibaf_Open(), KVSIM_ERROR_NO_CHASSIS);
    EXPECT_EQ(kvsmbus_ReleaseControllerList(count, list), KVSIM_ERROR_NO_CHASSIS);
    EXPECT_EQ(kvsmbus_CloseConnection(connection), KVSIM_ERROR_NO_CHASSIS);
    EXPECT_EQ(kvpxibaf_Close(), KVSIM_ERROR_NO_CHASSIS);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 0u);
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
    EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u);
}

// Each simulator loads the chassis for itself and writes one line per failed load, not per failed
// call. Three SMBus calls on the first text give one line, the bridge open gives another, and the
// SMBus open after the rewrite gives the third.
TEST_F(ChassisLoading, UnreadableJsonFailsEveryCallAndSaysWhyOncePerLoad) {
    const auto path = UseChassis("{ \"controllers\": [ ");
    testing::internal::CaptureStderr();
    int32_t status = 0;
    EXPECT_EQ(ControllerCount(status), 0u);
    EXPECT_EQ(status, KVSIM_ERROR_CHASSIS_UNREADABLE);
    uint64_t connection = 0;
    EXPECT_EQ(kvsmbus_OpenConnection("A", &connection), KVSIM_ERROR_CHASSIS_UNREADABLE);
    EXPECT_EQ(kvsmbus_OpenConnection("A", &connection), KVSIM_ERROR_CHASSIS_UNREADABLE);
    EXPECT_EQ(kvpxibaf_Open(), KVSIM_ERROR_CHASSIS_UNREADABLE);
    // This is valid JSON, but the top level must be an object, so the reason changes from a syntax
    // error to one about the content. The bridge is not called again, hence no fourth line.
    kvtest::WriteFile(path, "[1, 2]");
    EXPECT_EQ(kvsmbus_OpenConnection("A", &connection), KVSIM_ERROR_CHASSIS_UNREADABLE);
    const std::string output = testing::internal::GetCapturedStderr();

    std::vector<std::string> lines;
    // Only text ended by a line break counts as a line; an unfinished rest would be dropped here.
    for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(output.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 3u) << output;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // line begins with the simulator's name, the path and the reason.
    EXPECT_EQ(lines[0].rfind("kvsmbus simulator: chassis " + path.string() + ": not JSON", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("kvpxibaf simulator: chassis " + path.string() + ": not JSON", 0), 0u)
        << lines[1];
    EXPECT_NE(lines[2].find("chassis: expected an object"), std::string::npos) << lines[2];
}

// Chassis that are JSON but no chassis, and the place the stderr line names.
struct SchemaCase {
    const char* json;
    const char* reason;
};

// Each row is otherwise acceptable up to its one fault, and the reason begins with the path to it,
// counting array places from 0. Many values lie just past a limit: device 32 where 31 is the last,
// word 65536 where 65535 is, address 0x80 where 0x7F is. Duplicates are compared as numbers, not
// as spelled: address 1 and "0x01" collide.
const SchemaCase kSchemaErrors[] = {
    {R"({"controller": []})", "chassis: unknown key \"controller\""},
    {R"({"controllers": {}})", "controllers: expected an array"},
    {R"({"controllers": [{"name": 5}]})", "controllers[0].name: expected a text or null"},
    {R"({"controllers": [{"name": "A"}, {"name": "A"}]})",
     "controllers[1].name: a second controller named \"A\""},
    {R"({"controllers": [{"vendorId": "0x10000"}]})",
     "controllers[0].vendorId: expected a number from 0x0 to 0xFFFF"},
    {R"({"controllers": [{"bus": 1.5}]})", "controllers[0].bus: expected a number"},
    {R"({"controllers": [{"bus": "12x"}]})", "controllers[0].bus: expected a number"},
    {R"({"controllers": [{"devices": [{"bytes": {}}]}]})",
     "controllers[0].devices[0]: a device needs its 7-bit \"address\""},
    {R"({"controllers": [{"devices": [{"address": "0x80"}]}]})",
     "controllers[0].devices[0].address: expected a number from 0x0 to 0x7F"},
    {R"({"controllers": [{"devices": [{"address": 1}, {"address": "0x01"}]}]})",
     "controllers[0].devices[1]: a second device at address 0x1"},
    {R"({"controllers": [{"devices": [{"address": 1, "bytes": {"0x100": 1}}]}]})",
     "controllers[0].devices[0].bytes.0x100: key \"0x100\" is not a number"},
    {R"({"controllers": [{"devices": [{"address": 1, "words": {"1": 65536}}]}]})",
     "controllers[0].devices[0].words.1: expected a number"},
    {R"({"controllers": [{"devices": [{"address": 1, "blocks": {"1": 7}}]}]})",
     "controllers[0].devices[0].blocks.1: expected an array"},
    {R"({"controllers": [{"devices": [{"address": 1, "adress": 1}]}]})",
     "controllers[0].devices[0]: unknown key \"adress\""},
    {R"({"controllers": [{"eeprom": {"links": 3}}]})",
     "controllers[0].eeprom.links: expected 2 or 4"},
    {R"({"controllers": [{"eeprom": {}}]})", "controllers[0].eeprom: give exactly one of"},
    {R"({"controllers": [{"eeprom": {"links": 2, "hex": "00"}}]})",
     "controllers[0].eeprom: give exactly one of"},
    {R"({"controllers": [{"eeprom": {"hex": "00"}}]})",
     "controllers[0].eeprom.hex: expected a string of 512 hexadecimal digits"},
    {R"({"controllers": [{"eeprom": {"file": "absent.bin"}}]})",
     "controllers[0].eeprom.file: cannot open"},
    {R"({"controllers": [{"eeprom": {"links": 2, "set": {"256": 1}}}]})",
     "controllers[0].eeprom.set.256: key \"256\" is not a number"},
    {R"({"controllers": [{"faults": {"481": -1}}]})",
     "controllers[0].faults.481: not an ordinal this place takes faults for"},
    {R"({"controllers": [{"faults": {"506:1": -1}}]})",
     "controllers[0].faults.506:1: only 421, 1022 (attribute), 1006 (bus) and 1002 take an argument"},
    {R"({"controllers": [{"eeprom": {"bytes": [1, 2]}}]})",
     "controllers[0].eeprom.bytes: expected 256 numbers"},
    {R"({"faults": {"1006:256": -1}})", "faults.1006:256: key \"256\" is not a number from 0 to 0xFF"},
    {R"({"faults": {"1002:1:2": -1}})", "faults.1002:1:2: 1002 takes BUS:DEVICE:FUNCTION"},
    {R"({"faults": {"1002:1:32:0": -1}})", "faults.1002:1:32:0: key \"32\" is not a number from 0 to 0x1F"},
    {R"({"pci": [{"bus": 0, "device": 0, "function": 0, "faults": {"1006": -1}}]})",
     "pci[0].faults.1006: not an ordinal this place takes faults for"},
    {R"({"faults": {"1022:x": -1}})", "faults.1022:x: key \"x\" is not a number"},
    {R"({"faults": {"999": -1}})", "faults.999: not an ordinal"},
    {R"({"faults": {"401": "soon"}})", "faults.401: expected a number"},
    {R"({"pci": [{"bus": 0, "device": 32, "function": 0}]})",
     "pci[0].device: expected a number from 0x0 to 0x1F"},
    {R"({"pci": [{"bus": 0, "device": 0}]})", "pci[0]: a PCI function needs its \"function\""},
    {R"({"pci": [{"bus": 0, "device": 0, "function": 0}, {"bus": 0, "device": 0, "function": 0}]})",
     "pci[1]: a second function at the same bus"},
    {R"({"pci": [{"bus": 0, "device": 0, "function": 0, "secondaryBus": 1}, {"bus": 0, "device": 1, "function": 0, "secondaryBus": 1}]})",
     "pci[1]: a second function with secondary bus 1"},
};

// A text given directly is checked at once, so the load call itself returns the error. The
// expected reason must follow the prefix without a gap, which pins the named place and not just
// the wording. Each load replaces the unreadable text before it, so no reset is needed between
// rows.
TEST_F(ChassisLoading, ChassisThatDoesNotFitIsUnreadableWithItsPlaceNamed) {
    for (const SchemaCase& c : kSchemaErrors) {
        SCOPED_TRACE(c.json);
        testing::internal::CaptureStderr();
        EXPECT_EQ(kvsim_smbus_LoadChassisText(c.json), KVSIM_ERROR_CHASSIS_UNREADABLE);
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_NE(output.find(std::string("kvsmbus simulator: chassis text: ") + c.reason),
                  std::string::npos)
            << output;
    }
}

TEST_F(ChassisLoading, NestingDeeperThan64LevelsIsRefusedBeforeItIsParsed) {
    const auto nested = [](size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // The limit is shown from both sides: 65 levels are refused for depth, while 64 get through
    // and fail only because an array is no chassis. In the third row the enclosing object adds one
    // level to 64 arrays, making 65, and the value of a comment key counts like any other.
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {nested(100000), "nested deeper than 64 levels"},
        {nested(65), "nested deeper than 64 levels"},
        {R"({"controllers": [], "//": )" + nested(64) + "}", "nested deeper than 64 levels"},
        {nested(64), "chassis: expected an object, got an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        testing::internal::CaptureStderr();
        EXPECT_EQ(kvsim_smbus_LoadChassisText(c.text.c_str()), KVSIM_ERROR_CHASSIS_UNREADABLE);
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_NE(output.find(c.reason), std::string::npos) << output.substr(0, 200);
    }
    // The text holds 1000 opening brackets, then an escaped quote and one more. Counting has to
    // stop inside quotes and must not take the escaped quote for the end of the text.
    EXPECT_EQ(kvsim_smbus_LoadChassisText(
                  (R"({"//": ")" + std::string(1000, '[') + R"(\"[", "controllers": []})").c_str()),
              0)
        << "brackets inside a text are no nesting";
}

// Keys that begin with two slashes are skipped at every level tried here, and may carry a suffix
// so that one object can hold several. Numbers may be written as JSON numbers, decimal text or
// hexadecimal text in either case: "0XaB" is 171. An empty object is a valid chassis too, since
// both main parts are optional.
TEST_F(ChassisLoading, CommentKeysNumbersInEverySpellingAndEmptyPartsAreAccepted) {
    EXPECT_EQ(
        kvsim_smbus_LoadChassisText(R"({"//": "a comment", "controllers": [{"//1": "x", "name": "A",
        "enabled": 1, "vendorId": "0XaB", "bus": "12", "devices": [], "faults": {}}], "pci": []})"),
        0);
    EXPECT_EQ(kvsim_smbus_LoadChassisText("{}"), 0);
}

TEST_F(ChassisLoading, TextTakesThePlaceOfTheFileUntilReset) {
    UseChassis(kOneController);
    ASSERT_EQ(kvsim_smbus_LoadChassisText(kTwoControllers), 0);
    EXPECT_EQ(BusOfFirstController(), 2);
    UseChassis(kOneController, "other.json");
    EXPECT_EQ(BusOfFirstController(), 2)
        << "the variable is not looked at while a text is in place";
    // The reset drops the text and goes back to the variable as it stands now, naming the second
    // file, whose first controller has bus 1.
    kvsim_smbus_Reset();
    EXPECT_EQ(BusOfFirstController(), 1);
    EXPECT_EQ(kvsim_smbus_LoadChassisText(nullptr), KVSIM_ERROR_INVALID_ARGUMENT);
}

// A text that cannot be read still takes the place of the file: a good chassis named by the
// variable does not replace it, and opens keep failing until the reset. The captured stderr is
// discarded, since only the codes matter here.
TEST_F(ChassisLoading, UnreadableTextStaysInPlaceUntilReset) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(kvsim_pxibaf_LoadChassisText("nonsense"), KVSIM_ERROR_CHASSIS_UNREADABLE);
    testing::internal::GetCapturedStderr();
    UseChassis(kOneController);
    EXPECT_EQ(kvpxibaf_Open(), KVSIM_ERROR_CHASSIS_UNREADABLE);
    kvsim_pxibaf_Reset();
    EXPECT_EQ(kvpxibaf_Open(), 0);
    EXPECT_EQ(kvpxibaf_Close(), 0);
}

// The ordinals match the calls made above: 401 counts both opens, the failed one too, 402 the
// close, and 1023 the bridge open. Resetting the SMBus simulator clears its own counts and leaves
// the bridge's at 1.
TEST_F(ChassisLoading, CallsAreCountedPerOrdinalFailuresIncludedUntilReset) {
    UseChassis(kOneController);
    uint64_t connection = 0;
    kvsmbus_OpenConnection("A", &connection);
    kvsmbus_OpenConnection("nobody", &connection);
    kvsmbus_CloseConnection(connection);
    kvpxibaf_Open();
    EXPECT_EQ(kvsim_smbus_CallCount(401), 2u);
    EXPECT_EQ(kvsim_smbus_CallCount(402), 1u);
    EXPECT_EQ(kvsim_smbus_CallCount(481), 0u);
    EXPECT_EQ(kvsim_smbus_CallCount(1023), 0u) << "each simulator counts its own calls";
    EXPECT_EQ(kvsim_pxibaf_CallCount(1023), 1u);
    kvsim_smbus_Reset();
    EXPECT_EQ(kvsim_smbus_CallCount(401), 0u);
    EXPECT_EQ(kvsim_pxibaf_CallCount(1023), 1u);
}

}  // namespace
}  // namespace kvsimtest
