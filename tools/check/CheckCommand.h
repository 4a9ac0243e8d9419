// kvpxi check: which description class accepts each file, and every value a query
// will read from it.
#pragma once

#include <string>
#include <vector>

#include "ClientOutput.h"

namespace kvclient {

// The verdicts: a table of the files, one message per rejected file and per problem; a
// failure when a file is rejected or has a problem.
Outcome CheckDescriptions(const std::vector<std::string>& files);

}  // namespace kvclient
