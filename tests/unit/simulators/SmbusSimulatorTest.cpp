// The SMBus simulator's calls on a small chassis: controller list and attributes,
// connections, transactions and their effect on later reads, the EEPROM, faults.
#include <array>
#include <cstring>

#include "SimulatorFixture.h"

namespace kvsimtest {
namespace {

// Drives the SMBus simulator through its C calls and checks status codes, stored bytes and the
// counts of open lists and connections. A test names a JSON chassis first, then takes controller
// handles from a list or opens a connection by controller name, and uses these for attributes,
// transactions and EEPROM reads. Larger sets of cases sit in tables that a test body loops over.
// Out values are often preset to a marker such as 0xEE, so that an unwanted store shows. Written
// registers outlive the connection and last until a reset, which the fixture does before and after
// each test.
const char kChassis[] = R"({
  "//": "three controllers: a full one, one with numbers in every spelling, a nameless one",
  "controllers": [
    {"name": "SMBus 0", "enabled": true, "vendorId": "0x1AB4", "productId": "0x0201", "bus": 5,
     "eeprom": {"links": 4},
     "devices": [{"address": "0x50", "bytes": {"0x10": "0x12", "17": 0}, "words": {"0x20": "0x1234"},
                  "blocks": {"0x30": [1, 2, 3], "0x31": []}, "processCall": {"0x40": "0xBEEF"},
                  "receive": "0x07"},
                 {"address": 8}]},
    {"name": "SMBus 1", "enabled": 0, "vendorId": 32902, "productId": "0x0a0B", "bus": "0x0102",
     "eeprom": {"links": 2}},
    {"name": null}
  ]
})";

// Starts each test on kChassis. Tests that need their own controllers or faults derive from
// SimulatorTest directly, or call UseChassis again with another file name.
class SmbusSimulator : public SimulatorTest {
protected:
    void SetUp() override {
        SimulatorTest::SetUp();
        UseChassis(kChassis);
    }
};

TEST_F(SmbusSimulator, ListsEveryControllerWithDistinctNonzeroHandles) {
    uint32_t count = 0;
    // Starts at 1 so that the 0 expected below must have been written by the call.
    int32_t status = 1;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(count, 3u);
    EXPECT_NE(list[0], 0u);
    EXPECT_NE(list[0], list[1]);
    EXPECT_NE(list[1], list[2]);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 1u);
    EXPECT_EQ(kvsmbus_ReleaseControllerList(count, list), 0);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 0u);
}

// `foreign` comes with the right count, 3, so its address alone makes it unknown. A known list
// with a wrong count gets a different error and stays open, which lets the caller release it
// properly afterwards.
TEST_F(SmbusSimulator, ReleaseTakesOnlyAListItHandedOut) {
    uint32_t count = 0;
    int32_t status = 1;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    uint64_t foreign[3] = {};
    EXPECT_EQ(kvsmbus_ReleaseControllerList(3, foreign), KVSIM_ERROR_UNKNOWN_LIST);
    EXPECT_EQ(kvsmbus_ReleaseControllerList(count + 1, list), KVSIM_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 1u) << "a wrong count releases nothing";
    EXPECT_EQ(kvsmbus_ReleaseControllerList(count, list), 0);
    EXPECT_EQ(kvsmbus_ReleaseControllerList(count, list), KVSIM_ERROR_UNKNOWN_LIST)
        << "released twice";
    // A caller whose listing gave null can release it without a special case, as
    // BusOfFirstControllerOrNone does.
    EXPECT_EQ(kvsmbus_ReleaseControllerList(0, nullptr), 0) << "the empty list of no controller";
}

// The returned pointers are dropped on purpose. Two listings count as two open lists, and the
// reset must clear both, or one test's leftovers would show up in the counts of the next.
TEST_F(SmbusSimulator, ResetReleasesListsNotReleasedByTheCaller) {
    uint32_t count = 0;
    int32_t status = 1;
    kvsmbus_ListControllers(&count, &status);
    kvsmbus_ListControllers(&count, &status);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 2u);
    kvsim_smbus_Reset();
    EXPECT_EQ(kvsim_smbus_OpenLists(), 0u);
}

// `controller` is an index into the handles, which come in the order of the chassis file.
struct AttributeCase {
    size_t controller;
    uint32_t attribute;
    int32_t status;
    uint32_t value;  // as the attribute's width reads it
};

