// The frame the exports share: argument checks before the lock, then the work under
// the global lock of the cache.
#pragma once

#include "protons/status/tStatus.h"
#include "quarks/synchronization/tCallGate.h"
#include "quarks/synchronization/tCancelShield.h"
#include "source/LibraryLifecycle.h"
#include "source/tPXIeSystemModuleCache.h"

namespace nKvPxieSM_4_0_1 {

// What every export but the SMBus operation holds for its length: no cancellation, and
// an admission that keeps the library's objects from being freed under it.
class tExportCall {
public:
    tExportCall() : admission_(KvExportGate()) {}
    tExportCall(const tExportCall&) = delete;
    tExportCall& operator=(const tExportCall&) = delete;

    // The cache, or null when there is none: the attach failed, or the library's
    // teardown has run (a call made while the process exits).
    tPXIeSystemModuleCache* Cache() const {
        return admission_.Admitted() ? gSystemModuleCache : nullptr;
    }

private:
    tCancelShield shield_;  // made first, so it covers the admission too
    tGateAdmission admission_;
};

// Runs `work(cache)` with the global lock held (waiting without time limit) and returns
// the status code. The caller holds a tExportCall that found the cache.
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
inline bool KvModuleArgumentsValid(const tExportCall& call, const char* moduleName,
                                   const char* smbusName, const void* output) {
    return moduleName != nullptr && smbusName != nullptr && output != nullptr &&
           call.Cache() != nullptr;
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
