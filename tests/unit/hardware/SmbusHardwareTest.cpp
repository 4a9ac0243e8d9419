// libkvsmbus.so's code over a fixture i2c sysfs tree, with the kernel seam recording:
// which adapters are controllers, what each transaction asks of the kernel, and how
// kernel errors come back.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "EnabledFlags.h"
#include "HardwareStatus.h"
#include "I2cAdapters.h"
#include "RecordingI2cBackend.h"
#include "SmbusAbsence.h"
#include "SysfsTree.h"
#include "bridgeaccess/kvsmbus.h"
#include "kvhw_smbus_extras.h"

namespace {
using namespace kvtest;

// Gives each test its own fixture tree, the environment variables that lead the library to it, and
// a recording bus in its default state. The bus is one global shared by all tests, so whatever a
// test scripts on it lasts until the next ResetBus().
class SmbusHardware : public ::testing::Test {
protected:
    void SetUp() override {
        BuildChassisTree(tree_);
        SetEnv("KVPXI_I2C_SYSFS", tree_.I2cRoot().c_str());
        SetEnv("KVPXI_I2C_DEV", tree_.DevRoot().c_str());
        SetEnv("KVPXI_HARDWARE_CONFIG", (tree_.Root() / "hardware.ini").c_str());
        ResetBus();
    }
    // Closes the connection made through Connect() and then checks the descriptor count. A test
    // that opens connections into its own variables has to close them itself, or the count check
    // here fails.
    void TearDown() override {
        if (connection_ != 0) EXPECT_EQ(kvsmbus_CloseConnection(connection_), 0);
        EXPECT_EQ(Bus().openDescriptors, 0) << "a device was left open";
    }

    // Keeps the handle in connection_ for TearDown to close. A second call overwrites it, so close
    // the first connection before connecting again. The check is an EXPECT because ASSERT macros
    // need a function that returns void.
    uint64_t Connect(const char* name = "0000:03:00.0 Chassis SMBus") {
        EXPECT_EQ(kvsmbus_OpenConnection(name, &connection_), 0);
        return connection_;
    }

