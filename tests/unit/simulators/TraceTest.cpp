// The trace: one line per call with its input arguments and status, in the file
// KVSIM_TRACE names at the time of the call.
#include "SimulatorFixture.h"

namespace kvsimtest {
namespace {

using Trace = SimulatorTest;

// The device address 0x50 is the seven-bit form of the bytes the calls pass: 0x50 << 1 is 0xA0 for
// a write, and 0xA1 with the read bit set. The quotes in the controller's name make the trace
// escape them. Bus 5 appears both as the controller's bus and as the secondary bus of function
// 0:28.0, so the node lookups have something to find.
const char kChassis[] = R"({
  "controllers": [{"name": "SMBus \"0\"", "bus": 5, "eeprom": {"links": 2},
                   "devices": [{"address": "0x50", "bytes": {"0x10": 1}, "words": {"0x20": 2},
                                "blocks": {"0x30": []}, "processCall": {"0x40": 3}}]}],
  "pci": [{"bus": 0, "device": 28, "function": 0, "secondaryBus": 5, "attribute8": 4}]
})";

TEST_F(Trace, EveryCallWritesItsInputArgumentsAndStatus) {
    UseChassis(kChassis);
    StartTrace();
    uint32_t count = 0;
    int32_t status = 0;
    // The function returns a pointer, so the status its trace line shows is the one written
    // through the second argument.
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    uint16_t bus = 0;
    kvsmbus_GetControllerAttribute(list[0], kSmbusAttributeBus, &bus);
    // Taken before the release below, so nothing reads the list once it has been given back.
    const std::string handle = std::to_string(list[0]);
    kvsmbus_ReleaseControllerList(count, list);
    uint64_t connection = 0;
    kvsmbus_OpenConnection("SMBus \"0\"", &connection);
    // The failing open gets the same variable that holds the good connection. The later calls
    // expect status 0 with it, so a failed open has to leave it unchanged.
    kvsmbus_OpenConnection("nobody", &connection);
    const std::string c = std::to_string(connection);
    uint8_t data[256] = {};
    uint8_t blockCount = 0;
    const uint8_t block[] = {1, 2, 3};
    kvsmbus_ReadChassisEeprom(connection, 0, 256, data);
    kvsmbus_QuickCommandWrite(connection, 0xA0);
    kvsmbus_QuickCommandRead(connection, 0xA1);
    kvsmbus_SendByte(connection, 0xA0, 7, 9);
    kvsmbus_ReceiveByte(connection, 0xA1, 9, data);
    kvsmbus_WriteByte(connection, 0xA0, 0x10, 18, 9);
    kvsmbus_ReadByte(connection, 0xA1, 0x10, 9, data);
    kvsmbus_WriteWord(connection, 0xA0, 0x20, 0x1234, 9);
    kvsmbus_ReadWord(connection, 0xA1, 0x20, 9, data);
    kvsmbus_ProcessCall(connection, 0xA0, 0x40, 0xBEEF, 9, data);
    kvsmbus_BlockWrite(connection, 0xA0, 0x30, 3, block, 9);
    // A null block of length zero is accepted, and its line reads null where the call above shows
    // a bracketed list.
    kvsmbus_BlockWrite(connection, 0xA0, 0x30, 0, nullptr, 9);
    kvsmbus_BlockRead(connection, 0xA1, 0x30, 9, &blockCount, data);
    // 0xA3 >> 1 is 0x51, an address the chassis does not have, so this line carries an error
    // status after the same kind of arguments.
    kvsmbus_ReadByte(connection, 0xA3, 0x10, 9, data);
    kvsmbus_CloseConnection(connection);
    uint32_t node = 0;
    kvpxibaf_Open();
    kvpxibaf_NodeOfBus(&node, 5);
    kvpxibaf_ParentNode(1, &node);
    kvpxibaf_NodeOfFunction(&node, 0, 28, 0);
    kvpxibaf_NodeAttribute(1, 8, &node);
    kvpxibaf_Close();

    // Numbers are written in decimal, so 0x1234 appears as 4660 and 0xBEEF as 48879. Output
    // pointers are left out: NodeOfBus(&node, 5) shows just the 5. The whole vector is compared,
    // so a call added above needs its line at the same position here.
    const std::vector<std::string> expected = {
        "kvsmbus 481 -> 0",
        "kvsmbus 421 " + handle + " 105 -> 0",
        "kvsmbus 482 1 -> 0",
        "kvsmbus 401 \"SMBus \\\"0\\\"\" -> 0",
        "kvsmbus 401 \"nobody\" -> " + std::to_string(KVSIM_ERROR_UNKNOWN_CONTROLLER),
        "kvsmbus 516 " + c + " 0 256 -> 0",
        "kvsmbus 501 " + c + " 160 -> 0",
        "kvsmbus 502 " + c + " 161 -> 0",
        "kvsmbus 503 " + c + " 160 7 9 -> 0",
        "kvsmbus 504 " + c + " 161 9 -> 0",
        "kvsmbus 505 " + c + " 160 16 18 9 -> 0",
        "kvsmbus 506 " + c + " 161 16 9 -> 0",
        "kvsmbus 507 " + c + " 160 32 4660 9 -> 0",
        "kvsmbus 508 " + c + " 161 32 9 -> 0",
        "kvsmbus 509 " + c + " 160 64 48879 9 -> 0",
        "kvsmbus 510 " + c + " 160 48 3 [1 2 3] 9 -> 0",
        "kvsmbus 510 " + c + " 160 48 0 null 9 -> 0",
        "kvsmbus 511 " + c + " 161 48 9 -> 0",
        "kvsmbus 506 " + c + " 163 16 9 -> " + std::to_string(KVSIM_ERROR_NO_DEVICE),
        "kvsmbus 402 " + c + " -> 0",
        "kvpxibaf 1023 -> 0",
        "kvpxibaf 1006 5 -> 0",
        "kvpxibaf 1012 1 -> " + std::to_string(KVSIM_ERROR_NO_NODE),
        "kvpxibaf 1002 0 28 0 -> 0",
        "kvpxibaf 1022 1 8 -> 0",
        "kvpxibaf 1024 -> 0",
    };
    EXPECT_EQ(TraceLines(), expected);
}

TEST_F(Trace, TheVariableIsLookedUpAtEveryCall) {
    UseChassis(kChassis);
    kvpxibaf_Open();
    // The open above ran before tracing began and must leave no line.
    StartTrace();
    kvpxibaf_Close();
    const auto second = dir_.Path() / "second.txt";
    kvtest::SetEnv("KVSIM_TRACE", second.string().c_str());
    kvpxibaf_Open();
    // With the variable removed, the close below must add a line to neither file.
    kvtest::SetEnv("KVSIM_TRACE", nullptr);
    kvpxibaf_Close();
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"kvpxibaf 1024 -> 0"});
    EXPECT_EQ(kvtest::ReadLines(second), std::vector<std::string>{"kvpxibaf 1023 -> 0"});
}

TEST_F(Trace, CallsWithoutChassisAreTracedToo) {
    StartTrace();
    uint32_t count = 0;
    int32_t status = 0;
    kvsmbus_ListControllers(&count, &status);
    kvpxibaf_Open();
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "kvsmbus 481 -> -52006",
                                "kvpxibaf 1023 -> " + std::to_string(KVSIM_ERROR_NO_CHASSIS)}));
}

}  // namespace
}  // namespace kvsimtest
