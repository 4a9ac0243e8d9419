// The seam where the SMBus library meets the kernel: the i2c-dev device calls, each
// returning 0 (or a descriptor) or the negated errno. The build links the real table
// (libi2c and ioctl) into libkvsmbus.so; tests link their own table in its place.
#pragma once

#include <cstdint>

#include <linux/i2c.h>

namespace kvhw {

struct tI2cBackend {
    int (*open)(const char* path);                         // read-write, a descriptor
    void (*close)(int fd);
    int (*functionality)(int fd, unsigned long* funcs);    // I2C_FUNCS
    int (*setAddress)(int fd, uint8_t address7);           // I2C_SLAVE
    int (*setPec)(int fd, bool on);                        // I2C_PEC
    // One I2C_SMBUS request: direction, command, transaction size, data in and out.
    int (*transfer)(int fd, char readWrite, uint8_t command, int size, i2c_smbus_data* data);
};

const tI2cBackend& I2cBackend();

}  // namespace kvhw
