// Windows: GetModuleHandle finds a loaded module only, and takes no reference.
#include <windows.h>

#include "LoadedModules.h"

namespace kvsimtest {

bool IsModuleLoaded(const std::string& path) {
    return GetModuleHandleA(path.c_str()) != nullptr;
}

}  // namespace kvsimtest