// Covers the spellings a chassis may use: 32902 is a plain number, "0x0a0B" is hex in mixed case,
// and "enabled": 0 stands for false. Bus 0x0102 has two different nonzero bytes, so a store of one
// byte would be noticed. The nameless controller 2 shows what a missing key gives: no value for
// the vendor ID, but 1 for enabled and 0 for the bus, both with status 0.
const AttributeCase kAttributes[] = {
    {0, kSmbusAttributeVendorId, 0, 0x1AB4},
    {0, kSmbusAttributeProductId, 0, 0x0201},
    {0, kSmbusAttributeBus, 0, 5},
    {0, kSmbusAttributeEnabled, 0, 1},
    {1, kSmbusAttributeVendorId, 0, 32902},
    {1, kSmbusAttributeProductId, 0, 0x0A0B},
    {1, kSmbusAttributeBus, 0, 0x0102},
    {1, kSmbusAttributeEnabled, 0, 0},
    {2, kSmbusAttributeVendorId, KVSIM_ERROR_NO_VALUE, 0},
    {2, kSmbusAttributeEnabled, 0, 1},  // enabled unless the chassis says otherwise
    {2, kSmbusAttributeBus, 0, 0},
    {0, 999, KVSIM_ERROR_UNKNOWN_ATTRIBUTE, 0},
};

TEST_F(SmbusSimulator, AttributesHaveTheChassisValuesAndWidths) {
    // ControllerHandles has already released its list here, so a handle must stay usable without
    // the list it came from.
    const auto handles = ControllerHandles();
    ASSERT_EQ(handles.size(), 3u);
    for (const AttributeCase& c : kAttributes) {
        SCOPED_TRACE(testing::Message()
                     << "controller " << c.controller << " attribute " << c.attribute);
        std::array<uint8_t, 8> value;
        value.fill(0xEE);
        EXPECT_EQ(kvsmbus_GetControllerAttribute(handles[c.controller], c.attribute, value.data()),
                  c.status);
        if (c.status != 0) {
            EXPECT_EQ(value[0], 0xEE) << "a failed call leaves the value alone";
            continue;
        }
        // Enabled is stored as 4 bytes, the other attributes in the table as 2. Copying just that
        // many bytes into a zeroed 32-bit value gives the number on a little-endian machine:
        // 0x1AB4 arrives as B4 1A. The byte after them must still be the marker.
        const size_t width = c.attribute == kSmbusAttributeEnabled ? 4 : 2;
        uint32_t read = 0;
        std::memcpy(&read, value.data(), width);
        EXPECT_EQ(read, c.value);
        EXPECT_EQ(value[width], 0xEE) << "nothing is written past the attribute's width";
    }
}

// This attribute stores a pointer, so the caller passes the address of a `const char*`. Before the
// second read `name` points to "SMBus 0", so the null at the end must have been stored by the call
// and is told apart from a missing value by its status 0.
TEST_F(SmbusSimulator, NameIsTheLibrarysTextOrNullForANamelessController) {
    const auto handles = ControllerHandles();
    const char* name = "untouched";
    ASSERT_EQ(kvsmbus_GetControllerAttribute(handles[0], kSmbusAttributeName, &name), 0);
    EXPECT_STREQ(name, "SMBus 0");
    ASSERT_EQ(kvsmbus_GetControllerAttribute(handles[2], kSmbusAttributeName, &name), 0);
    EXPECT_EQ(name, nullptr);
}

TEST_F(SmbusSimulator, AttributeOfAnUnknownHandleOrIntoNullFails) {
    uint16_t value = 0;
    EXPECT_EQ(kvsmbus_GetControllerAttribute(0, kSmbusAttributeBus, &value),
              KVSIM_ERROR_UNKNOWN_HANDLE);
    // One above the last handle belongs to no controller, which tests a nonzero unknown handle
    // besides the 0 above.
    EXPECT_EQ(
        kvsmbus_GetControllerAttribute(ControllerHandles().back() + 1, kSmbusAttributeBus, &value),
        KVSIM_ERROR_UNKNOWN_HANDLE);
    EXPECT_EQ(kvsmbus_GetControllerAttribute(ControllerHandles()[0], kSmbusAttributeBus, nullptr),
              KVSIM_ERROR_INVALID_ARGUMENT);
}

// Names match in full: a different case or a trailing space finds nothing, and a null name is a
// bad argument instead of an unknown controller. The 77 shows that failed opens leave the out
// value alone.
TEST_F(SmbusSimulator, ConnectionsOpenByExactNameAndAreCounted) {
    uint64_t connection = 77;
    EXPECT_EQ(kvsmbus_OpenConnection("smbus 0", &connection), KVSIM_ERROR_UNKNOWN_CONTROLLER);
    EXPECT_EQ(kvsmbus_OpenConnection("SMBus 0 ", &connection), KVSIM_ERROR_UNKNOWN_CONTROLLER);
    EXPECT_EQ(kvsmbus_OpenConnection(nullptr, &connection), KVSIM_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(connection, 77u);
    const uint64_t first = Open("SMBus 0");
    // Opening the same controller twice gives two independent connections; closing this one must
    // leave the first open, which is closed later with status 0.
    const uint64_t second = Open("SMBus 0");
    const uint64_t third = Open("SMBus 1");
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 3u);
    EXPECT_EQ(kvsmbus_CloseConnection(second), 0);
    EXPECT_EQ(kvsmbus_CloseConnection(second), KVSIM_ERROR_UNKNOWN_CONNECTION);
    EXPECT_EQ(kvsmbus_CloseConnection(ControllerHandles()[0]), KVSIM_ERROR_UNKNOWN_CONNECTION)
        << "a controller handle is no connection";
    EXPECT_EQ(kvsmbus_CloseConnection(first), 0);
    EXPECT_EQ(kvsmbus_CloseConnection(third), 0);
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
}

