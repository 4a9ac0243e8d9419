// The frame the exports share: argument checks before the lock, then the work under
// the global lock of the cache.
#pragma once

#include "protons/status/tStatus.h"
#include "source/tPXIeSystemModuleCache.h"

namespace nKvPxieSM_4_0_1 {

// Runs `work(cache)` with the global lock held (waiting without time limit) and returns
// the status code. The caller has checked its arguments and that the cache exists.
template <class Work>
int32_t KvRunLocked(tStatus& status, Work&& work) {
    tMutexGuard guard(gSystemModuleCache->Lock());
    work(*gSystemModuleCache);
    return status.code;
}

// The module export frame: finds the module by name and, when found and the status is
// clean of errors, runs `query(module)`, all under the lock. No cache: -52005.
template <class Query>
int32_t KvRunModuleQuery(tStatus& status, const char* moduleName, Query&& query) {
    return KvRunLocked(status, [&](tPXIeSystemModuleCache& cache) {
        tPXIeSystemModule* module = cache.FindByName(moduleName, status);
        if (module != nullptr && !status.IsError()) query(*module);
    });
}

// The checks every module export makes before the lock: its names and its output
// present, and the cache there.
inline bool KvModuleArgumentsValid(const char* moduleName, const char* smbusName,
                                   const void* output) {
    return moduleName != nullptr && smbusName != nullptr && output != nullptr &&
           gSystemModuleCache != nullptr;
}

// The information exports' work: `getter(module, status)` under the lock; once the lock
// was taken the caller always gets a value, all ones when the query failed.
template <class Getter>
int32_t KvRunInformationQuery(tStatus& status, const char* moduleName, uint32_t* value,
                              Getter&& getter) {
    int32_t result = -1;
    KvRunModuleQuery(status, moduleName,
                     [&](tPXIeSystemModule& module) { result = getter(module, status); });
    *value = status.IsError() ? 0xFFFFFFFFu : static_cast<uint32_t>(result);
    return status.code;
}

}  // namespace nKvPxieSM_4_0_1
