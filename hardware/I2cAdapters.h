// The SMBus controllers of a Linux computer: the i2c adapters whose parent device is a
// PCI function of class SMBus, found in the i2c sysfs tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvhw {

struct tSmbusAdapter {
    unsigned number = 0;     // N of i2c-N: changes with the order in which drivers load
    std::string name;        // the controller name the library hands out: stable
    uint16_t vendorId = 0;   // of the parent PCI function
    uint16_t deviceId = 0;
    uint32_t domain = 0;     // the parent PCI function's domain and bus number
    uint16_t bus = 0;
};

// What the i2c tree holds: the controllers, and every other adapter with the reason it
// was not taken, so that a computer without a controller can say why.
struct tAdapterSurvey {
    bool treeFound = false;                // <root>/devices exists
    std::vector<tSmbusAdapter> controllers;  // by adapter number
    std::vector<std::string> notTaken;     // "i2c-N 'name': why", by adapter number
};

// Where the i2c bus lives in sysfs: KVPXI_I2C_SYSFS, default /sys/bus/i2c.
std::string I2cSysfsRoot();
// The adapter's character device: KVPXI_I2C_DEV (default /dev) /i2c-N.
std::string I2cDevicePath(unsigned number);

// Surveys the tree. Returns 0, or I2C_SYSFS_UNREADABLE (errno says why) when
// <root>/devices is there but cannot be read; a missing tree is no adapter (treeFound false).
int32_t SurveyAdapters(const std::string& i2cRoot, tAdapterSurvey& survey);
// The adapters of PCI SMBus functions, by adapter number.
int32_t FindSmbusAdapters(const std::string& i2cRoot, std::vector<tSmbusAdapter>& adapters);

// The name of the controller of adapter `adapterName` on PCI function `pciAddress`
// ("DDDD:BB:DD.F"): what survives a reboot, never the adapter's number. Control
// characters become '?', and the name is cut (before a character, never inside one) so
// that a module name "vendor model (controller)" fits the library's 256-byte name
// buffer. Other bytes stay as the kernel gave them, UTF-8 or not.
std::string ControllerName(const std::string& pciAddress, const std::string& adapterName);

}  // namespace kvhw
