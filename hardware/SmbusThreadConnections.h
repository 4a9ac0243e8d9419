// The bridge library's side of the state the two hardware libraries share: the SMBus
// library knows which connections the calling thread holds open and to which PCI
// function's controller; a link walk runs while its module holds one.
#pragma once

#include <vector>

#include "kvhw_smbus_extras.h"

namespace kvhw {

// The calling thread's open connections, newest first; none when the process's SMBus
// library is not ours (the simulator) or not loaded.
std::vector<kvhw_smbus_Connection> SmbusThreadConnections();

}  // namespace kvhw