    SysfsTree tree_;
    uint64_t connection_ = 0;
};

struct ListedController {
    std::string name;
    uint16_t vendor, product, bus;
    uint32_t enabled;
};

// Walks the handle list through the public attribute calls and returns plain copies, so callers
// can compare controllers without holding handles. Failed checks are reported but do not stop the
// walk.
std::vector<ListedController> ListAll() {
    uint32_t count = 0;
    int32_t status = 0;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    std::vector<ListedController> result;
    for (uint32_t i = 0; i < count; ++i) {
        ListedController c{};
        const char* name = nullptr;
        EXPECT_EQ(kvsmbus_GetControllerAttribute(list[i], kSmbusAttributeName, &name), 0);
        // Copied into the string while the list is still held, so the result does not depend on
        // the library's pointer after the release below.
        c.name = name;
        EXPECT_EQ(kvsmbus_GetControllerAttribute(list[i], kSmbusAttributeVendorId, &c.vendor), 0);
        EXPECT_EQ(kvsmbus_GetControllerAttribute(list[i], kSmbusAttributeProductId, &c.product), 0);
        EXPECT_EQ(kvsmbus_GetControllerAttribute(list[i], kSmbusAttributeBus, &c.bus), 0);
        // The status of this call is not checked: listing a controller must work whether or not
        // its device node opens. The flag starts at 0 because c is value-initialized.
        kvsmbus_GetControllerAttribute(list[i], kSmbusAttributeEnabled, &c.enabled);
        result.push_back(c);
    }
    EXPECT_EQ(kvsmbus_ReleaseControllerList(count, list), 0);
    return result;
}

// The order follows the adapter number, not the PCI address: bus 3 comes before bus 0 because its
// adapter is i2c-2 and the other one is i2c-3.
TEST_F(SmbusHardware, ListsOnlyAdaptersOfPciSmbusFunctionsInAdapterOrder) {
    const std::vector<ListedController> listed = ListAll();
    ASSERT_EQ(listed.size(), 2u);  // not the GPIO adapter, the display adapter, the mux child
    EXPECT_EQ(listed[0].name, "0000:03:00.0 Chassis SMBus");
    EXPECT_EQ(listed[0].vendor, 0x1ab4);
    EXPECT_EQ(listed[0].product, 0x0201);
    EXPECT_EQ(listed[0].bus, 3);
    // Enabled, because the default script lets the open succeed and offers the SMBus reads that
    // the EEPROM needs.
    EXPECT_EQ(listed[0].enabled, 1u);
    EXPECT_EQ(listed[1].name, "0000:00:1f.4 SMBus I801 adapter at efa0");
    EXPECT_EQ(listed[1].vendor, 0x8086);
    EXPECT_EQ(listed[1].bus, 0);
}

// Covers two fallbacks at once: the parent is found through a "device" link rather than from the
// adapter's place in the tree, and the vendor, device and class are available only from the
// configuration space because attributeFiles is off.
TEST(SmbusHardwareTrees, ParentByDeviceLinkAndIdsFromConfigSpaceAlone) {
    SysfsTree tree;
    PciFunctionSpec smbus;
    smbus.bus = 4, smbus.device = 0x1f, smbus.function = 3, smbus.vendorId = 0x1022;
    smbus.deviceId = 0x790b, smbus.classCode = 0x0c0500, smbus.attributeFiles = false;
    const std::string function = tree.AddPciFunction("", smbus);
    // An adapter folder of its own in the bus folder, naming its parent by a link.
    const std::filesystem::path adapter = tree.Root() / "sys/bus/i2c/devices/i2c-9";
    std::filesystem::create_directories(adapter);
    // AddPciFunction returned a path relative to sys/devices, so it is joined to that folder to
    // make the link target.
    std::filesystem::create_symlink(tree.Root() / "sys/devices" / function, adapter / "device");
    SetEnv("KVPXI_I2C_SYSFS", tree.I2cRoot().c_str());
    std::vector<kvhw::tSmbusAdapter> found;
    ASSERT_EQ(kvhw::FindSmbusAdapters(tree.I2cRoot(), found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "0000:04:1f.3");  // no name file
    EXPECT_EQ(found[0].vendorId, 0x1022);
    EXPECT_EQ(found[0].deviceId, 0x790b);
    EXPECT_EQ(found[0].bus, 4);
}

// Only the SMBus class (0x0C05) makes a controller: the chipset's I2C controllers and the
// other serial-bus functions have adapters too. The class comes from the attribute file
// or, where a tree lacks it, from the configuration space.
TEST(SmbusHardwareTrees, OnlyAnSmbusFunctionIsAController) {
    // Base class and subclass must both match, which are the upper 16 of the 24 bits: 0x0c0500
    // gives 0x0c05 and is taken, 0x0d0500 has the right subclass under another base class, and
    // 0x000c05 holds the right digits one byte too low.
    const struct {
        uint32_t classCode;
        bool taken;
    } kCases[] = {
        {0x0c0500, true},  {0x0c8000, false},  // an I2C controller: serial bus, other
        {0x0c0330, false},                     // USB
        {0x0c0000, false}, {0x0c0700, false}, {0x0c0400, false}, {0x0c0600, false},
        {0x0d0500, false}, {0x000c05, false},
    };
    for (const auto& c : kCases) {
        // Both sources of the class must lead to the same decision, so each class code runs once
        // with attribute files and once without.
        for (bool attributeFiles : {true, false}) {
            char what[32];
            std::snprintf(what, sizeof what, "class 0x%06x from %s", c.classCode,
                          attributeFiles ? "its file" : "config");
            SCOPED_TRACE(what);
            // A fresh tree for each pass, so an adapter from an earlier case cannot be counted in
            // this one.
            SysfsTree tree;
            PciFunctionSpec function;
            function.device = 0x15, function.classCode = c.classCode;
            function.attributeFiles = attributeFiles;
            tree.AddI2cAdapter(tree.AddPciFunction("", function), 4, "chipset I2C adapter");
            std::vector<kvhw::tSmbusAdapter> found;
            ASSERT_EQ(kvhw::FindSmbusAdapters(tree.I2cRoot(), found), 0);
            EXPECT_EQ(found.size(), c.taken ? 1u : 0u);
        }
    }
}

TEST_F(SmbusHardware, NoTreeMeansNoControllers) {
    SetEnv("KVPXI_I2C_SYSFS", (tree_.Root() / "absent").c_str());
    // Starts at a nonzero value so that the 0 expected below proves the call wrote the count even
    // though it returned no list.
    uint32_t count = 7;
    int32_t status = 0;
    EXPECT_EQ(kvsmbus_ListControllers(&count, &status), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(status, KVPXI_ERROR_NO_CONTROLLERS);
}

// Compares the lines from AbsenceReasons() with one pattern each, in order and in exact number. A
// usable controller yields no lines at all, hence the empty pattern list in the first case.
TEST_F(SmbusHardware, SaysWhyNoControllerIsUsable) {
    // Each case changes the shared tree; the reasons must name what is missing.
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas below capture nothing: they get the tree as an
        // argument and reach the script through the global Bus().
        void (*arrange)(SysfsTree&);
        std::vector<const char*> patterns;  // one per reason line, in order
    } kCases[] = {
        {"a usable controller", [](SysfsTree&) {}, {}},
        {"no i2c tree",
         [](SysfsTree& tree) { SetEnv("KVPXI_I2C_SYSFS", (tree.Root() / "absent").c_str()); },
         {"absent/devices does not exist \\(KVPXI_I2C_SYSFS names that folder\\)"}},
        {"no adapter on an SMBus function",
         [](SysfsTree& tree) {
             // With these three entries gone, two adapters are left to explain. The result is
             // three lines: a headline, then one line for each adapter with the reason it was not
             // taken.
             for (const char* entry : {"i2c-2", "i2c-3", "i2c-5"}) {
                 std::filesystem::remove(tree.Root() / "sys/bus/i2c/devices" / entry);
             }
         },
         {"no i2c adapter in .* belongs to a PCI SMBus function",
          "^i2c-0 'i2c-gpio0': not taken: its parent i2c-gpio.0 is not a PCI function$",
          "^i2c-1 'DPDDC-B': not taken: its parent PCI function 0000:00:02.0 is of class 0x0300, "
          "not SMBus \\(0x0c05\\)$"}},
        {"i2c-dev not loaded", [](SysfsTree&) { Bus().openError = ENOENT; },
         {"'0000:03:00.0 Chassis SMBus' \\(i2c-2\\): no .*/i2c-2: the i2c-dev kernel module is not loaded",
          "'0000:00:1f.4 SMBus I801 adapter at efa0' \\(i2c-3\\): no .*/i2c-3"}},
        {"no permission", [](SysfsTree&) { Bus().openError = EACCES; },
         {"no permission to open .*/i2c-2 read-write: the udev rule 99-kvpxi-i2c.rules gives i2c-\\* "
          "nodes to group 'i2c'",
          "i2c-3"}},
        {"adapters of I2C transfers only", [](SysfsTree&) { Bus().funcs = I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK; },
         {"'0000:03:00.0 Chassis SMBus' \\(i2c-2\\): its adapter offers neither SMBus Read Byte nor I2C Block "
          "Read, so no module's chassis EEPROM can be read through it \\(kvpxi smbus funcs",
          "\\(i2c-3\\): its adapter offers neither"}},
        // Not the udev rule's advice: the folder itself is named.
        {"an i2c devices folder that cannot be read",
         [](SysfsTree& tree) {
             const std::filesystem::path devices = tree.Root() / "sys/bus/i2c/devices";
             std::filesystem::remove_all(devices);
             // A plain file where the folder should be makes the directory read fail with ENOTDIR.
             // Unlike a removed permission bit, this also works when the tests run as root.
             WriteFile(devices, "");
         },
         {"^the i2c sysfs folder .*/sys/bus/i2c/devices cannot be read: Not a directory \\(-72018\\)$"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SysfsTree tree;
        BuildChassisTree(tree);
        // Set again for each case because an earlier case points the variable at an absent folder.
        // Only the sysfs root moves to the local tree. The device root stays the fixture's, and
        // the patterns accept any path before the node name.
        SetEnv("KVPXI_I2C_SYSFS", tree.I2cRoot().c_str());
        // Drops the open error or function mask that the previous case scripted. Without this, the
        // later cases would report the earlier fault.
        ResetBus();
        c.arrange(tree);
        const std::vector<std::string> reasons = kvhw::AbsenceReasons();
        // An ASSERT, because the loop below indexes the patterns with the position of each reason
        // and needs both lists to be equally long.
        ASSERT_EQ(reasons.size(), c.patterns.size()) << (reasons.empty() ? "" : reasons[0]);
        for (size_t i = 0; i < reasons.size(); ++i) {
            // A search, not a full match: a pattern may match anywhere in the line unless it
            // carries its own ^ or $.
            EXPECT_TRUE(std::regex_search(reasons[i], std::regex(c.patterns[i]))) << reasons[i];
        }
    }
}

// The controller name is built from the PCI address and the adapter's own name, without the i2c
// number. A name saved before a reboot therefore still finds its device when i2c-2 has become
// i2c-8.
TEST_F(SmbusHardware, NamesSurviveAdapterRenumbering) {
    // The same chassis after a reboot in which another driver took i2c-2 first.
    SysfsTree renumbered;
    PciFunctionSpec smbus;
    smbus.bus = 3, smbus.vendorId = 0x1ab4, smbus.deviceId = 0x0201, smbus.classCode = 0x0c0500;
    renumbered.AddI2cAdapter(renumbered.AddPciFunction("", smbus), 8, "Chassis SMBus");
    std::vector<kvhw::tSmbusAdapter> before, after;
    ASSERT_EQ(kvhw::FindSmbusAdapters(tree_.I2cRoot(), before), 0);
    ASSERT_EQ(kvhw::FindSmbusAdapters(renumbered.I2cRoot(), after), 0);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].name, before[0].name);
    EXPECT_EQ(after[0].number, 8u);
    SetEnv("KVPXI_I2C_SYSFS", renumbered.I2cRoot().c_str());
    Connect();
    // The same name now leads to the new node. The device root is still that of tree_, since only
    // the sysfs variable was changed.
    EXPECT_EQ(Bus().opened.back(), tree_.DevRoot() + "/i2c-8");
}

// A controller whose node cannot be opened stays in the list: both flags are returned, with value
// 0 and the reason as status. Opening a connection by name reports the same reason.
TEST_F(SmbusHardware, ADeviceNodeThatCannotBeOpenedDisablesTheControllerAndSaysWhy) {
    Bus().openError = EACCES;
    const std::vector<EnabledFlag> flags = EnabledFlags();
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0].status, KVPXI_HW_ERROR_PERMISSION);
    EXPECT_EQ(flags[0].value, 0u);
    // The first open recorded is the chassis adapter's node, which shows that the flag comes from
    // a real attempt to open the device.
    EXPECT_EQ(Bus().opened.front(), tree_.DevRoot() + "/i2c-2");

