// The module cache: discovery of a vendor and model pair from its description and the
// SMBus controllers, the held modules in name and pair order, and the full rebuild.
#include "source/tPXIeSystemModuleCache.h"

#include <cstring>
#include <iterator>

#include "bridgeaccess/kvsmbus.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "smbios/cKvSmBiosProvider.h"
#include "source/DescriptionText.h"
#include "source/ModuleName.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = ".\\source\\tPXIeSystemModuleCache";

constexpr uint32_t kProductNameBufferSize = 1024;

// "ModuleId" "SMBUSVIDPID": vendor ID in the high 16 bits, product ID in the low 16.
uint32_t ReadVidPid(iPxiDeviceIni& description, tStatus& status) {
    if (status.IsError()) return 0;
    tString text;
    description.GetString("ModuleId", "SMBUSVIDPID", text, status);
    if (status.IsError()) return 0;
    uint32_t vidPid = 0;
    if (!KvParseHexNumber(text.CStr(), vidPid)) KV_REPLACE(status, kStatusDescriptionValue);
    return vidPid;
}

// Whether the description is meant for this computer: an embedded description that
// names an SMBIOS product applies only where the computer's product name is the same.
bool DescriptionApplies(iPxiDeviceIni& description, tStatus& status) {
    if (status.IsError()) return false;
    tString style;
    description.GetString("ModuleParams", "ModuleStyle", style, status);
    if (status.IsError()) {
        // Running out of memory says nothing about the description: it stays -52000.
        if (status.code != kStatusOutOfMemory) KV_REPLACE(status, kStatusKeyMissing);
        return false;
    }
    if (!style.Equals("Embedded")) return true;

    tString product;
    description.GetString("ModuleId", "SMBIOSProduct", product, status);
    if (status.code == kStatusOutOfMemory) return false;
    if (status.IsError()) {
        status.Clear();  // no product named: the description fits every computer
        return true;
    }
    char productName[kProductNameBufferSize] = {};
    uint32_t size = kProductNameBufferSize;
    KV_RECORD(status, nKVSMBIOS_1_1::KvSmBiosProvider().GetSystemProductName(productName, &size));
    if (status.IsError()) return false;
    productName[kProductNameBufferSize - 1] = '\0';  // the comparison must stop in the buffer
    return product.Equals(productName);
}

// Records a negative result of a controller attribute read; true if it was negative.
bool FailedRead(int32_t result, tStatus& status) {
    if (result >= 0) return false;
    KV_RECORD(status, result);
    return true;
}

// Whether the controller is enabled and carries the description's vendor and product IDs.
bool ControllerMatches(uint64_t controller, uint32_t vidPid, tStatus& status) {
    uint32_t enabled = 0;
    KV_RECORD(status, kvsmbus_GetControllerAttribute(controller, kSmbusAttributeEnabled, &enabled));
    if (enabled == 0 || status.IsError()) return false;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    if (FailedRead(kvsmbus_GetControllerAttribute(controller, kSmbusAttributeVendorId, &vendorId),
                   status) ||
        FailedRead(kvsmbus_GetControllerAttribute(controller, kSmbusAttributeProductId, &productId),
                   status)) {
        return false;
    }
    return vendorId == (vidPid >> 16) && productId == (vidPid & 0xFFFF);
}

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
    iPxiDeviceIni* description = nullptr;
    if (manager != nullptr) {
        manager->FindDescription(kSystemModuleKinds, vendor, model, &description, status);
    }
    if (status.IsError() || description == nullptr || !DescriptionApplies(*description, status)) {
        return 0;
    }
    const uint32_t vidPid = ReadVidPid(*description, status);
    if (status.IsError()) return 0;

    const bool ownsList = !holdsControllerList_;
    if (ownsList) EnumerateControllers();
    uint32_t added = 0;
    if (enumerationStatus_ < 0 || controllerCount_ == 0 || controllers_ == nullptr) {
        // No controller is no error; a warning of the enumeration is never reported.
        if (enumerationStatus_ < 0 && enumerationStatus_ != kStatusNoControllers) {
            KV_RECORD(status, enumerationStatus_);
        }
    } else {
        for (uint32_t i = 0; i < controllerCount_; ++i) {
            if (AddModuleFor(controllers_[i], vendor, model, vidPid, description)) ++added;
        }
    }
    if (ownsList) ReleaseControllers();
    return added;
}

bool tPXIeSystemModuleCache::AddModuleFor(uint64_t controller, const char* vendor,
                                          const char* model, uint32_t vidPid,
                                          iPxiDeviceIni* description) {
    // A controller that cannot be used is skipped; nothing of its failure reaches the
    // caller, so one bad controller does not hide the others.
    tStatus controllerStatus;
    if (!ControllerMatches(controller, vidPid, controllerStatus)) return false;
    tPXIeSystemModule* module = KvNew<tPXIeSystemModule>(controllerStatus, vendor, model,
                                                         controller, description,
                                                         controllerStatus);
    if (controllerStatus.IsError()) {
        KvDelete(module);
        return false;
    }
    return Hold(module, controllerStatus);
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
    EnumerateControllers();
    for (const tDescriptionKeyRef& pair : pairs) Discover(pair.vendor, pair.model, status);
    ReleaseControllers();
    return status.code;
}

void tPXIeSystemModuleCache::EnumerateControllers() {
    controllerCount_ = 0;
    enumerationStatus_ = 0;
    controllers_ = kvsmbus_ListControllers(&controllerCount_, &enumerationStatus_);
    holdsControllerList_ = true;
}

void tPXIeSystemModuleCache::ReleaseControllers() {
    if (controllers_ != nullptr) kvsmbus_ReleaseControllerList(controllerCount_, controllers_);
    controllers_ = nullptr;
    controllerCount_ = 0;
    enumerationStatus_ = 0;
    holdsControllerList_ = false;
}

}  // namespace nKvPxieSM_4_0_1
