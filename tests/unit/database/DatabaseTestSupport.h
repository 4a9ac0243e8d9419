// Helpers of the description and database tests: fixture paths and list contents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quarks/memory/containers.h"
#include "support/Registry.h"
#include "support/TestSupport.h"

namespace kvtest {

// Path of a file of tests/fixtures/descriptions, as the library takes paths.
std::string DescriptionFixture(const std::string& name);

std::vector<std::string> Texts(const nKvPxieSM_4_0_1::tVector<nKvPxieSM_4_0_1::tString>& list);

}  // namespace kvtest
