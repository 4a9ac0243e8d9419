// The library and its client on the Linux hardware libraries: a fixture sysfs tree for
// the PCI hierarchy and the SMBus adapters, the example descriptions, and a chassis
// EEPROM behind the recording kernel seam at the address the configuration file names.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "KVPXIeSMu.h"
#include "SysfsTree.h"
#include "ClientRuns.h"
#include "support/LibraryUnderTest.h"

namespace {
using namespace kvtest;

const char kModule[] = "Kalvern KVE-4410 (0001:03:00.0 Chassis SMBus)";
const char kController[] = "0001:03:00.0 Chassis SMBus";
const char kModule0[] = "Kalvern KVE-4410 (0000:03:00.0 Chassis SMBus)";
const char kController0[] = "0000:03:00.0 Chassis SMBus";

// The chassis every test sees: the tree, the descriptions, the EEPROM at 0x57. The
// chassis sits in PCI domain 0001 beside a domain 0 with buses of the same numbers, and
// the configuration files are cut at 64 bytes as a user who is not root reads them.
class HardwareStack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tree_ = new SysfsTree;
        AddDecoyDomain0(*tree_);
        BuildChassisTree(*tree_, 1);
        CutConfigSpaces(*tree_, 64);
        const std::filesystem::path root = tree_->Root();
        WriteFile(root / "eeprom.bin", ChassisEepromImage(1));
        WriteFile(root / "hardware.ini", "[ChassisEeprom]\nAddress = 0x57\n");
        WriteFile(root / "registry.ini",
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion]\n"
                  "Path = " KV_SOURCE_DIR "/examples/\n");
        SetEnv("KVPXI_PCI_SYSFS", tree_->PciRoot().c_str());
        SetEnv("KVPXI_I2C_SYSFS", tree_->I2cRoot().c_str());
        SetEnv("KVPXI_I2C_DEV", tree_->DevRoot().c_str());
        SetEnv("KVPXI_HARDWARE_CONFIG", (root / "hardware.ini").c_str());
        SetEnv("KVPXI_REGISTRY", (root / "registry.ini").c_str());
        SetEnv("KVPXI_SMBIOS_DIR", KV_SOURCE_DIR "/examples/smbios");
        SetEnv("KVTEST_FAKE_EEPROM", (root / "eeprom.bin").c_str());
        SetEnv("KVTEST_FAKE_EEPROM_ADDRESS", "0x57");
        // Loaded first, the hardware libraries satisfy the library's dependencies by
        // their names: the simulators beside it stay unloaded.
        smbus_ = dlopen(KV_FAKE_SMBUS, RTLD_NOW | RTLD_GLOBAL);
        pxibaf_ = dlopen(KV_HARDWARE_PXIBAF, RTLD_NOW | RTLD_GLOBAL);
        library_ = new LibraryUnderTest;
    }
    static void TearDownTestSuite() {
        delete library_;
        if (pxibaf_ != nullptr) dlclose(pxibaf_);
        if (smbus_ != nullptr) dlclose(smbus_);
        delete tree_;
    }
    void SetUp() override {
        ASSERT_NE(smbus_, nullptr) << dlerror();
        ASSERT_NE(pxibaf_, nullptr) << dlerror();
        ASSERT_TRUE(library_->Loaded()) << library_->Error();
    }
    const Exports& Api() const { return library_->Api(); }

    static SysfsTree* tree_;
    static void* smbus_;
    static void* pxibaf_;
    static LibraryUnderTest* library_;
};

SysfsTree* HardwareStack::tree_ = nullptr;
void* HardwareStack::smbus_ = nullptr;
void* HardwareStack::pxibaf_ = nullptr;
LibraryUnderTest* HardwareStack::library_ = nullptr;

TEST_F(HardwareStack, TheLibraryUsesTheHardwareLibrariesNotTheSimulators) {
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "kvsim_smbus_Reset"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "kvsim_pxibaf_Reset"), nullptr);
}

TEST_F(HardwareStack, FindsTheModuleOfTheChassisSmbusFunction) {
    uint32_t count = 0;
    ASSERT_EQ(Api().GetCount("Kalvern", "KVE-4410", &count), 0);
    ASSERT_EQ(count, 1u);
    char module[KVPXI_NAME_BUFFER_SIZE] = {}, controller[KVPXI_NAME_BUFFER_SIZE] = {};
    ASSERT_EQ(Api().GetName("Kalvern", "KVE-4410", 1, module, controller), 0);
    EXPECT_STREQ(module, kModule);
    EXPECT_STREQ(controller, kController);
}

