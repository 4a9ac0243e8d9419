// Reads the hardware configuration file with cIniFile; the file is optional.
#include "HardwareConfig.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "HardwareStatus.h"
#include "Sysfs.h"
#include "pxidrivertools/inifile/cIniFile.h"

namespace kvhw {
namespace {

using nKvPxieSM_4_0_1::tStatus;
using nKvPxieSM_4_0_1::tString;
using nKvPxieSM_4_0_1::nKvPxiDriverTools_1_0::cIniFile;
using nKvPxieSM_4_0_1::nKvPxiDriverTools_1_0::kIniLoadExactCaseNames;

constexpr uint8_t kDefaultEepromAddress = 0x50;

// "0x50" or "80": a 7-bit address.
bool ParseAddress(const char* text, uint8_t& address) {
    char* end = nullptr;
    // strtoul sets errno on overflow but never clears it, so an older value would fail the check
    // below.
    errno = 0;
    // Base 0 reads the base from the prefix: "0x50" and "80" both give 80, but "050" is octal and
    // gives 40.
    const unsigned long value = std::strtoul(text, &end, 0);
    // Empty text, trailing characters and values past 0x7F are refused before address is written.
    if (end == text || *end != '\0' || errno != 0 || value > 0x7F) return false;
    address = static_cast<uint8_t>(value);
    return true;
}

}  // namespace

int32_t ChassisEepromAddress(uint8_t& address) {
    // Set first, because the early successes below return it; a malformed value leaves it in place
    // too.
    address = kDefaultEepromAddress;
    const std::string path = SettingOrDefault("KVPXI_HARDWARE_CONFIG", "/etc/kvpxi/hardware.ini");
    // Only ENOENT counts as no file; another access failure goes on to Load.
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) return KVPXI_SUCCESS;
    cIniFile file;
    tStatus status;
    file.Load(path.c_str(), kIniLoadExactCaseNames, status);
    if (status.IsError()) return KVPXI_HW_ERROR_CONFIGURATION;
    tString value;
    file.GetString("ChassisEeprom", "Address", value, status);
    if (status.IsError()) return KVPXI_SUCCESS;  // no key: the default address
    return ParseAddress(value.CStr(), address) ? KVPXI_SUCCESS : KVPXI_HW_ERROR_CONFIGURATION;
}

}  // namespace kvhw