    uint64_t connection = 0;
    EXPECT_EQ(kvsmbus_OpenConnection("0000:03:00.0 Chassis SMBus", &connection), KVPXI_HW_ERROR_PERMISSION);
}

// Either Read Byte Data or I2C Block Read is enough to enable a controller, and neither of the
// first two masks has one of them. The second mask can write byte data and do plain byte
// transfers, but it has no read that takes a command, so it is refused too.
TEST_F(SmbusHardware, AnI2cOnlyAdapterIsNoModulesControllerAndSaysWhatItOffers) {
    const struct {
        unsigned long funcs;
        int32_t status;
    } kCases[] = {
        {I2C_FUNC_I2C, KVPXI_HW_ERROR_NO_EEPROM_TRANSACTIONS},
        {I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_WRITE_BYTE_DATA,
         KVPXI_HW_ERROR_NO_EEPROM_TRANSACTIONS},
        {I2C_FUNC_SMBUS_READ_BYTE_DATA, 0},  // byte reads are enough for the EEPROM
        {I2C_FUNC_SMBUS_READ_I2C_BLOCK, 0},
    };
    for (const auto& c : kCases) {
        Bus().funcs = c.funcs;
        const std::vector<EnabledFlag> flags = EnabledFlags();
        ASSERT_EQ(flags.size(), 2u);
        EXPECT_EQ(flags[0].status, c.status) << std::hex << c.funcs;
        EXPECT_EQ(flags[0].value, c.status == 0 ? 1u : 0u);
        uint64_t funcs = 0;
        // The function mask can be asked for even when the controller is disabled, so a user can
        // see what the adapter does offer.
        EXPECT_EQ(kvhw_smbus_Functionality("0000:03:00.0 Chassis SMBus", &funcs), 0);
        EXPECT_EQ(funcs, c.funcs);
    }
    // This adapter exists in the tree but is not a controller, so it is refused by name and its
    // functions are not reported.
    uint64_t funcs = 0;
    EXPECT_EQ(kvhw_smbus_Functionality("i2c-0 i2c-gpio0", &funcs), KVPXI_HW_ERROR_UNKNOWN_CONTROLLER);
    Bus().openError = EACCES;
    EXPECT_EQ(kvhw_smbus_Functionality("0000:03:00.0 Chassis SMBus", &funcs), KVPXI_HW_ERROR_PERMISSION);
}