// One transaction on SMBus 0 through a fresh connection; `out` gets what it stored.
struct TransactionCase {
    const char* name;
    // The row fixes the address byte, register and data; the loop supplies a fresh connection and
    // the buffer. Whatever a call stores, through one pointer or two, lands in that buffer.
    int32_t (*run)(uint64_t connection, uint8_t* out);
    int32_t status;
    std::vector<uint8_t> out;  // the bytes stored at the out arguments, when it succeeds
};

// The address byte is the 7-bit address shifted left by one, with the low bit set for a read:
// device 0x50 answers to 0xA0 and 0xA1, device 8 to 0x10 and 0x11. 0xA2, 0xA3 and 0x12 therefore
// find no device. Register key "17" in the chassis is decimal, and its value 0 is a valid answer,
// unlike an absent register. Words are stored low byte first, so 0x1234 gives 34 12. Block reads
// put the count at `o` and the data from `o + 1`, so block 0x30 gives 3, 1, 2, 3.
const TransactionCase kTransactions[] = {
    {"quick_write", [](uint64_t c, uint8_t*) { return kvsmbus_QuickCommandWrite(c, 0xA0); }, 0, {}},
    {"quick_read", [](uint64_t c, uint8_t*) { return kvsmbus_QuickCommandRead(c, 0xA1); }, 0, {}},
    {"quick_second_device",
     [](uint64_t c, uint8_t*) { return kvsmbus_QuickCommandWrite(c, 0x10); },
     0,
     {}},
    {"quick_no_device",
     [](uint64_t c, uint8_t*) { return kvsmbus_QuickCommandWrite(c, 0xA2); },
     KVSIM_ERROR_NO_DEVICE,
     {}},
    {"receive_byte",
     [](uint64_t c, uint8_t* o) { return kvsmbus_ReceiveByte(c, 0xA1, 0, o); },
     0,
     {0x07}},
    {"receive_byte_nothing_to_receive",
     [](uint64_t c, uint8_t* o) { return kvsmbus_ReceiveByte(c, 0x11, 0, o); },
     KVSIM_ERROR_NO_REGISTER,
     {}},
    {"read_byte",
     [](uint64_t c, uint8_t* o) { return kvsmbus_ReadByte(c, 0xA1, 0x10, 0, o); },
     0,
     {0x12}},
    {"read_byte_decimal_key",
     [](uint64_t c, uint8_t* o) { return kvsmbus_ReadByte(c, 0xA1, 17, 0, o); },
     0,
     {0}},
    {"read_byte_no_register",
     [](uint64_t c, uint8_t* o) { return kvsmbus_ReadByte(c, 0xA1, 0x20, 0, o); },
     KVSIM_ERROR_NO_REGISTER,
     {}},
    {"read_byte_no_device",
     [](uint64_t c, uint8_t* o) { return kvsmbus_ReadByte(c, 0xA3, 0x10, 0, o); },
     KVSIM_ERROR_NO_DEVICE,
     {}},
    {"read_word_low_byte_first",
     [](uint64_t c, uint8_t* o) { return kvsmbus_ReadWord(c, 0xA1, 0x20, 0, o); },
     0,
     {0x34, 0x12}},
    {"read_word_no_register",
     [](uint64_t c, uint8_t* o) { return kvsmbus_ReadWord(c, 0xA1, 0x10, 0, o); },
     KVSIM_ERROR_NO_REGISTER,
     {}},
    {"process_call",
     [](uint64_t c, uint8_t* o) { return kvsmbus_ProcessCall(c, 0xA0, 0x40, 0x0101, 0, o); },
     0,
     {0xEF, 0xBE}},
    {"process_call_no_register",
     [](uint64_t c, uint8_t* o) { return kvsmbus_ProcessCall(c, 0xA0, 0x41, 1, 0, o); },
     KVSIM_ERROR_NO_REGISTER,
     {}},
    {"block_read",
     [](uint64_t c, uint8_t* o) { return kvsmbus_BlockRead(c, 0xA1, 0x30, 0, o, o + 1); },
     0,
     {3, 1, 2, 3}},
    {"block_read_empty",
     [](uint64_t c, uint8_t* o) { return kvsmbus_BlockRead(c, 0xA1, 0x31, 0, o, o + 1); },
     0,
     {0}},
    {"block_read_no_register",
     [](uint64_t c, uint8_t* o) { return kvsmbus_BlockRead(c, 0xA1, 0x10, 0, o, o + 1); },
     KVSIM_ERROR_NO_REGISTER,
     {}},
    {"write_byte_no_register",
     [](uint64_t c, uint8_t*) { return kvsmbus_WriteByte(c, 0xA0, 0x12, 1, 0); },
     KVSIM_ERROR_NO_REGISTER,
     {}},
    {"write_word_no_register",
     [](uint64_t c, uint8_t*) { return kvsmbus_WriteWord(c, 0xA0, 0x21, 1, 0); },
     KVSIM_ERROR_NO_REGISTER,
     {}},
    {"block_write_no_register",
     [](uint64_t c, uint8_t*) { return kvsmbus_BlockWrite(c, 0xA0, 0x32, 0, nullptr, 0); },
     KVSIM_ERROR_NO_REGISTER,
     {}},
    {"send_byte_no_device",
     [](uint64_t c, uint8_t*) { return kvsmbus_SendByte(c, 0x12, 1, 0); },
     KVSIM_ERROR_NO_DEVICE,
     {}},
    {"read_byte_null_out",
     [](uint64_t c, uint8_t*) { return kvsmbus_ReadByte(c, 0xA1, 0x10, 0, nullptr); },
     KVSIM_ERROR_INVALID_ARGUMENT,
     {}},
    {"block_read_null_count",
     [](uint64_t c, uint8_t* o) { return kvsmbus_BlockRead(c, 0xA1, 0x30, 0, nullptr, o); },
     KVSIM_ERROR_INVALID_ARGUMENT,
     {}},
    {"block_write_null_data",
     [](uint64_t c, uint8_t*) { return kvsmbus_BlockWrite(c, 0xA0, 0x30, 2, nullptr, 0); },
     KVSIM_ERROR_INVALID_ARGUMENT,
     {}},
};

