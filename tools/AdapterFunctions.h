// What an SMBus adapter can do, named as i2cdetect -F names it, from the functionality
// bits the Linux hardware library reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvclient {

struct AdapterFunction {
    const char* name;  // i2cdetect's words
    uint64_t bits;
};

// Every function i2cdetect -F lists, in its order.
const std::vector<AdapterFunction>& AdapterFunctions();

// The functions an adapter lacks to serve a module (reading its chassis EEPROM takes
// SMBus Read Byte or I2C Block Read); empty when it has what a module needs.
std::vector<std::string> MissingForModules(uint64_t funcs);
// "SMBus Read Byte and I2C Block Read (one is needed to read a chassis EEPROM)".
std::string MissingText(const std::vector<std::string>& missing);
// "SMBus Read Byte or I2C Block Read".
std::string AlternativesText(const std::vector<std::string>& missing);

}  // namespace kvclient