TEST_F(SmbusHardware, AnUnreadableI2cFolderHasItsOwnCode) {
    const std::filesystem::path devices = tree_.Root() / "sys/bus/i2c/devices";
    std::filesystem::remove_all(devices);
    WriteFile(devices, "");
    uint32_t count = 7;
    int32_t status = 0;
    EXPECT_EQ(kvsmbus_ListControllers(&count, &status), nullptr);
    // An absent folder means no controllers, while a folder that exists but cannot be listed is an
    // error of its own. Both return a null list, so only the status tells them apart, and opening
    // by name gives the same code as listing.
    EXPECT_EQ(status, KVPXI_HW_ERROR_I2C_SYSFS_UNREADABLE);
    uint64_t connection = 0;
    EXPECT_EQ(kvsmbus_OpenConnection("0000:03:00.0 Chassis SMBus", &connection), KVPXI_HW_ERROR_I2C_SYSFS_UNREADABLE);
}

// Adapter names are bytes: what the kernel wrote reaches the caller unchanged, whether
// or not it is UTF-8 (the client escapes what is not).
TEST(SmbusControllerName, KeepsTheKernelsBytesWhetherOrNotTheyAreUtf8) {
    // Three ways to break UTF-8: bytes that can never occur in it, a lead byte with nothing after
    // it, and a valid two-byte character followed by a three-byte one that lacks its last byte.
    for (const std::string name : {std::string("Chassis \xFF\xFE SMBus"), std::string("Chassis SMBus \xC3"),
                                   std::string("Ch\xC3\xA2ssis \xE2\x82")}) {
        SysfsTree tree;
        PciFunctionSpec smbus;
        smbus.bus = 3, smbus.vendorId = 0x1ab4, smbus.deviceId = 0x0201, smbus.classCode = 0x0c0500;
        tree.AddI2cAdapter(tree.AddPciFunction("", smbus), 2, name);
        SetEnv("KVPXI_I2C_SYSFS", tree.I2cRoot().c_str());
        const std::vector<ListedController> listed = ListAll();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].name, "0000:03:00.0 " + name);
    }
    // A name cut to fit the module name buffer is cut before a character, never inside.
    const std::string cut = kvhw::ControllerName("0000:00:1f.4", std::string(46, 'x') + "\xE2\x82\xAC");
    EXPECT_EQ(cut, "0000:00:1f.4 " + std::string(46, 'x'));
}

