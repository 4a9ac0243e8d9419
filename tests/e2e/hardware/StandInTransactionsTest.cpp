// The real libkvsmbus.so and libi2c, their kernel calls caught at the ioctl level by the
// preloaded i2c-dev stand-in (I2cDevStandIn.c): every transaction kind reaches the
// kernel as the request i2c-dev expects, and opening fails with the code naming why.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "KVPXIeSMu.h"
#include "SysfsTree.h"
#include "bridgeaccess/kvsmbus.h"

namespace {
using namespace kvtest;

// Both tests open this one controller, so it must name an adapter that BuildChassisTree puts in
// the tree.
const char kController[] = "0000:03:00.0 Chassis SMBus";

class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("LD_PRELOAD"), nullptr) << "run with the stand-in preloaded";
        BuildChassisTree(tree_);
        log_ = (tree_.Root() / "requests.log").string();
        WriteFile(tree_.Root() / "hardware.ini", "[ChassisEeprom]\nAddress = 0x57\n");
        SetEnv("KVPXI_I2C_SYSFS", tree_.I2cRoot().c_str());
        SetEnv("KVPXI_I2C_DEV", tree_.DevRoot().c_str());
        SetEnv("KVSHIM_DEV", tree_.DevRoot().c_str());
        SetEnv("KVSHIM_LOG", log_.c_str());
        SetEnv("KVSHIM_OPEN_ERRNO", "");
        SetEnv("KVPXI_HARDWARE_CONFIG", (tree_.Root() / "hardware.ini").c_str());
    }
    // The requests logged since the last call.
    std::string Requests() {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(log_.c_str());
        return text.str();
    }
    SysfsTree tree_;
    std::string log_;
};

// The cases share one connection and the registers behind it, so their order matters: send byte
// sets the pointer to 0x20, and receive byte then reads register 0x20, which still holds 0x20
// until the next case writes 0x99.
TEST_F(StandIn, EveryTransactionKindReachesTheKernelAsI2cDevWantsIt) {
    uint64_t c = 0;
    ASSERT_EQ(kvsmbus_OpenConnection(kController, &c), 0);
    uint8_t byte = 0, count = 0, block[32] = {}, word[2] = {};
    const uint8_t written[3] = {1, 2, 3};
    // Addresses are passed in 8-bit form with the read bit lowest: 0xAE and 0xAF both shift down
    // to 0x57. Words travel low byte first, so 0xBEEF is logged as efbe, and the process call
    // turns 0x1234 into 0x1235, returned as 0x35, 0x12.
    const struct {
        const char* what;
        std::function<int32_t()> call;
        const char* request;  // the logged request; "addr=57 pec=0 " when left out
        // Left empty by cases that return no data; the loop tests for that before calling it.
        std::function<bool()> answered;
    } kCases[] = {
        {"quick write", [&] { return kvsmbus_QuickCommandWrite(c, 0xAE); }, "addr=57 pec=0 rw=0 cmd=00 size=0 data=\n"},
        {"quick read", [&] { return kvsmbus_QuickCommandRead(c, 0xAF); }, "addr=57 pec=0 rw=1 cmd=00 size=0 data=\n"},
        {"send byte", [&] { return kvsmbus_SendByte(c, 0xAE, 0x20, 0); }, "addr=57 pec=0 rw=0 cmd=20 size=1 data=\n"},
        {"receive byte", [&] { return kvsmbus_ReceiveByte(c, 0xAF, 0, &byte); }, "rw=1 cmd=00 size=1 data=\n",
         [&] { return byte == 0x20; }},
        {"write byte with PEC", [&] { return kvsmbus_WriteByte(c, 0xAE, 0x20, 0x99, 1); },
         "addr=57 pec=1 rw=0 cmd=20 size=2 data=99\n"},
        {"read byte, PEC off again", [&] { return kvsmbus_ReadByte(c, 0xAF, 0x20, 0, &byte); },
         "addr=57 pec=0 rw=1 cmd=20 size=2 data=\n", [&] { return byte == 0x99; }},
        {"write word", [&] { return kvsmbus_WriteWord(c, 0xAE, 0x30, 0xBEEF, 0); }, "rw=0 cmd=30 size=3 data=efbe\n"},
        {"read word", [&] { return kvsmbus_ReadWord(c, 0xAF, 0x30, 0, word); }, "rw=1 cmd=30 size=3 data=\n",
         [&] { return word[0] == 0xEF && word[1] == 0xBE; }},
        {"process call", [&] { return kvsmbus_ProcessCall(c, 0xAE, 0x40, 0x1234, 0, word); },
         "rw=0 cmd=40 size=4 data=3412\n", [&] { return word[0] == 0x35 && word[1] == 0x12; }},
        {"block write", [&] { return kvsmbus_BlockWrite(c, 0xAE, 0x50, 3, written, 0); },
         "rw=0 cmd=50 size=5 data=03010203\n"},
        {"block read", [&] { return kvsmbus_BlockRead(c, 0xAF, 0x50, 0, &count, block); },
         "rw=1 cmd=50 size=5 data=\n", [&] { return count == 3 && block[0] == 1 && block[2] == 3; }},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.call(), 0);
        // Fetched after every call, so an extra or missing request fails the case that caused it.
        const std::string requests = Requests();
        const std::string request = k.request;
        EXPECT_EQ(requests, request.rfind("addr", 0) == 0 ? request : "addr=57 pec=0 " + request);
        if (k.answered) EXPECT_TRUE(k.answered());
    }
    // The chassis EEPROM: eight I2C block reads of 32 bytes.
    uint8_t eeprom[256] = {};
    ASSERT_EQ(kvsmbus_ReadChassisEeprom(c, 0, 256, eeprom), 0);
    const std::string requests = Requests();
    std::string expected;
    // The command byte is the block's start offset: 00, 20, up to e0.
    for (int at = 0; at < 256; at += 32) {
        char line[64];
        std::snprintf(line, sizeof line, "addr=57 pec=0 rw=1 cmd=%02x size=8 data=\n", at);
        expected += line;
    }
    EXPECT_EQ(requests, expected);
    EXPECT_EQ(eeprom[0x20], 0x99);  // the byte written above
    EXPECT_EQ(eeprom[0x31], 0xBE);
    // No case wrote this register, so it still holds its own index.
    EXPECT_EQ(eeprom[0xFF], 0xFF);

    // No device at another address: the kernel's ENXIO of a request is no acknowledge.
    EXPECT_EQ(kvsmbus_QuickCommandWrite(c, 0x20), KVPXI_HW_ERROR_NO_ACKNOWLEDGE);
    EXPECT_EQ(kvsmbus_CloseConnection(c), 0);
}

TEST_F(StandIn, OpeningFailsWithTheCodeOfTheKernelCondition) {
    // ENXIO means a missing driver when opening, but no acknowledge when a request returns it.
    const struct {
        int error;
        int32_t code;
    } kCases[] = {
        {ENXIO, KVPXI_HW_ERROR_NO_DRIVER},     {ENODEV, KVPXI_HW_ERROR_NO_DRIVER},
        {EACCES, KVPXI_HW_ERROR_PERMISSION},   {ENOENT, KVPXI_HW_ERROR_NO_DEVICE_NODE},
        {ENOTTY, KVPXI_HW_ERROR_NOT_I2C_NODE},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.error);
        SetEnv("KVSHIM_OPEN_ERRNO", std::to_string(k.error).c_str());
        uint64_t c = 0;
        EXPECT_EQ(kvsmbus_OpenConnection(kController, &c), k.code);
    }
}

}  // namespace