TEST_F(HardwareStack, InformationWalksTheFixtureTree) {
    uint32_t count = 0;
    ASSERT_EQ(Api().GetCount("Kalvern", "KVE-4410", &count), 0);
    const struct {
        uint32_t attribute, value;
    } kExpected[] = {
        {100, 4},                                  // links, from EEPROM byte 124
        {101, 4}, {102, 5}, {103, 6}, {104, 7},    // downstream ports' secondary buses
        {105, 8}, {106, 4}, {107, 2}, {108, 1},    // their negotiated link widths
        {0, 8},   {5, 4},                          // from the description
    };
    for (const auto& e : kExpected) {
        uint32_t value = 0;
        EXPECT_EQ(Api().GetInformation(kModule, kController, e.attribute, &value), 0) << e.attribute;
        EXPECT_EQ(value, e.value) << "attribute " << e.attribute;
    }
}

// A test on a tree of its own: the suite's tree is set again after it.
class HardwareStackOnTree : public HardwareStack {
protected:
    void Use(const SysfsTree& tree) {
        SetEnv("KVPXI_PCI_SYSFS", tree.PciRoot().c_str());
        SetEnv("KVPXI_I2C_SYSFS", tree.I2cRoot().c_str());
        SetEnv("KVPXI_I2C_DEV", tree.DevRoot().c_str());
    }
    void TearDown() override { Use(*tree_); }
};

// Two chassis with the same bus numbers in domains 0000 and 0001: each module answers
// from its own domain's tree.
TEST_F(HardwareStackOnTree, TwoChassisInTwoDomainsEachAnswerTheirOwnWidths) {
    SysfsTree tree;
    BuildChassisTree(tree, 0, 0, 10);
    BuildChassisTree(tree, 1, 0, 0, {16, 16, 16, 2, 2});
    Use(tree);
    uint32_t count = 0;
    ASSERT_EQ(Api().GetCount("Kalvern", "KVE-4410", &count), 0);
    ASSERT_EQ(count, 2u);
    const struct {
        const char* module;
        const char* controller;
        uint32_t widths[4];
    } kChassis[] = {{kModule, kController, {16, 16, 2, 2}},
                    {kModule0, kController0, {8, 4, 2, 1}}};
    for (const auto& chassis : kChassis) {
        for (uint32_t link = 0; link < 4; ++link) {
            uint32_t bus = 0, width = 0;
            EXPECT_EQ(Api().GetInformation(chassis.module, chassis.controller, 101 + link, &bus), 0);
            EXPECT_EQ(bus, 4 + link);
            EXPECT_EQ(Api().GetInformation(chassis.module, chassis.controller, 105 + link, &width), 0);
            EXPECT_EQ(width, chassis.widths[link]) << chassis.module << " link " << link + 1;
        }
    }
}

TEST_F(HardwareStack, ChassisEepromComesFromTheConfiguredAddress) {
    uint32_t count = 0;
    ASSERT_EQ(Api().GetCount("Kalvern", "KVE-4410", &count), 0);
    uint8_t image[256] = {};
    ASSERT_EQ(Api().GetChassisEEPROM(kModule, kController, image), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 256), ChassisEepromImage(1));
}

TEST_F(HardwareStack, SmbusOperationReachesTheSeam) {
    uint32_t length = 0;
    uint8_t byte = 0;
    EXPECT_EQ(Api().SMBusOperation(kModule, kController, PXISA_SMBUS_READ_BYTE, 0xAF, 124, 0, 0,
                                   nullptr, &length, &byte), 0);
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(Api().SMBusOperation(kModule, "i2c-0 i2c-gpio0", PXISA_SMBUS_READ_BYTE, 0xAF, 0, 0,
                                   0, nullptr, &length, &byte), KVPXI_HW_ERROR_UNKNOWN_CONTROLLER);
}

using kvtest::ClientRun;

// The client as a user runs it, with the hardware libraries preloaded.
struct ClientCase {
    const char* args;
    int exit;
    const char* pattern;
};