// No row is expected to change a register, as the writes in the table are ones that fail, so the
// rows do not depend on their order. A new row with a successful write would break that.
TEST_F(SmbusSimulator, EachTransactionAnswersFromTheDeviceAtTheAddressByte) {
    for (const TransactionCase& c : kTransactions) {
        SCOPED_TRACE(c.name);
        const uint64_t connection = Open("SMBus 0");
        // Room for a count byte and 255 data bytes, with at least one marker byte left behind
        // them.
        std::array<uint8_t, 260> out;
        out.fill(0xEE);
        EXPECT_EQ(c.run(connection, out.data()), c.status);
        // For a failed call this is 0, so the check below looks at the first byte of the buffer,
        // and the row's `out` has to be empty. "block_read" stores 4 bytes, so there `out[4]` must
        // still be the marker.
        const size_t stored = c.status == 0 ? c.out.size() : 0;
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + stored), c.out);
        EXPECT_EQ(out[stored], 0xEE) << "nothing stored past the result, nothing on failure";
        EXPECT_EQ(kvsmbus_CloseConnection(connection), 0);
    }
}

// A closed connection number must not go on reaching the device, neither for a read that stores
// data nor for a quick command that carries none.
TEST_F(SmbusSimulator, TransactionsOnAClosedConnectionFail) {
    const uint64_t connection = Open("SMBus 0");
    ASSERT_EQ(kvsmbus_CloseConnection(connection), 0);
    uint8_t byte = 0;
    EXPECT_EQ(kvsmbus_ReadByte(connection, 0xA1, 0x10, 0, &byte), KVSIM_ERROR_UNKNOWN_CONNECTION);
    EXPECT_EQ(kvsmbus_QuickCommandWrite(connection, 0xA0), KVSIM_ERROR_UNKNOWN_CONNECTION);
}

