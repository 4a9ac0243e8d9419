// POSIX: dlopen with RTLD_NOLOAD finds a loaded object only.
#include <dlfcn.h>

#include "LoadedModules.h"

namespace kvsimtest {

bool IsModuleLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

}  // namespace kvsimtest