// `args` may start with VARIABLE=VALUE settings for this run only.
std::string RunClient(const std::string& args, int& exit) {
    const std::regex settings("^((?:[A-Z0-9_]+=[^ ]* )*)(.*)$");
    std::smatch parts;
    std::regex_match(args, parts, settings);
    const std::string command = parts[1].str() + "LD_PRELOAD=" KV_FAKE_SMBUS ":" KV_HARDWARE_PXIBAF
                                " " KV_CLIENT " " + parts[2].str() + " 2>&1";
    FILE* client = popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    while (size_t n = fread(chunk, 1, sizeof chunk, client)) out.append(chunk, n);
    const int status = pclose(client);
    exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST_F(HardwareStack, ClientListsInformsDumpsTheEepromAndDiagnoses) {
    const std::string module = std::string("'") + kModule + "' '" + kController + "'";
    const ClientCase kCases[] = {
        {"list", 0, "Kalvern KVE-4410 \\(0001:03:00.0 Chassis SMBus\\) +0001:03:00.0 Chassis SMBus +Embedded"},
        {"--json list", 0, "\"smbus\": \"0001:03:00.0 Chassis SMBus\""},
        {"info", 0, "standard 102 +link 2 bus behind its bridge \\(hex\\) +05 +ok"},
        {"info", 0, "standard 105 +link 1 bridge value \\(attribute 8\\) +8 +ok"},
        {"diagnose", 0, "Kalvern KVE-4410 \\(Embedded\\): 1 module\n +0001:03:00.0 Chassis SMBus: taken as "
                        "'Kalvern KVE-4410 \\(0001:03:00.0 Chassis SMBus\\)'\n +EEPROM: ok\n +link count: ok \\(4\\)\n"
                        " +link paths: 1: ok 2: ok 3: ok 4: ok"},
        {"diagnose", 0, "0001:00:1f.4 SMBus I801 adapter at efa0: not taken: IDs 0x8086:0x7A23"},
        // A user who may not open /dev/i2c-N (EACCES) learns why no module is found.
        {"KVTEST_FAKE_OPEN_ERRNO=13 diagnose Kalvern KVE-4410", 0,
         "0001:03:00.0 Chassis SMBus: not taken: .*-72005 \\(KVPXI_HW_ERROR_PERMISSION\\)"},
        {"eeprom", 0, "valid"},
        {"smbus list", 0, "0001:03:00.0 Chassis SMBus +i2c-2 +yes +0x1AB4:0x0201"},
        {"KVTEST_FAKE_OPEN_ERRNO=13 --json smbus list", 0,
         "\"adapter\": \"i2c-2\",\n *\"bus\": 3,\n *\"enabled\": null,\n *\"enabledError\": "
         "\"-72005 \\(KVPXI_HW_ERROR_PERMISSION\\)\",\n *\"enabledStatus\": -72005"},
        {"KVTEST_FAKE_OPEN_ERRNO=13 smbus list", 0, "note: '0001:03:00.0 Chassis SMBus' \\(i2c-2\\): no "
         "permission to open .*/i2c-2 read-write: the udev rule 99-kvpxi-i2c.rules"},
        {"KVPXI_I2C_SYSFS=/nonexistent-i2c smbus list", 1,
         "-52006 \\(KVPXI_ERROR_NO_CONTROLLERS\\).*\n.*/nonexistent-i2c/devices does not exist"},
        {"smbus get '0001:03:00.0 Chassis SMBus' 0x57 0x7c", 0, "0x01"},
        {"smbus get 'i2c-1 DPDDC-B' 0x57 0x7c", 1, "-72012 \\(KVPXI_HW_ERROR_UNKNOWN_CONTROLLER\\)"},
        // What an adapter can do, as i2cdetect -F says it; one of I2C transfers only is
        // marked and serves no module.
        {"smbus funcs '0001:03:00.0 Chassis SMBus'", 0,
         "^Functionalities implemented by 0001:03:00.0 Chassis SMBus \\(i2c-2\\):\nI2C {30}no\n"
         "SMBus Quick Command {14}yes\n(.*\n){12}I2C Block Read {19}yes\n$"},
        {"KVTEST_FAKE_FUNCS=0x1 smbus funcs i2c-2", 0, "\nI2C +yes\n(.*\n){4}SMBus Read Byte +no\n"},
        {"KVTEST_FAKE_FUNCS=0x1 smbus funcs i2c-2", 0, "note: '0001:03:00.0 Chassis SMBus' serves no module: "
         "its adapter lacks SMBus Read Byte and I2C Block Read"},
        {"KVTEST_FAKE_FUNCS=0x1 smbus list", 0, "0001:03:00.0 Chassis SMBus +i2c-2 +no \\(needs SMBus Read Byte "
         "or I2C Block Read\\) +0x1AB4:0x0201"},
        {"KVTEST_FAKE_FUNCS=0x1 --json smbus list", 0, "\"enabledStatus\": -72019,\n *\"missingForModules\": "
         "\\[\n *\"SMBus Read Byte\",\n *\"I2C Block Read\"\n *\\]"},
        {"KVTEST_FAKE_FUNCS=0x1 diagnose Kalvern KVE-4410", 0,
         "0001:03:00.0 Chassis SMBus: not taken: .*-72019 \\(KVPXI_HW_ERROR_NO_EEPROM_TRANSACTIONS\\)"},
    };
    for (const ClientCase& c : kCases) {
        std::string args = c.args;
        if (args == "info" || args == "eeprom") args += " " + module;
        int exit = -1;
        const std::string out = RunClient(args, exit);
        EXPECT_EQ(exit, c.exit) << args << "\n" << out;
        EXPECT_TRUE(std::regex_search(out, std::regex(c.pattern))) << args << "\n" << out;
    }
    // The simulator cannot tell what an adapter can do.
    const ClientRun simulated = kvtest::RunClient(KV_CLIENT, {"--simulate", "smbus", "funcs", "SMBus 0"},
                                                  "KVSIM_CHASSIS=" KV_SOURCE_DIR "/examples/chassis.json");
    EXPECT_EQ(simulated.exit, 1);
    EXPECT_NE(simulated.err.find("does not tell what an adapter can do"), std::string::npos) << simulated.err;
}

// The client over trees of their own, each with one fault: what it says, and that the
// rest still answers.
TEST_F(HardwareStack, ClientNamesEachFaultOfTheTreeAtItsCause) {
    namespace fs = std::filesystem;
    const std::string module = "'Kalvern KVE-4410 (0000:03:00.0 Chassis SMBus)' '0000:03:00.0 Chassis SMBus'";
    const std::string ports = "sys/devices/pci0000:00/0000:00:1c.0/0000:01:00.0/";
    const auto unreadableWidth = [&](SysfsTree&, SysfsTree& pci) {
        CutConfigSpaces(pci, 64);
        fs::remove(pci.Root() / (ports + "0000:02:03.0/current_link_width"));
    };
    // A file where the folder should be: opendir fails with ENOTDIR, even for root.
    const auto unreadableI2c = [](SysfsTree& i2c, SysfsTree&) {
        fs::remove_all(i2c.Root() / "sys/bus/i2c/devices");
        WriteFile(i2c.Root() / "sys/bus/i2c/devices", "");
    };
    const struct {
        const char* what;
        std::function<void(SysfsTree& i2c, SysfsTree& pci)> harm;
        std::string args;
        int exit;
        const char* pattern;
        const char* once;  // a text the output holds exactly once
    } kCases[] = {
        {"a dangling PCI entry and a function without vendor or resource",
         [&](SysfsTree&, SysfsTree& pci) {
             PciFunctionSpec gone;
             gone.bus = 0x40, gone.device = 1;
             fs::remove_all(pci.Root() / "sys/devices" / pci.AddPciFunction("", gone));
             PciFunctionSpec bare;
             bare.bus = 0x41, bare.attributeFiles = false;
             pci.AddPciFunction("", bare);
         },
         "diagnose Kalvern KVE-4410", 0,
         "link paths: 1: ok 2: ok 3: ok 4: ok\n(.*\n)*PCI functions the bridge library skipped:\n"
         "  0000:40:01.0: skipped: .*/devices/0000:40:01.0 leads to no folder \\(the function was removed\\)\n", ""},
        {"a link that is down", [&](SysfsTree&, SysfsTree& pci) {
             CutConfigSpaces(pci, 64);
             WriteFile(pci.Root() / (ports + "0000:02:02.0/current_link_width"), "0\n");
         }, "info " + module, 0, "standard 106 +link 2 bridge value \\(attribute 8\\) +0 +ok", ""},
        {"a link width that cannot be read", unreadableWidth, "info " + module, 1,
         "-72026 \\(KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE\\).*; link 3: PCI function 0000:02:03.0: its link "
         "width cannot be read from .*/devices/0000:02:03.0/current_link_width",
         "current_link_width"},
        {"the same in diagnose", unreadableWidth, "diagnose Kalvern KVE-4410", 0,
         "link paths: -\n +why: link 3: PCI function 0000:02:03.0: its link width cannot be read from "
         ".*/devices/0000:02:03.0/current_link_width\n", "current_link_width"},
        {"a configuration space of 0 bytes", [&](SysfsTree&, SysfsTree& pci) {
             fs::resize_file(pci.Root() / (ports + "0000:02:03.0/config"), 0);
         }, "info " + module, 1,
         "-72026 \\(KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE\\).*; link 3: PCI function 0000:02:03.0: the bus "
         "behind it cannot be read from .*/devices/0000:02:03.0/config", "/config"},
        // The controller's domain is not in the PCI tree, whose two domains have its bus.
        {"a domain the bridge library cannot tell", [&](SysfsTree& i2c, SysfsTree& pci) {
             BuildChassisTree(i2c, 7, 0, 20);
             BuildChassisTree(pci, 2, 0, 10);
         }, "info 'Kalvern KVE-4410 (0007:03:00.0 Chassis SMBus)' '0007:03:00.0 Chassis SMBus'", 1,
         "-72027 \\(KVPXI_HW_ERROR_PCI_DOMAIN\\).*; link 1: the SMBus controller's PCI domain 0007 is not "
         "in .*sys/bus/pci/devices", "0007 is not"},
        {"an unreadable i2c devices folder", unreadableI2c, "smbus list", 1,
         "-72018 \\(KVPXI_HW_ERROR_I2C_SYSFS_UNREADABLE\\).*\n.*the i2c sysfs folder .*/sys/bus/i2c/devices "
         "cannot be read: Not a directory", "Not a directory"},
        {"the same in list", unreadableI2c, "list", 1, "the i2c sysfs folder .*/sys/bus/i2c/devices cannot be read: Not a directory", ""},
        {"the same in diagnose", unreadableI2c, "diagnose", 1, "why: the i2c sysfs folder .*/sys/bus/i2c/devices cannot be read: Not a directory", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SysfsTree i2c, pci;
        BuildChassisTree(i2c);
        BuildChassisTree(pci);
        c.harm(i2c, pci);
        int exit = -1;
        const std::string out = RunClient("KVPXI_PCI_SYSFS=" + pci.PciRoot() + " KVPXI_I2C_SYSFS=" + i2c.I2cRoot() +
                                              " KVPXI_I2C_DEV=" + i2c.DevRoot() + " " + c.args,
                                          exit);
        EXPECT_EQ(exit, c.exit) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex(c.pattern))) << out;
        if (*c.once != '\0') {
            const size_t first = out.find(c.once);
            EXPECT_TRUE(first != std::string::npos && out.find(c.once, first + 1) == std::string::npos) << out;
        }
    }
}

