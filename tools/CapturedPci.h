// The PCI functions of a simulated chassis that answer a set of bridge-library calls as
// they were answered: each node met becomes a function, each failure a fault.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "LinkWalk.h"

namespace kvclient {

// Fills `pci` (the chassis's "pci" list) and adds the faults of calls that name a bus or
// a function (1006, 1002) to `faults`. A function whose place the calls do not give (a
// bridge only reached as a parent or by its bus) is put at a free bus:device.function.
// Returns "" or why the calls cannot be answered by one chassis (two nodes answering one
// bus, one node two buses: as two PCI domains behind one bus number give).
// What the replay cannot answer as the computer did is added to `notes`.
std::string PciModelOf(const std::vector<BridgeCall>& calls, nlohmann::json& pci,
                       nlohmann::json& faults, std::vector<std::string>& notes);

}  // namespace kvclient