// The values differ from those in kChassis, for instance 0x55 where register 0x10 held 0x12, so a
// read that still returns chassis data fails. The writer is closed before the reader opens, which
// shows that the data belongs to the controller's devices and not to a connection.
TEST_F(SmbusSimulator, WritesChangeWhatLaterReadsReturnOnEveryConnection) {
    const uint64_t writer = Open("SMBus 0");
    const uint8_t block[] = {9, 8, 7, 6};
    ASSERT_EQ(kvsmbus_WriteByte(writer, 0xA0, 0x10, 0x55, 3), 0);
    ASSERT_EQ(kvsmbus_WriteWord(writer, 0xA0, 0x20, 0xCAFE, 3), 0);
    ASSERT_EQ(kvsmbus_SendByte(writer, 0xA0, 0x42, 3), 0);
    // Device 8 has no "receive" in the chassis, and receiving from it fails in kTransactions.
    ASSERT_EQ(kvsmbus_SendByte(writer, 0x10, 0x43, 3), 0)
        << "send byte gives a device something to receive";
    // Four bytes replace a block of three, so the block's length has to follow the write.
    ASSERT_EQ(kvsmbus_BlockWrite(writer, 0xA0, 0x30, 4, block, 3), 0);
    // The temporary array lives until the whole statement ends, long enough for the call to store
    // the two answer bytes that nobody reads.
    ASSERT_EQ(kvsmbus_ProcessCall(writer, 0xA0, 0x40, 0x1111, 3, std::array<uint8_t, 2>().data()),
              0);
    kvsmbus_CloseConnection(writer);

    const uint64_t reader = Open("SMBus 0");
    uint8_t byte = 0;
    uint8_t word[2] = {};
    uint8_t count = 0;
    uint8_t data[8] = {};
    EXPECT_EQ(kvsmbus_ReadByte(reader, 0xA1, 0x10, 0, &byte), 0);
    EXPECT_EQ(byte, 0x55);
    EXPECT_EQ(kvsmbus_ReadWord(reader, 0xA1, 0x20, 0, word), 0);
    // Puts the word together low byte first: 0xFE | 0xCA << 8 is 0xCAFE. The shift binds tighter
    // than the OR.
    EXPECT_EQ(word[0] | word[1] << 8, 0xCAFE);
    EXPECT_EQ(kvsmbus_ReceiveByte(reader, 0xA1, 0, &byte), 0);
    EXPECT_EQ(byte, 0x42);
    EXPECT_EQ(kvsmbus_ReceiveByte(reader, 0x11, 0, &byte), 0);
    EXPECT_EQ(byte, 0x43);
    EXPECT_EQ(kvsmbus_BlockRead(reader, 0xA1, 0x30, 0, &count, data), 0);
    EXPECT_EQ(std::vector<uint8_t>(data, data + count), std::vector<uint8_t>(block, block + 4));
    EXPECT_EQ(kvsmbus_ProcessCall(reader, 0xA0, 0x40, 0, 0, word), 0);
    EXPECT_EQ(word[0] | word[1] << 8, 0xBEEF) << "a process call's answer is fixed by the chassis";
    kvsmbus_CloseConnection(reader);

    // The chassis file itself was never written to, and KVSIM_CHASSIS still names it, so the next
    // open starts again from the values in the file.
    kvsim_smbus_Reset();
    const uint64_t afresh = Open("SMBus 0");
    EXPECT_EQ(kvsmbus_ReadByte(afresh, 0xA1, 0x10, 0, &byte), 0);
    EXPECT_EQ(byte, 0x12) << "a reset forgets what was written";
    kvsmbus_CloseConnection(afresh);
}

// SMBus 1 lists no devices. The same address byte succeeds on SMBus 0, so an answer here would
// mean that devices are shared between controllers.
TEST_F(SmbusSimulator, DevicesOfOneControllerAreNotSeenOnAnother) {
    const uint64_t connection = Open("SMBus 1");
    EXPECT_EQ(kvsmbus_QuickCommandWrite(connection, 0xA0), KVSIM_ERROR_NO_DEVICE);
    kvsmbus_CloseConnection(connection);
}

// Adds up the image except bytes 121 and 122, which hold the checksum itself. The sum of 254 bytes
// is at most 254 * 255 = 64770, so the cast to 16 bits loses nothing.
uint16_t SumWithoutChecksum(const uint8_t* image) {
    uint32_t sum = 0;
    for (size_t i = 0; i < 256; ++i) {
        if (i != 121 && i != 122) sum += image[i];
    }
    return uint16_t(sum);
}

TEST_F(SmbusSimulator, GeneratedEepromIsValidForItsLinkCount) {
    // Pairs a controller with the value expected in byte 124: 4 links give 1, 2 links give 0. The
    // first pair spells out its type so that the second can be written as bare braces.
    for (const auto& [controller, linkByte] :
         {std::pair<const char*, uint8_t>{"SMBus 0", 1}, {"SMBus 1", 0}}) {
        SCOPED_TRACE(controller);
        const uint64_t connection = Open(controller);
        uint8_t image[256] = {};
        ASSERT_EQ(kvsmbus_ReadChassisEeprom(connection, 0, 256, image), 0);
        EXPECT_EQ(image[0], 0x5A);
        EXPECT_EQ(image[1], 0x31);
        EXPECT_EQ(image[2], 0x00);
        EXPECT_EQ(image[124], linkByte);
        // The checksum is stored low byte first, at 121 and then 122.
        EXPECT_EQ(image[121] | image[122] << 8, SumWithoutChecksum(image));
        kvsmbus_CloseConnection(connection);
    }
}

struct EepromRangeCase {
    uint32_t offset;
    uint32_t length;
    int32_t status;
};

