// Why a computer offers no usable SMBus controller, in sentences a deployer can act on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "I2cAdapters.h"

namespace kvhw {

// Whether a module can use the controller: 0 when its device node opens read-write and
// the adapter can read a chassis EEPROM; else the code saying why not.
int32_t ProbeController(const tSmbusAdapter& controller);

// Nothing when at least one controller's device node opens; otherwise one line per
// reason: no i2c tree, adapters none of which is on a PCI SMBus function (each with why),
// or controllers whose nodes are missing (i2c-dev not loaded) or not permitted, or whose
// adapters cannot read a chassis EEPROM.
std::vector<std::string> AbsenceReasons();

}  // namespace kvhw