// The list of open connections belongs to the thread that opened them. Each entry is checked by
// domain and bus, which are enough to tell the functions used here apart.
TEST_F(SmbusHardware, AThreadsOpenConnectionsNameTheirPciFunctionsNewestFirst) {
    SysfsTree second;
    // The second chassis sits in PCI domain 1, so its controller is named 0001:03:00.0 and differs
    // from the first only in the domain.
    BuildChassisTree(second, 1, 0, 10);
    // Asks on whichever thread calls it, so the same lambda can be used on the main thread and on
    // the second one below.
    const auto held = [] {
        kvhw_smbus_Connection found[KVHW_SMBUS_THREAD_CONNECTIONS] = {};
        uint32_t count = 0;
        EXPECT_EQ(kvhw_smbus_ThreadConnections(found, KVHW_SMBUS_THREAD_CONNECTIONS, &count), 0);
        std::vector<std::pair<uint32_t, uint32_t>> functions;
        for (uint32_t i = 0; i < count; ++i) functions.emplace_back(found[i].domain, found[i].bus);
        return functions;
    };
    using Held = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(held(), Held{});
    uint64_t smbus0 = 0, chassis = 0;
    ASSERT_EQ(kvsmbus_OpenConnection("0000:00:1f.4 SMBus I801 adapter at efa0", &smbus0), 0);
    ASSERT_EQ(kvsmbus_OpenConnection("0000:03:00.0 Chassis SMBus", &chassis), 0);
    // The chassis was opened last and so comes first. The extra parentheses keep the macro from
    // splitting the braced list at its commas.
    EXPECT_EQ(held(), (Held{{0, 3}, {0, 0}}));
    // Another thread holds none of them, and a close on any thread counts.
    std::thread([&] {
        EXPECT_EQ(held(), Held{});
        // Closes a connection that the main thread opened. After the join, the main thread's list
        // has lost that entry, so a handle may be closed on a different thread from the one that
        // opened it.
        EXPECT_EQ(kvsmbus_CloseConnection(chassis), 0);
    }).join();
    EXPECT_EQ(held(), (Held{{0, 0}}));
    // The tree is swapped while smbus0 is still open. Its entry stays {0, 0} below, so an open
    // connection keeps the identity it had when it was opened.
    SetEnv("KVPXI_I2C_SYSFS", second.I2cRoot().c_str());
    ASSERT_EQ(kvsmbus_OpenConnection("0001:03:00.0 Chassis SMBus", &chassis), 0);
    EXPECT_EQ(held(), (Held{{1, 3}, {0, 0}}));
    EXPECT_EQ(kvsmbus_CloseConnection(chassis), 0);
    EXPECT_EQ(kvsmbus_CloseConnection(smbus0), 0);
    EXPECT_EQ(held(), Held{});
}

TEST_F(SmbusHardware, HandlesNotHandedOutAreRefused) {
    // An array on the stack, so the release has to refuse the unknown handle before it tries to
    // free the list.
    uint64_t bogus[1] = {12345};
    EXPECT_EQ(kvsmbus_ReleaseControllerList(1, bogus), KVPXI_HW_ERROR_UNKNOWN_HANDLE);
    uint16_t value = 0;
    EXPECT_EQ(kvsmbus_GetControllerAttribute(12345, kSmbusAttributeVendorId, &value),
              KVPXI_HW_ERROR_UNKNOWN_HANDLE);
    EXPECT_EQ(kvsmbus_CloseConnection(12345), KVPXI_HW_ERROR_UNKNOWN_HANDLE);
    EXPECT_EQ(kvsmbus_ReadByte(12345, 0xA0, 0, 0, reinterpret_cast<uint8_t*>(&value)),
              KVPXI_HW_ERROR_UNKNOWN_HANDLE);
    uint64_t connection = 0;
    // A real adapter in the tree, but not a controller, gets the unknown-controller code. A null
    // name is an invalid argument instead.
    EXPECT_EQ(kvsmbus_OpenConnection("i2c-0 i2c-gpio0", &connection), KVPXI_HW_ERROR_UNKNOWN_CONTROLLER);
    EXPECT_EQ(kvsmbus_OpenConnection(nullptr, &connection), KVPXI_HW_ERROR_INVALID_ARGUMENT);
}

// What each transaction must put into the I2C_SMBUS request, address byte 0xA1 (7-bit
// 0x50, read/write bit set), command 0x10, with and without PEC.
struct TransactionCase {
    const char* name;
    // Runs one library call with the given option word. The quick commands have no option
    // parameter and ignore it, which is why takesOption is false for them.
    int32_t (*run)(uint64_t connection, uint32_t option);
    char readWrite;
    uint8_t command;
    int size;
    std::vector<uint8_t> sent;  // data bytes the request carries (block: count first)
    bool takesOption;
};

// Targets for the reads in the table below. They live at namespace scope because the lambdas
// convert to function pointers and so cannot capture locals. Their contents are not checked.
uint8_t gByte = 0;
uint8_t gBlock[34] = {};
uint16_t gWord = 0;

// Some rows look odd but follow the kernel interface: send byte carries its data in the command
// field, a quick command has no data because the direction bit is the message, and a process call
// is marked as a write although it also returns a word.
const TransactionCase kTransactions[] = {
    {"quick write", [](uint64_t c, uint32_t) { return kvsmbus_QuickCommandWrite(c, 0xA1); },
     I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, {}, false},
    {"quick read", [](uint64_t c, uint32_t) { return kvsmbus_QuickCommandRead(c, 0xA1); },
     I2C_SMBUS_READ, 0, I2C_SMBUS_QUICK, {}, false},
    {"send byte", [](uint64_t c, uint32_t o) { return kvsmbus_SendByte(c, 0xA1, 0x5C, o); },
     I2C_SMBUS_WRITE, 0x5C, I2C_SMBUS_BYTE, {}, true},
    {"receive byte", [](uint64_t c, uint32_t o) { return kvsmbus_ReceiveByte(c, 0xA1, o, &gByte); },
     I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, {}, true},
    {"write byte", [](uint64_t c, uint32_t o) { return kvsmbus_WriteByte(c, 0xA1, 0x10, 0x77, o); },
     I2C_SMBUS_WRITE, 0x10, I2C_SMBUS_BYTE_DATA, {0x77}, true},
    {"read byte", [](uint64_t c, uint32_t o) { return kvsmbus_ReadByte(c, 0xA1, 0x10, o, &gByte); },
     I2C_SMBUS_READ, 0x10, I2C_SMBUS_BYTE_DATA, {}, true},
    {"write word", [](uint64_t c, uint32_t o) { return kvsmbus_WriteWord(c, 0xA1, 0x10, 0x1234, o); },
     I2C_SMBUS_WRITE, 0x10, I2C_SMBUS_WORD_DATA, {0x34, 0x12}, true},
    {"read word", [](uint64_t c, uint32_t o) { return kvsmbus_ReadWord(c, 0xA1, 0x10, o, &gWord); },
     I2C_SMBUS_READ, 0x10, I2C_SMBUS_WORD_DATA, {}, true},
    {"process call", [](uint64_t c, uint32_t o) { return kvsmbus_ProcessCall(c, 0xA1, 0x10, 0xBEEF, o, &gWord); },
     I2C_SMBUS_WRITE, 0x10, I2C_SMBUS_PROC_CALL, {0xEF, 0xBE}, true},
    {"block write", [](uint64_t c, uint32_t o) {
         const uint8_t data[3] = {1, 2, 3};
         // The count is a separate argument here, but the kernel expects it in block[0], so the
         // request must carry 3, 1, 2, 3.
         return kvsmbus_BlockWrite(c, 0xA1, 0x10, 3, data, o); },
     I2C_SMBUS_WRITE, 0x10, I2C_SMBUS_BLOCK_DATA, {3, 1, 2, 3}, true},
    {"block read", [](uint64_t c, uint32_t o) { return kvsmbus_BlockRead(c, 0xA1, 0x10, o, &gByte, gBlock); },
     I2C_SMBUS_READ, 0x10, I2C_SMBUS_BLOCK_DATA, {}, true},
};

