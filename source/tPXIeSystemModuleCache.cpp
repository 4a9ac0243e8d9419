// The module cache: discovery of a vendor and model pair from its description and the
// SMBus controllers, the held modules in name and pair order, and the full rebuild.
#include "source/tPXIeSystemModuleCache.h"

#include <cstring>
#include <iterator>

#include "bridgeaccess/tSmbusLibrary.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "source/ModuleName.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = ".\\source\\tPXIeSystemModuleCache";

}  // namespace

bool tModulePairLess::operator()(const tModulePair& a, const tModulePair& b) const {
    // strcmp compares as unsigned bytes, and a text that is a prefix of another sorts first.
    const int byVendor = std::strcmp(a.vendor, b.vendor);
    return byVendor != 0 ? byVendor < 0 : std::strcmp(a.model, b.model) < 0;
}

bool tModuleNameLess::operator()(const char* a, const char* b) const {
    return std::strcmp(a, b) < 0;
}

tPXIeSystemModuleCache::tPXIeSystemModuleCache(tStatus& status) : lock_(status) {}

tPXIeSystemModuleCache::~tPXIeSystemModuleCache() {
    byPair_.Clear();
    while (!byName_.Empty()) {
        auto first = byName_.begin();
        tPXIeSystemModule* module = first->second;
        byName_.erase(first);
        KvDelete(module);
    }
}

uint32_t tPXIeSystemModuleCache::Discover(const char* vendor, const char* model,
                                          tStatus& status) {
    // No guard here: the pair's old modules go whatever happens next.
    RemovePair(vendor, model);

    cPxiVoDeviceDbManager* manager = nullptr;
    GetDeviceDbManager(&manager, status);
    if (manager == nullptr) return 0;
    // A rebuild shares its enumeration; a lone discovery enumerates for itself.
    tControllerList ownList(KvLinkedSmbusLibrary());
    tControllerList& controllers = rebuildList_ != nullptr ? *rebuildList_ : ownList;
    tPairVerdict verdict;
    KvDiscoverPair(*manager, controllers, vendor, model, *this, verdict, status);
    return verdict.taken;
}

const tString* tPXIeSystemModuleCache::Build(const char* vendor, const char* model,
                                             uint64_t controller, iPxiDeviceIni* description,
                                             tStatus& status) {
    built_ = KvNew<tPXIeSystemModule>(status, vendor, model, controller, description, status);
    if (status.IsError()) Discard();
    return built_ == nullptr ? nullptr : &built_->name;
}

bool tPXIeSystemModuleCache::Held(const char* moduleName) const {
    return byName_.Find(moduleName) != nullptr;
}

bool tPXIeSystemModuleCache::Keep(tStatus& status) {
    tPXIeSystemModule* module = built_;
    built_ = nullptr;
    return Hold(module, status);
}

void tPXIeSystemModuleCache::Discard() {
    KvDelete(built_);
    built_ = nullptr;
}

bool tPXIeSystemModuleCache::Hold(tPXIeSystemModule* module, tStatus& status) {
    // Callers receive names into buffers without a size: a name that would not fit is
    // refused like a name already held. The controller name is part of the module
    // name, so it fits whenever the module name does.
    bool held = KvNameFits(module->name.Length()) && byName_.Insert(module->name.CStr(), module);
    if (held) {
        held = byPair_.Insert(tModulePair{module->vendor.CStr(), module->model.CStr()}, module);
        if (!held) byName_.Erase(module->name.CStr());
    }
    KvCheckAllocation(byName_, status);
    KvCheckAllocation(byPair_, status);
    // The flags would otherwise report this failure again at every later insertion.
    byName_.ResetAllocationFlag();
    byPair_.ResetAllocationFlag();
    if (!held) KvDelete(module);
    return held;
}

void tPXIeSystemModuleCache::RemovePair(const char* vendor, const char* model) {
    auto range = byPair_.EqualRange(tModulePair{vendor, model});
    for (auto it = range.first; it != range.second;) {
        tPXIeSystemModule* module = it->second;
        it = byPair_.erase(it);
        byName_.Erase(module->name.CStr());
        KvDelete(module);
    }
}

tPXIeSystemModule* tPXIeSystemModuleCache::ModuleAt(const char* vendor, const char* model,
                                                    int32_t index, tStatus& status) {
    if (status.IsError()) return nullptr;
    if (index <= 0 || static_cast<uint32_t>(index) > CountHeld(vendor, model)) {
        KV_RECORD(status, kStatusInvalidArgument);
        return nullptr;
    }
    auto position = byPair_.EqualRange(tModulePair{vendor, model}).first;
    std::advance(position, index - 1);
    return position->second;
}

tPXIeSystemModule* tPXIeSystemModuleCache::FindByName(const char* name, tStatus& status) {
    if (status.IsError()) return nullptr;
    tPXIeSystemModule** found = byName_.Find(name);
    if (found == nullptr) {
        KV_RECORD(status, kStatusInvalidArgument);
        return nullptr;
    }
    return *found;
}

uint32_t tPXIeSystemModuleCache::CountHeld(const char* vendor, const char* model) const {
    return static_cast<uint32_t>(byPair_.Count(tModulePair{vendor, model}));
}

int32_t tPXIeSystemModuleCache::Rebuild() {
    tStatus status;
    cPxiVoDeviceDbManager* manager = nullptr;
    GetDeviceDbManager(&manager, status);
    // Every pair's lookup below takes the database as this listing left it.
    const cPxiVoDeviceDbManager::tRefreshHold oneRefresh(manager);
    tVector<tDescriptionKeyRef> pairs;
    if (manager != nullptr) manager->ListDescriptionKeys(kSystemModuleKinds, pairs, status);
    KvCheckAllocation(pairs, status);

    // One enumeration serves every pair, and it runs even after an error above.
    tControllerList controllers(KvLinkedSmbusLibrary());
    controllers.Enumerate();
    rebuildList_ = &controllers;
    for (const tDescriptionKeyRef& pair : pairs) Discover(pair.vendor, pair.model, status);
    rebuildList_ = nullptr;
    return status.code;
}

}  // namespace nKvPxieSM_4_0_1
