// The hardware libraries' configuration file: KVPXI_HARDWARE_CONFIG, default
// /etc/kvpxi/hardware.ini, read with the project's INI reader.
#pragma once

#include <cstdint>

namespace kvhw {

// The chassis EEPROM's 7-bit SMBus address: [ChassisEeprom] Address, 0x50 when the
// file or the key is absent. Returns 0, or the code for an unreadable file or value.
int32_t ChassisEepromAddress(uint8_t& address);

}  // namespace kvhw