TEST_F(SmbusSimulator, EepromReadsAnyRangeInsideTheImageOnly) {
    const uint64_t connection = Open("SMBus 0");
    uint8_t whole[256];
    ASSERT_EQ(kvsmbus_ReadChassisEeprom(connection, 0, 256, whole), 0);
    // A range is valid when offset + length is at most 256, so 255+1 and even 256+0 pass while
    // 256+1 and 1+256 fail. The last row wraps in 32 bits: 0xFFFFFFFF + 2 becomes 1, and a check
    // on that sum would wrongly accept it.
    const EepromRangeCase cases[] = {
        {0, 3, 0},
        {120, 5, 0},
        {255, 1, 0},
        {256, 0, 0},
        {0, 0, 0},
        {0, 257, KVSIM_ERROR_OUT_OF_RANGE},
        {256, 1, KVSIM_ERROR_OUT_OF_RANGE},
        {1, 256, KVSIM_ERROR_OUT_OF_RANGE},
        {0xFFFFFFFF, 2, KVSIM_ERROR_OUT_OF_RANGE},
    };
    for (const EepromRangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        // The extra byte catches a store past the requested length. It also keeps the vector from
        // being empty for length 0, so `data()` points to real storage and `back()` is valid.
        std::vector<uint8_t> part(c.length + 1, 0xEE);
        EXPECT_EQ(kvsmbus_ReadChassisEeprom(connection, c.offset, c.length, part.data()), c.status);
        if (c.status == 0) {
            EXPECT_EQ(std::vector<uint8_t>(part.begin(), part.end() - 1),
                      std::vector<uint8_t>(whole + c.offset, whole + c.offset + c.length));
        }
        EXPECT_EQ(part.back(), 0xEE);
    }
    EXPECT_EQ(kvsmbus_ReadChassisEeprom(connection, 0, 256, nullptr), KVSIM_ERROR_INVALID_ARGUMENT);
    kvsmbus_CloseConnection(connection);
}

TEST_F(SmbusSimulator, ControllerWithoutEepromSaysSo) {
    // Replaces the chassis that SetUp named. Controller "A" opens normally; the missing "eeprom"
    // shows up when it is read, with an error of its own.
    UseChassis(R"({"controllers": [{"name": "A"}]})", "other.json");
    const uint64_t connection = Open("A");
    uint8_t image[256];
    EXPECT_EQ(kvsmbus_ReadChassisEeprom(connection, 0, 256, image), KVSIM_ERROR_NO_EEPROM);
    kvsmbus_CloseConnection(connection);
}

// Reads back the image that a given "eeprom" object produces, so that tests can compare different
// sources byte by byte.
class EepromSources : public SimulatorTest {
protected:
    // `eeprom` is pasted into the chassis as it is, so it has to be a complete JSON object with
    // its braces.
    std::vector<uint8_t> Image(const std::string& eeprom) {
        UseChassis(R"({"controllers": [{"name": "A", "eeprom": )" + eeprom + "}]}",
                   "chassis-" + std::to_string(loads_++) + ".json");
        const uint64_t connection = Open("A");
        std::vector<uint8_t> image(256);
        EXPECT_EQ(kvsmbus_ReadChassisEeprom(connection, 0, 256, image.data()), 0) << eeprom;
        kvsmbus_CloseConnection(connection);
        return image;
    }
    // Numbers the chassis files, chassis-0.json, chassis-1.json and so on. A test calls Image
    // several times without a reset, and the new path makes each call read its own chassis.
    int loads_ = 0;
};

TEST_F(EepromSources, HexBytesAndFileGiveTheirBytesAsTheyStand) {
    std::string hex;
    std::string bytes;
    // The hex text counts down from ff to 00 while the file's bytes count up from 0 to 255, so one
    // source cannot pass for the other. For i = 1 the hex digits are those of 254, "fe".
    for (int i = 0; i < 256; ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[(255 - i) >> 4];
        hex += digits[(255 - i) & 0xF];
        bytes += char(i);
    }
    const auto fromHex = Image(R"({"hex": ")" + hex + R"("})");
    EXPECT_EQ(fromHex[0], 255);
    EXPECT_EQ(fromHex[255], 0);
    std::string list;
    // Byte 7 is 240 here but 7 in the file used below, which keeps these two images apart as well.
    for (int i = 0; i < 256; ++i) list += (i == 0 ? "" : ",") + std::to_string(i == 7 ? 0xF0 : i);
    const auto fromBytes = Image(R"({"bytes": [)" + list + "]}");
    EXPECT_EQ(fromBytes[7], 0xF0);
    EXPECT_EQ(fromBytes[255], 255);
    // A file is found beside the chassis file, whatever the current folder.
    dir_.Write("images/x.bin", bytes);
    const auto fromFile = Image(R"({"file": "images/x.bin"})");
    // The file holds each byte value once, including 0, 10 and 13, so it matches only if nothing
    // ends at a zero byte or converts line ends.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(fromFile[i], i);
}