// Adapter names are the kernel's bytes; the client shows those that are not UTF-8 escaped.
TEST_F(HardwareStack, AnAdapterNameThatIsNotUtf8ReachesTheClientEscaped) {
    SysfsTree tree;
    PciFunctionSpec smbus;
    smbus.bus = 3, smbus.vendorId = 0x1ab4, smbus.deviceId = 0x0201, smbus.classCode = 0x0c0500;
    const std::string function = tree.AddPciFunction("", smbus);
    tree.AddI2cAdapter(function, 2, "Chassis \xFF\xFE SMBus");
    tree.AddI2cAdapter(function, 4, "Cut \xE2\x82");  // the kernel's cut inside a character
    // The module names carry the controller names: list and diagnose show them too.
    for (const char* args : {"--json smbus list", "smbus list", "--json list", "--json diagnose"}) {
        SCOPED_TRACE(args);
        int exit = -1;
        const std::string out = RunClient("KVPXI_PCI_SYSFS=" + tree.PciRoot() + " KVPXI_I2C_SYSFS=" + tree.I2cRoot() +
                                              " KVPXI_I2C_DEV=" + tree.DevRoot() + " " + args,
                                          exit);
        EXPECT_TRUE(exit == 0 || exit == 1) << out;  // the walk has no switch in this tree
        const std::string escape = std::string(args).rfind("--json", 0) == 0 ? "\\\\x" : "\\x";
        EXPECT_NE(out.find("0000:03:00.0 Chassis " + escape + "FF" + escape + "FE SMBus"), std::string::npos) << out;
        EXPECT_NE(out.find("0000:03:00.0 Cut " + escape + "E2" + escape + "82"), std::string::npos) << out;
    }
}

