// Whether the process has a shared library mapped, asked without loading it.
#pragma once

#include <string>

namespace kvsimtest {

bool IsModuleLoaded(const std::string& path);

}  // namespace kvsimtest
