// Asks the SMBus library the process has loaded, whichever way it was loaded (beside the
// library, by a program, in a local scope): by its name, never loading it.
#include "SmbusThreadConnections.h"

#include <dlfcn.h>

#include <algorithm>

namespace kvhw {

std::vector<kvhw_smbus_Connection> SmbusThreadConnections() {
    std::vector<kvhw_smbus_Connection> connections;
    void* smbus = dlopen("libkvsmbus.so", RTLD_LAZY | RTLD_NOLOAD);
    if (smbus == nullptr) return connections;
    using ListFn = int32_t (*)(kvhw_smbus_Connection*, uint32_t, uint32_t*);
    const auto list = reinterpret_cast<ListFn>(dlsym(smbus, "kvhw_smbus_ThreadConnections"));
    kvhw_smbus_Connection found[KVHW_SMBUS_THREAD_CONNECTIONS];
    uint32_t count = 0;
    if (list != nullptr && list(found, KVHW_SMBUS_THREAD_CONNECTIONS, &count) == 0) {
        connections.assign(found, found + std::min<uint32_t>(count, KVHW_SMBUS_THREAD_CONNECTIONS));
    }
    dlclose(smbus);
    return connections;
}

}  // namespace kvhw