// "set" is applied to the finished image, with keys in decimal or hex. Byte 124 goes from 0 to 2
// and byte 0 from 0x5A to 0x5B, so the sum grows by 3 while the stored checksum stays that of
// `plain` and no longer fits.
TEST_F(EepromSources, SetOverwritesBytesAndKeepsTheChecksumUnlessAskedToRecompute) {
    const auto plain = Image(R"({"links": 2})");
    const auto set = Image(R"({"links": 2, "set": {"124": 2, "0x00": "0x5B"}})");
    EXPECT_EQ(set[124], 2);
    EXPECT_EQ(set[0], 0x5B);
    EXPECT_EQ(set[121], plain[121]);
    EXPECT_EQ(set[122], plain[122]);
    EXPECT_NE(set[121] | set[122] << 8, SumWithoutChecksum(set.data()));

    // With "recomputeChecksum" the sum is taken after "set": 4 links would give 1 in byte 124, and
    // the checksum must match the 2 that replaced it.
    const auto fixed = Image(R"({"links": 4, "set": {"124": 2}, "recomputeChecksum": true})");
    EXPECT_EQ(fixed[124], 2);
    EXPECT_EQ(fixed[121] | fixed[122] << 8, SumWithoutChecksum(fixed.data()));
}

// Faults on the calls of a connection: where they are written, the call they hit, and
// what it returns.
struct FaultCase {
    const char* name;
    const char* chassisFaults;     // top-level "faults"
    const char* controllerFaults;  // "faults" of SMBus 0
    bool write;                    // the write byte of 0x99 to 0x10, else its read
    int32_t status;
    bool workDone;  // the byte was read out, or written
};

// Key 506 is the byte read and 505 the byte write. A negative code prevents the work, a positive
// one is returned after it. With faults in both places an error beats a warning wherever it
// stands: 1 and -2 give -2. Of two errors the chassis wins, -1 over -2; of two warnings the
// controller wins, 2 over 1.
const FaultCase kConnectionFaults[] = {
    {"controller_error", "{}", R"({"506": -200001})", false, -200001, false},
    {"chassis_error", R"({"506": -200002})", "{}", false, -200002, false},
    {"controller_warning", "{}", R"({"506": 11})", false, 11, true},
    {"chassis_warning", R"({"506": 12})", "{}", false, 12, true},
    {"write_warning_still_writes", "{}", R"({"505": 13})", true, 13, true},
    {"write_error_writes_nothing", "{}", R"({"505": -13})", true, -13, false},
    {"chassis_error_before_controller_error", R"({"506": -1})", R"({"506": -2})", false, -1, false},
    {"controller_error_beats_chassis_warning", R"({"506": 1})", R"({"506": -2})", false, -2, false},
    {"controller_warning_before_chassis_warning", R"({"506": 1})", R"({"506": 2})", false, 2, true},
    {"other_ordinal_untouched", "{}", R"({"505": -5})", false, 0, true},
};

// Both arguments are pasted in as JSON objects, so "no faults" has to be "{}" and not an empty
// text. SMBus 1 has a device at the same address but no faults, for the test that faults stay with
// their controller.
std::string FaultChassis(const std::string& chassisFaults, const std::string& controllerFaults) {
    return R"({"faults": )" + chassisFaults + R"(, "controllers": [
        {"name": "SMBus 0", "faults": )" +
           controllerFaults + R"(, "eeprom": {"links": 2},
         "devices": [{"address": "0x50", "bytes": {"0x10": 1, "0x11": 1}}]},
        {"name": "SMBus 1", "devices": [{"address": "0x50", "bytes": {"0x10": 1}}]}]})";
}

TEST_F(SimulatorTest, FaultsFailOrWarnTheTransactionsTheyName) {
    int file = 0;
    for (const FaultCase& c : kConnectionFaults) {
        SCOPED_TRACE(c.name);
        // Forgets the 0x99 that an earlier row may have written, so each row starts with 1 in
        // register 0x10.
        kvsim_smbus_Reset();
        UseChassis(FaultChassis(c.chassisFaults, c.controllerFaults),
                   "faults-" + std::to_string(file++) + ".json");
        const uint64_t connection = Open("SMBus 0");
        uint8_t out = 0xEE;
        if (c.write) {
            EXPECT_EQ(kvsmbus_WriteByte(connection, 0xA0, 0x10, 0x99, 0), c.status);
            // The read-back has to succeed for the row to mean anything, so rows with `write` set
            // may carry faults for 505 but not for 506.
            ASSERT_EQ(kvsmbus_ReadByte(connection, 0xA1, 0x10, 0, &out), 0);
            EXPECT_EQ(out == 0x99, c.workDone);
        } else {
            EXPECT_EQ(kvsmbus_ReadByte(connection, 0xA1, 0x10, 0, &out), c.status);
            // The register holds 1, so any value other than the marker means that the read was
            // carried out.
            EXPECT_EQ(out != 0xEE, c.workDone) << "a failed call leaves its out value alone";
        }
        kvsmbus_CloseConnection(connection);
    }
}