// Runs every row of the table under three option words and compares the single recorded request
// field by field.
TEST_F(SmbusHardware, EveryTransactionBuildsItsRequestAndSetsPecOnlyWhenAsked) {
    const uint64_t connection = Connect();
    for (const TransactionCase& t : kTransactions) {
        // Only bit 0 asks for PEC. The last value has every bit set except that one, so PEC must
        // stay off.
        for (uint32_t option : {0u, 1u, 0xFFFFFFFEu}) {
            SCOPED_TRACE(std::string(t.name) + " option " + std::to_string(option));
            // Cleared for each run so that requests[0] is the request just made.
            Bus().requests.clear();
            ASSERT_EQ(t.run(connection, option), 0);
            ASSERT_EQ(Bus().requests.size(), 1u);
            const RecordedRequest& r = Bus().requests[0];
            // The 8-bit address byte is shifted right by one: 0xA1 becomes 0x50. Its read/write
            // bit is dropped, and the direction comes from the function called, so the writes in
            // the table work with an odd address too.
            EXPECT_EQ(r.address7, 0x50);
            EXPECT_EQ(r.pec, t.takesOption && (option & 1) != 0);
            EXPECT_EQ(r.readWrite, t.readWrite);
            EXPECT_EQ(r.command, t.command);
            EXPECT_EQ(r.size, t.size);
            for (size_t i = 0; i < t.sent.size(); ++i) {
                // Block data is compared from its count byte on. Other data is compared as it lies
                // in memory, so the word 0x1234 appears as 0x34, 0x12 on a little-endian host.
                const uint8_t sent = t.size == I2C_SMBUS_BLOCK_DATA ? r.data.block[i]
                                                                    : reinterpret_cast<const uint8_t*>(&r.data)[i];
                EXPECT_EQ(sent, t.sent[i]) << "byte " << i;
            }
        }
    }
}

TEST_F(SmbusHardware, ReadsHandBackWhatTheKernelAnswered) {
    const uint64_t connection = Connect();
    Bus().answer.word = 0xCAFE;
    uint8_t word[2] = {};
    ASSERT_EQ(kvsmbus_ReadWord(connection, 0xA0, 0, 0, word), 0);
    EXPECT_EQ(word[0], 0xFE);  // low byte first
    EXPECT_EQ(word[1], 0xCA);
    ASSERT_EQ(kvsmbus_ProcessCall(connection, 0xA0, 0, 0x1111, 0, word), 0);
    EXPECT_EQ(word[0], 0xFE);

    // The answer is a union, so this overwrites the word set above. The kernel's block layout has
    // the count first and the data after it.
    Bus().answer.block[0] = 4;
    std::memcpy(Bus().answer.block + 1, "\x09\x08\x07\x06", 4);
    uint8_t count = 0, data[32] = {};
    ASSERT_EQ(kvsmbus_BlockRead(connection, 0xA0, 0x30, 0, &count, data), 0);
    EXPECT_EQ(count, 4);
    // The fourth data byte, not the third: the count goes to its own output and is stripped from
    // the data.
    EXPECT_EQ(data[3], 0x06);

    Bus().answer.block[0] = 40;  // a count past the SMBus block never overruns the caller
    EXPECT_EQ(kvsmbus_BlockRead(connection, 0xA0, 0x30, 0, &count, data), KVPXI_HW_ERROR_PROTOCOL);
    // The refused answer leaves the count from the earlier read in place, so nothing of the bad
    // length reaches the caller.
    EXPECT_EQ(count, 4);
}

