// The library's memory of which system modules exist: discovery by vendor and model,
// lookups by position and by name, and the rebuild of every described pair.
#pragma once

#include <cstdint>

#include "protons/status/tStatus.h"
#include "quarks/memory/containers.h"
#include "quarks/synchronization/tMutex.h"
#include "source/tPXIeSystemModule.h"

namespace nKvPxieSM_4_0_1 {

// Orders modules by (vendor, model), each as byte strings.
struct tModulePairLess {
    bool operator()(const tPXIeSystemModule* a, const tPXIeSystemModule* b) const;
};

class tPXIeSystemModuleCache {
public:
    explicit tPXIeSystemModuleCache(tStatus& status);
    ~tPXIeSystemModuleCache();
    tPXIeSystemModuleCache(const tPXIeSystemModuleCache&) = delete;
    tPXIeSystemModuleCache& operator=(const tPXIeSystemModuleCache&) = delete;

    tMutex& Lock() { return lock_; }

    // Forgets the pair's modules (always, even under an error), then discovers them
    // afresh; returns the number added.
    uint32_t Discover(const char* vendor, const char* model, tStatus& status);
    tPXIeSystemModule* ModuleAt(const char* vendor, const char* model, int32_t index,
                                tStatus& status);
    tPXIeSystemModule* FindByName(const char* name, tStatus& status);
    uint32_t CountHeld(const char* vendor, const char* model) const;
    // Rediscovers every described pair with one controller enumeration.
    int32_t Rebuild();

private:
    tMutex lock_;
    tMap<tString, tPXIeSystemModule*> byName_;  // owns the modules
    tMultiMap<const tPXIeSystemModule*, tPXIeSystemModule*, tModulePairLess> byPair_;
    uint64_t* controllers_ = nullptr;
    uint32_t controllerCount_ = 0;
    int32_t enumerationStatus_ = 0;
};

// The process-wide cache, owned by the library's lifecycle.
extern tPXIeSystemModuleCache* gSystemModuleCache;

}  // namespace nKvPxieSM_4_0_1