// kvpxi capture on the hardware libraries, replayed by the simulators: the five module
// commands and topology answer alike (the kernel seam, the i2c-dev stand-in under the real libi2c,
// and a controller the user may not open), and the topology marks the links that run
// narrower than the description allows.
TEST_F(HardwareStack, CaptureReplaysOnTheSimulatorsAsOnTheHardware) {
    const std::string seam = "LD_PRELOAD=" KV_FAKE_SMBUS ":" KV_HARDWARE_PXIBAF;
    const struct {
        const char* name;
        std::string prefix;
        size_t commands;  // list, diagnose and topology, and three per module
    } kSetUps[] = {
        {"kernel seam", seam, 6},
        {"i2c-dev stand-in", "KVSHIM_DEV=" + tree_->DevRoot() + " LD_PRELOAD=" KV_I2CDEV_STANDIN
                             ":" KV_HARDWARE_SMBUS ":" KV_HARDWARE_PXIBAF, 6},
        {"no permission", "KVTEST_FAKE_OPEN_ERRNO=13 " + seam, 3},
    };
    for (const auto& setUp : kSetUps) {
        SCOPED_TRACE(setUp.name);
        const TempDir dir;
        const std::string captured = (dir.Path() / "captured").string();
        // The stand-in logs each kernel request: a capture's are reads only.
        const std::string requests = (dir.Path() / "requests.log").string();
        const ClientRun capture = kvtest::RunClient(KV_CLIENT, {"capture", captured},
                                                    "KVSHIM_LOG=" + requests + " " + setUp.prefix);
        ASSERT_EQ(capture.exit, 0) << capture.err;
        if (setUp.prefix.find("KVSHIM_DEV") != std::string::npos) {
            const std::vector<std::string> lines = ReadLines(requests);
            EXPECT_FALSE(lines.empty());
            for (const std::string& line : lines) {
                EXPECT_NE(line.find(" rw=1 "), std::string::npos) << line;
            }
        }
        std::vector<std::vector<std::string>> commands = {{"list"}, {"diagnose"}, {"topology"}};
        const nlohmann::json listed =
            kvtest::RunClient(KV_CLIENT, {"--json", "list"}, setUp.prefix).Json();
        for (const auto& pair : listed["result"]["pairs"]) {
            for (const auto& module : pair["modules"]) {
                for (const char* command : {"info", "eeprom", "p2p-matrix"}) {
                    commands.push_back({command, module["name"].get<std::string>()});
                }
            }
        }
        EXPECT_EQ(commands.size(), setUp.commands);
        const std::vector<std::string> folders = {KV_SOURCE_DIR "/examples/", captured + "/"};
        for (const auto& command : commands) {
            std::vector<std::string> args = {"--json"};
            args.insert(args.end(), command.begin(), command.end());
            const ClientRun original = kvtest::RunClient(KV_CLIENT, args, setUp.prefix);
            args.insert(args.begin(), {"--simulate", "--from", captured});
            const ClientRun replay = kvtest::RunClient(KV_CLIENT, args);
            std::vector<std::string> found;
            Differences(Normalised(original.Json(), folders), Normalised(replay.Json(), folders),
                        "", found);
            EXPECT_TRUE(found.empty()) << command.front() << ":\n" << ::testing::PrintToString(found);
        }
    }
    // Widths 8, 4, 2 and 1 where the description allows 8, 8, 4 and 4.
    const ClientRun tree = kvtest::RunClient(KV_CLIENT, {"topology"}, seam);
    ASSERT_EQ(tree.exit, 0) << tree.err;
    for (const char* link : {"link 1: bus 04, width 8, maximum 8\n",
                             "link 2: bus 05, width 4, maximum 8 (below the maximum)\n",
                             "link 4: bus 07, width 1, maximum 4 (below the maximum)\n"}) {
        EXPECT_NE(tree.out.find(link), std::string::npos) << link << tree.out;
    }
}

}  // namespace
