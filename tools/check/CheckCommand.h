// kvpxi check: which description class accepts each file, and every value a query
// will read from it.
#pragma once

#include <string>
#include <vector>

namespace kvclient {

// Prints the verdicts (JSON for scripts); returns 1 when a file is rejected or has a
// problem, else 0.
int CheckDescriptions(bool json, const std::vector<std::string>& files);

}  // namespace kvclient
