// The library's memory of which system modules exist: discovery by vendor and model,
// lookups by position and by name, and the rebuild of every described pair.
#pragma once

#include <cstdint>

#include "protons/status/tStatus.h"
#include "quarks/memory/containers.h"
#include "quarks/synchronization/tMutex.h"
#include "source/SystemModuleDiscovery.h"
#include "source/tPXIeSystemModule.h"

namespace nKvPxieSM_4_0_1 {

// A vendor and model pair: the texts of a held module, or a caller's for a lookup.
struct tModulePair {
    const char* vendor;
    const char* model;
};

// Orders pairs by vendor, then model, each as byte strings.
struct tModulePairLess {
    bool operator()(const tModulePair& a, const tModulePair& b) const;
};

// Orders module names as byte strings.
struct tModuleNameLess {
    bool operator()(const char* a, const char* b) const;
};

// Keeps what discovery takes: the modules it builds, held in name and pair order.
class tPXIeSystemModuleCache : private iModuleKeeper {
public:
    explicit tPXIeSystemModuleCache(tStatus& status);
    ~tPXIeSystemModuleCache() override;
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
    void RemovePair(const char* vendor, const char* model);
    const tString* Build(const char* vendor, const char* model, uint64_t controller,
                         iPxiDeviceIni* description, tStatus& status) override;
    bool Held(const char* moduleName) const override;
    bool Keep(tStatus& status) override;
    void Discard() override;
    // Takes the module into both orders, or destroys it when its name is already held
    // or too long for the callers' buffers; true if held.
    bool Hold(tPXIeSystemModule* module, tStatus& status);

    tMutex lock_;
    // The module set: both orders point into the modules' own texts; byName_ owns them.
    tMap<const char*, tPXIeSystemModule*, tModuleNameLess> byName_;
    tMultiMap<tModulePair, tPXIeSystemModule*, tModulePairLess> byPair_;
    // The module built last, until discovery keeps or discards it.
    tPXIeSystemModule* built_ = nullptr;
    // Set while a rebuild holds one enumeration for every pair.
    tControllerList* rebuildList_ = nullptr;
};

// The process-wide cache, owned by the library's lifecycle.
extern tPXIeSystemModuleCache* gSystemModuleCache;

}  // namespace nKvPxieSM_4_0_1