// Register 0x77 does not exist, so the read fails by itself. Its error must be returned in place
// of the warning 3, or a caller would take the untouched out value for an answer.
TEST_F(SimulatorTest, AnErrorOfTheWorkBeatsAWarningFault) {
    UseChassis(FaultChassis("{}", R"({"506": 3})"));
    const uint64_t connection = Open("SMBus 0");
    uint8_t out = 0;
    EXPECT_EQ(kvsmbus_ReadByte(connection, 0xA1, 0x77, 0, &out), KVSIM_ERROR_NO_REGISTER);
    kvsmbus_CloseConnection(connection);
}

// Key 401 is the open, so on SMBus 0 the read fault -8 is never reached. The same read on SMBus 1
// must return 0.
TEST_F(SimulatorTest, ControllerFaultsStayWithTheirController) {
    UseChassis(FaultChassis("{}", R"({"401": -7, "506": -8})"));
    uint64_t connection = 5;
    EXPECT_EQ(kvsmbus_OpenConnection("SMBus 0", &connection), -7);
    EXPECT_EQ(connection, 5u) << "a failed open hands out no connection";
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
    const uint64_t other = Open("SMBus 1");
    uint8_t out = 0;
    EXPECT_EQ(kvsmbus_ReadByte(other, 0xA1, 0x10, 0, &out), 0);
    kvsmbus_CloseConnection(other);
}

// Key 516 is the EEPROM read and 402 the close. The connection stays open at the end because its
// close fails; the reset in TearDown clears it.
TEST_F(SimulatorTest, FaultsOfCloseAndEepromRead) {
    UseChassis(FaultChassis("{}", R"({"402": -9, "516": 4})"));
    const uint64_t connection = Open("SMBus 0");
    uint8_t image[256];
    EXPECT_EQ(kvsmbus_ReadChassisEeprom(connection, 0, 256, image), 4);
    EXPECT_EQ(image[0], 0x5A) << "a warning still reads";
    EXPECT_EQ(kvsmbus_CloseConnection(connection), -9);
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 1u) << "a failed close leaves the connection open";
}

// A key such as "421:105" names the attribute call and one attribute, here the bus. The
// chassis-wide "421:104" warns on the product ID of "A" although that controller has faults of its
// own, and its vendor ID, named by neither key, reads normally.
TEST_F(SimulatorTest, AttributeFaultsHitTheirAttributeOnly) {
    UseChassis(R"({"faults": {"421:104": 5},
                   "controllers": [{"name": "A", "vendorId": 1, "productId": 2, "bus": 3,
                                    "faults": {"421:105": -200002}},
                                   {"name": "B", "vendorId": 1, "productId": 2, "bus": 3,
                                    "faults": {"421": -200003}}]})");
    const auto handles = ControllerHandles();
    uint16_t value = 0xEEEE;
    EXPECT_EQ(kvsmbus_GetControllerAttribute(handles[0], kSmbusAttributeBus, &value), -200002);
    EXPECT_EQ(value, 0xEEEE);
    EXPECT_EQ(kvsmbus_GetControllerAttribute(handles[0], kSmbusAttributeVendorId, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(kvsmbus_GetControllerAttribute(handles[0], kSmbusAttributeProductId, &value), 5);
    EXPECT_EQ(value, 2) << "a warning still answers";
    EXPECT_EQ(kvsmbus_GetControllerAttribute(handles[1], kSmbusAttributeVendorId, &value), -200003)
        << "a fault without attribute hits every attribute";
}

// With an error there is no list, and the count keeps its 99; with a warning the list is complete
// and has to be released as usual. That release fails through key 482, so the list is left for the
// reset in TearDown.
TEST_F(SimulatorTest, ListFaultFailsWithoutAListOrWarnsWithOne) {
    UseChassis(R"({"faults": {"481": -52006}, "controllers": [{"name": "A"}]})");
    uint32_t count = 99;
    int32_t status = 0;
    EXPECT_EQ(kvsmbus_ListControllers(&count, &status), nullptr);
    EXPECT_EQ(status, -52006);
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 0u);

    UseChassis(R"({"faults": {"481": 6, "482": -3}, "controllers": [{"name": "A"}]})",
               "warning.json");
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(status, 6);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(kvsmbus_ReleaseControllerList(count, list), -3);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 1u) << "a failed release releases nothing";
}

// An empty chassis returns the same code that the list fault above uses, but without any fault
// set. The count tells them apart: it is written as 0 here and left alone there.
TEST_F(SimulatorTest, EmptyChassisListsNoController) {
    UseChassis(R"({"controllers": []})");
    uint32_t count = 99;
    int32_t status = 0;
    EXPECT_EQ(kvsmbus_ListControllers(&count, &status), nullptr);
    EXPECT_EQ(status, -52006);
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace kvsimtest