TEST_F(SmbusHardware, BlocksPastThirtyTwoBytesAndPecOnAnAdapterWithoutItAreRefused) {
    Bus().funcs = I2C_FUNC_SMBUS_EMUL & ~I2C_FUNC_SMBUS_PEC;
    const uint64_t connection = Connect();
    // Longer than the 33 bytes claimed below, so the call's arguments are valid in memory and only
    // the SMBus limit of 32 is exceeded.
    const uint8_t data[44] = {};
    EXPECT_EQ(kvsmbus_BlockWrite(connection, 0xA0, 0, 33, data, 0), KVPXI_HW_ERROR_BLOCK_TOO_LONG);
    EXPECT_EQ(kvsmbus_WriteByte(connection, 0xA0, 0, 1, 1), KVPXI_HW_ERROR_NOT_SUPPORTED);
    // Both calls are refused by the library itself: no request reached the kernel.
    EXPECT_TRUE(Bus().requests.empty());
}

// Several errnos share one code, and EINVAL gives the same general I/O code as EIO. One connection
// serves all cases, so a failed transfer does not end it.
TEST_F(SmbusHardware, EveryKernelErrorMapsToItsCode) {
    const struct {
        int error;
        int32_t code;
    } kCases[] = {
        {ENXIO, KVPXI_HW_ERROR_NO_ACKNOWLEDGE},   {EREMOTEIO, KVPXI_HW_ERROR_NO_ACKNOWLEDGE},
        {EAGAIN, KVPXI_HW_ERROR_BUS_BUSY},        {EBUSY, KVPXI_HW_ERROR_BUS_BUSY},
        {ETIMEDOUT, KVPXI_HW_ERROR_TIMEOUT},      {EOPNOTSUPP, KVPXI_HW_ERROR_NOT_SUPPORTED},
        {EACCES, KVPXI_HW_ERROR_PERMISSION},      {EPERM, KVPXI_HW_ERROR_PERMISSION},
        {ENODEV, KVPXI_HW_ERROR_NO_DRIVER},       {EBADMSG, KVPXI_HW_ERROR_PEC},
        {EPROTO, KVPXI_HW_ERROR_PROTOCOL},        {EIO, KVPXI_HW_ERROR_IO},
        {EMSGSIZE, KVPXI_HW_ERROR_BLOCK_TOO_LONG}, {EINVAL, KVPXI_HW_ERROR_IO},
    };
    const uint64_t connection = Connect();
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::strerror(c.error));
        Bus().transferError = c.error;
        // A marker value the caller would notice losing: it must still be there after the failed
        // read.
        uint8_t byte = 0x42;
        EXPECT_EQ(kvsmbus_ReadByte(connection, 0xA0, 0, 0, &byte), c.code);
        EXPECT_EQ(byte, 0x42) << "a failed read leaves the caller's byte alone";
        EXPECT_NE(KVPXI_StatusName(c.code), nullptr);
    }
}

TEST_F(SmbusHardware, OpeningNamesWhatIsMissingNotABusFault) {
    // The same errno means another thing on open than on a request (ENXIO: no driver
    // behind the node there, no acknowledge here).
    const struct {
        int error;
        int32_t code;
    } kCases[] = {
        {ENOENT, KVPXI_HW_ERROR_NO_DEVICE_NODE}, {ENXIO, KVPXI_HW_ERROR_NO_DRIVER},
        {ENODEV, KVPXI_HW_ERROR_NO_DRIVER},      {ENOTTY, KVPXI_HW_ERROR_NOT_I2C_NODE},
        {EACCES, KVPXI_HW_ERROR_PERMISSION},     {EIO, KVPXI_HW_ERROR_IO},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::strerror(c.error));
        // Only the open fails here. The tear-down count then also shows that no failed open left a
        // descriptor behind.
        Bus().openError = c.error;
        uint64_t connection = 0;
        EXPECT_EQ(kvsmbus_OpenConnection("0000:03:00.0 Chassis SMBus", &connection), c.code);
        EXPECT_NE(KVPXI_StatusName(c.code), nullptr);
    }
}

TEST_F(SmbusHardware, EepromComesInBlockReadsOrByteReadsFromTheConfiguredAddress) {
    Bus().eeprom = ChassisEepromImage(1);
    Bus().eepromAddress = 0x57;
    WriteFile(tree_.Root() / "hardware.ini", "[ChassisEeprom]\nAddress = 0x57\n");
    // Opened once before the loop because each pass starts by closing the current connection.
    Connect();
    for (unsigned long funcs : {static_cast<unsigned long>(I2C_FUNC_SMBUS_EMUL),
                                static_cast<unsigned long>(I2C_FUNC_SMBUS_BYTE_DATA)}) {
        Bus().funcs = funcs;
        // Reopened so that the new function mask holds for the connection's whole life, whether
        // the library reads it on open or on each call.
        kvsmbus_CloseConnection(connection_);
        Connect();
        Bus().requests.clear();
        uint8_t image[256] = {};
        ASSERT_EQ(kvsmbus_ReadChassisEeprom(connection_, 0, 256, image), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 256), Bus().eeprom);
        const bool blocks = (funcs & I2C_FUNC_SMBUS_READ_I2C_BLOCK) != 0;
        // 256 bytes take 8 block reads of 32 bytes or 256 single-byte reads. The second request
        // therefore starts at offset 32 or at offset 1.
        ASSERT_EQ(Bus().requests.size(), blocks ? 8u : 256u);
        EXPECT_EQ(Bus().requests[1].command, blocks ? 32 : 1);
        EXPECT_EQ(Bus().requests[1].size, blocks ? I2C_SMBUS_I2C_BLOCK_DATA : I2C_SMBUS_BYTE_DATA);
        EXPECT_EQ(Bus().requests[1].address7, 0x57);
        EXPECT_FALSE(Bus().requests[1].pec);
    }
    uint8_t part[16] = {};
    // Offset 120 and length 5 cover bytes 120 to 124, so part[4] is byte 124, where the image made
    // with argument 1 holds a 1. The byte-read mask from the last pass is still in force.
    ASSERT_EQ(kvsmbus_ReadChassisEeprom(connection_, 120, 5, part), 0);
    EXPECT_EQ(part[4], 1);  // byte 124
}

