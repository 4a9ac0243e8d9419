// Why a computer offers no usable SMBus controller, in sentences a deployer can act on.
#pragma once

#include <string>
#include <vector>

namespace kvhw {

// Nothing when at least one controller's device node opens; otherwise one line per
// reason: no i2c tree, adapters none of which is on a PCI SMBus function (each with why),
// or controllers whose nodes are missing (i2c-dev not loaded) or not permitted.
std::vector<std::string> AbsenceReasons();

}  // namespace kvhw
