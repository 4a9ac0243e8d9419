// The SMBus controllers of a Linux computer: the i2c adapters whose parent device is a
// PCI function of class SMBus, found in the i2c sysfs tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvhw {

struct tSmbusAdapter {
    unsigned number = 0;     // N of i2c-N
    std::string name;        // the controller name the library hands out
    uint16_t vendorId = 0;   // of the parent PCI function
    uint16_t deviceId = 0;
    uint16_t bus = 0;        // the parent PCI function's bus number
};

// Where the i2c bus lives in sysfs: KVPXI_I2C_SYSFS, default /sys/bus/i2c.
std::string I2cSysfsRoot();
// The adapter's character device: KVPXI_I2C_DEV (default /dev) /i2c-N.
std::string I2cDevicePath(unsigned number);

// The adapters of PCI SMBus functions, by adapter number. Returns 0, or the code of the
// kernel error that made the tree unreadable; a missing tree means no adapter.
int32_t FindSmbusAdapters(const std::string& i2cRoot, std::vector<tSmbusAdapter>& adapters);

// "i2c-N " and the adapter's name, control characters as '?', cut so that a module
// name "vendor model (controller)" fits the library's 256-byte name buffer.
std::string ControllerName(unsigned number, const std::string& adapterName);

}  // namespace kvhw