TEST_F(SmbusHardware, EepromDefaultsToAddress50AndRefusesBadRangesAndConfiguration) {
    const uint64_t connection = Connect();
    uint8_t image[256] = {};
    ASSERT_EQ(kvsmbus_ReadChassisEeprom(connection, 0, 256, image), 0);
    EXPECT_EQ(Bus().requests.back().address7, 0x50);
    // 250 + 7 is 257, one byte past the end of the 256-byte EEPROM.
    EXPECT_EQ(kvsmbus_ReadChassisEeprom(connection, 250, 7, image), KVPXI_HW_ERROR_INVALID_ARGUMENT);
    // In 32 bits this sum wraps: 0xFFFFFFF0 + 0x20 gives 0x10, which looks like a valid end. The
    // range check must not be fooled by the wrapped value.
    EXPECT_EQ(kvsmbus_ReadChassisEeprom(connection, 0xFFFFFFF0u, 0x20, image), KVPXI_HW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kvsmbus_ReadChassisEeprom(connection, 0, 1, nullptr), KVPXI_HW_ERROR_INVALID_ARGUMENT);
    // One address past the 7-bit range, one that is not a number, one negative, and one with extra
    // text after a valid number.
    for (const char* bad : {"0x80", "fifty", "-1", "0x50 0x51"}) {
        WriteFile(tree_.Root() / "hardware.ini", std::string("[ChassisEeprom]\nAddress = ") + bad + "\n");
        // The same open connection sees every rewritten file, so the configuration is read when
        // the EEPROM is read and not when the connection is opened.
        EXPECT_EQ(kvsmbus_ReadChassisEeprom(connection, 0, 256, image), KVPXI_HW_ERROR_CONFIGURATION) << bad;
    }
    Bus().funcs = I2C_FUNC_SMBUS_QUICK;
    kvsmbus_CloseConnection(connection_);
    Connect();
    // Replaces the last bad configuration. Otherwise the call below would fail with the
    // configuration code before showing what the adapter lacks.
    WriteFile(tree_.Root() / "hardware.ini", "; the address stays the default\n");
    EXPECT_EQ(kvsmbus_ReadChassisEeprom(connection_, 0, 256, image), KVPXI_HW_ERROR_NO_EEPROM_TRANSACTIONS);
}

TEST_F(SmbusHardware, ThreadsRunTransactionsOnTheirOwnConnectionsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // Takes t by value because the loop changes it while the threads run. Failures go into an
        // atomic counter that the main thread checks after the joins.
        threads.emplace_back([&failures, t] {
            uint64_t connection = 0;
            if (kvsmbus_OpenConnection(t % 2 ? "0000:03:00.0 Chassis SMBus" : "0000:00:1f.4 SMBus I801 adapter at efa0",
                                       &connection) != 0) {
                ++failures;
                return;
            }
            for (int i = 0; i < 100; ++i) {
                uint8_t byte = 0;
                // The threads use address bytes 0x40, 0x42, 0x44 and 0x46, which are 0x20 to 0x23
                // in 7-bit form. The option alternates between PEC off and on, so neighbouring
                // calls differ in their settings.
                if (kvsmbus_ReadByte(connection, static_cast<uint8_t>(0x40 + 2 * t), 0, i & 1, &byte) != 0) ++failures;
            }
            if (kvsmbus_CloseConnection(connection) != 0) ++failures;
        });
    }
    // All threads must be done before the recorded requests are read, since they append to the
    // same list. Four threads with 100 reads each give the 400 expected below.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(Bus().requests.size(), 400u);
    for (const RecordedRequest& r : Bus().requests) {
        EXPECT_TRUE(r.address7 >= 0x20 && r.address7 <= 0x23 && r.size == I2C_SMBUS_BYTE_DATA);
    }
}

TEST(SmbusControllerName, FitsTheNameBufferAndHoldsNoControlCharacters) {
    // Uncut, this would be 74 bytes: 12 for the address, 1 for the space, 60 letters and a control
    // character. The name may hold 61 at most, so the end has to go.
    const std::string name = kvhw::ControllerName("ffff:ff:1f.7", std::string(60, 'x') + "\x01");
    EXPECT_LE(name.size(), 61u);
    // rfind with position 0 tests for a prefix: the address must survive the cut whole, with the
    // adapter name shortened behind it.
    EXPECT_EQ(name.rfind("ffff:ff:1f.7 x", 0), 0u);
    // A control character becomes a question mark, and the trailing space is dropped.
    EXPECT_EQ(kvhw::ControllerName("0000:00:1f.4", "bad\tname "), "0000:00:1f.4 bad?name");
    EXPECT_EQ(kvhw::ControllerName("0000:00:1f.4", ""), "0000:00:1f.4");
}

}  // namespace
