// One open adapter device and the SMBus requests run on it: the address byte the
// library passes (7-bit address shifted left, bit 0 the read/write bit), packet error
// checking only when asked, kernel errors mapped to our codes.
#pragma once

#include <cstdint>
#include <mutex>

#include "I2cBackend.h"

namespace kvhw {

class tSmbusConnection {
public:
    // Opens the adapter's device read-write and asks what it supports.
    static int32_t Open(const char* devicePath, tSmbusConnection*& connection);
    ~tSmbusConnection();
    tSmbusConnection(const tSmbusConnection&) = delete;
    tSmbusConnection& operator=(const tSmbusConnection&) = delete;

    // One request to the device at `addressByte` >> 1; `pec` asks for packet error checking.
    int32_t Run(uint8_t addressByte, bool pec, char readWrite, uint8_t command, int size,
                i2c_smbus_data* data);
    // `length` bytes from `offset` of a 256-byte EEPROM with one-byte word addresses at
    // 7-bit `address`: 32-byte I2C block reads, or byte reads where the adapter lacks them.
    int32_t ReadEeprom(uint8_t address, uint32_t offset, uint32_t length, uint8_t* buffer);
    // What the adapter reports it can do (I2C_FUNCS bits).
    unsigned long Funcs() const { return funcs_; }

private:
    tSmbusConnection(int fd, unsigned long funcs) : fd_(fd), funcs_(funcs) {}
    int32_t Select(uint8_t address7, bool pec);

    std::mutex lock_;  // one request at a time: address, PEC and transfer belong together
    const int fd_;
    const unsigned long funcs_;
};

}  // namespace kvhw
