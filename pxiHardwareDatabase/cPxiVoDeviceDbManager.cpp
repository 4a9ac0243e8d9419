// The description database: which files of the system-module folder describe which
// vendor and model, loaded once and topped up whenever the folder's time moves.
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pxiHardwareDatabase/cPxieEmbeddedControllerIni.h"
#include "pxiHardwareDatabase/cPxieRemoteControllerIni.h"
#include "pxidrivertools/winlap/Filesystem.h"
#include "quarks/memory/memory.h"

namespace nKvPxieSM_4_0_1 {

cPxiVoDeviceDbManager* gDeviceDbManager = nullptr;

namespace {

const char kStatusFile[] = "cPxiVoDeviceDbManager";

// Both system-module kinds live here, under the base folder, with no separator added.
const char kSystemModuleFolder[] = "PXIe System Modules\\";
const char kDescriptionFilePattern[] = "*.ini";

// Queries visit the kind bits of their mask from this one down.
constexpr uint32_t kHighestKindBit = 0x800;

// Read from the registry at the first lookup that succeeds, kept until unload. A fixed,
// zero-initialised buffer: the loader may run the attach before this file's static
// constructors and the detach after its static destructors (process exit without
// unload), so the text must never need either. The registry read keeps at most 259
// characters.
char gBaseFolder[260] = {};
uint64_t gRegistryReads = 0;

bool IsSystemModuleKind(int32_t kind) {
    return kind == kPxieEmbeddedController || kind == kPxieRemoteController;
}

iPxiDeviceIni* NewDescription(int32_t kind, tStatus& status) {
    switch (kind) {
        case kPxieEmbeddedController: return KvNew<cPxieEmbeddedControllerIni>(status);
        case kPxieRemoteController: return KvNew<cPxieRemoteControllerIni>(status);
        default:
            KV_RECORD(status, kStatusKindMissing);
            return nullptr;
    }
}

}  // namespace

void GetDeviceDbManager(cPxiVoDeviceDbManager** manager, tStatus& status) {
    if (status.IsError()) return;
    if (gDeviceDbManager == nullptr) {
        KV_RECORD(status, kStatusNoDbManager);
        return;
    }
    if (manager != nullptr) *manager = gDeviceDbManager;
}

uint64_t KvRegistryReadCount() { return gRegistryReads; }

void ResetDescriptionBaseFolder() { gBaseFolder[0] = '\0'; }

cPxiVoDeviceDbManager::~cPxiVoDeviceDbManager() {
    for (auto& kind : descriptions_) DestroyDescriptions(kind.second);
    descriptions_.Clear();
    folderTimes_.Clear();
}

void cPxiVoDeviceDbManager::DestroyDescriptions(tKindDescriptions* descriptions) {
    for (auto& entry : *descriptions) KvDelete(entry.second);
    KvDelete(descriptions);
}

void cPxiVoDeviceDbManager::ListDescriptionKeys(uint32_t kindMask,
                                                tVector<tDescriptionKeyRef>& keys,
                                                tStatus& status) {
    if (status.IsError()) return;
    for (uint32_t bit = kHighestKindBit; bit != 0; bit >>= 1) {
        if ((kindMask & bit) == 0) continue;
        const tKindDescriptions* descriptions = RefreshedKind(static_cast<int32_t>(bit), status);
        if (descriptions == nullptr) return;
        for (const auto& entry : *descriptions) {
            keys.PushBack(tDescriptionKeyRef{entry.first.vendor.CStr(), entry.first.model.CStr()});
        }
        KvCheckAllocation(keys, status);
        if (status.IsError()) return;
    }
}

void cPxiVoDeviceDbManager::FindDescription(uint32_t kindMask, const char* vendor,
                                            const char* model, iPxiDeviceIni** description,
                                            tStatus& status) {
    if (status.IsError() || description == nullptr) return;
    for (uint32_t bit = kHighestKindBit; bit != 0; bit >>= 1) {
        if ((kindMask & bit) == 0) continue;
        tKindDescriptions* descriptions = RefreshedKind(static_cast<int32_t>(bit), status);
        if (descriptions == nullptr) return;
        tDescriptionKey key;
        key.vendor.Assign(vendor);
        key.model.Assign(model);
        KvCheckAllocation(key.vendor, status);
        KvCheckAllocation(key.model, status);
        if (status.IsError()) return;
        if (iPxiDeviceIni** found = descriptions->Find(key)) {
            *description = *found;
            return;
        }
    }
    KV_RECORD(status, kStatusNoDescription);
}

cPxiVoDeviceDbManager::tKindDescriptions* cPxiVoDeviceDbManager::RefreshedKind(int32_t kind,
                                                                            tStatus& status) {
    RefreshKind(kind, status);
    if (status.IsError()) return nullptr;
    tKindDescriptions** descriptions = descriptions_.Find(kind);
    if (descriptions == nullptr) {
        KV_RECORD(status, kStatusKindMissing);
        return nullptr;
    }
    return *descriptions;
}

void cPxiVoDeviceDbManager::RefreshKind(int32_t kind, tStatus& status) {
    if (status.IsError()) return;
    tString folder;
    GetKindFolder(kind, folder, status);
    if (status.IsError()) return;
    const bool changed = HasFolderChanged(kind, folder.CStr(), status);
    if (status.IsError()) return;

    tKindDescriptions** existing = descriptions_.Find(kind);
    if (existing != nullptr && !changed) return;
    tKindDescriptions* fresh = existing == nullptr ? KvNew<tKindDescriptions>(status) : nullptr;
    if (status.IsError()) return;
    CollectDescriptions(kind, folder, existing != nullptr ? **existing : *fresh, status);
    if (fresh != nullptr && !status.IsError() && !descriptions_.Insert(kind, fresh)) {
        descriptions_.ResetAllocationFlag();
        KV_RECORD(status, kStatusOutOfMemory);
    }
    if (status.IsError()) {
        if (fresh != nullptr) DestroyDescriptions(fresh);
        // The folder was not fully read: the next query must read it again rather than
        // take the recorded time as seen.
        folderTimes_.Erase(kind);
    }
}

void cPxiVoDeviceDbManager::CollectDescriptions(int32_t kind, const tString& folder,
                                                tKindDescriptions& collecting, tStatus& status) {
    tString pattern;
    pattern.Assign(folder);
    pattern.Append(kDescriptionFilePattern);
    KvCheckAllocation(pattern, status);
    tVector<tString> paths;
    nKvPxiDriverTools_1_0::FindFiles(pattern.CStr(), paths, status);
    if (status.IsError()) return;

    for (const tString& path : paths) {
        iPxiDeviceIni* description = nullptr;
        CreateDescription(kind, path.CStr(), &description, status);
        // Memory running out says nothing about the file: the refresh fails and the
        // next query reads the folder again, rather than losing the description.
        if (status.code == kStatusOutOfMemory || status.code == kStatusIniDocument) return;
        if (status.IsError()) {
            // Not a description of this kind, or not loadable: skipped without trace.
            status.Clear();
            continue;
        }
        tDescriptionKey key;
        description->GetVendor(key.vendor, status);
        description->GetModel(key.model, status);
        if (status.IsError()) {
            KvDelete(description);
            return;
        }
        // The first file of a pair in folder order wins; a later one is dropped.
        if (!collecting.Insert(std::move(key), description)) {
            KvDelete(description);
            if (collecting.AllocationFailed()) {
                collecting.ResetAllocationFlag();
                KV_RECORD(status, kStatusOutOfMemory);
                return;
            }
        }
    }
}

void cPxiVoDeviceDbManager::GetKindFolder(int32_t kind, tString& folder, tStatus& status) {
    if (status.IsError()) return;
    if (!IsSystemModuleKind(kind)) {
        KV_RECORD(status, kStatusKindMissing);
        return;
    }
    if (gBaseFolder[0] == '\0') {
        tString base;
        ++gRegistryReads;
        ReadDescriptionBaseFolder(base, status);
        if (status.IsError()) return;
        const size_t kept = std::min(base.Length(), sizeof gBaseFolder - 1);
        std::memcpy(gBaseFolder, base.CStr(), kept);
        gBaseFolder[kept] = '\0';
    }
    folder.Assign(gBaseFolder);
    folder.Append(kSystemModuleFolder);
    KvCheckAllocation(folder, status);
}

bool cPxiVoDeviceDbManager::HasFolderChanged(int32_t kind, const char* folder, tStatus& status) {
    if (status.IsError()) return false;
    uint64_t time = 0;
    nKvPxiDriverTools_1_0::GetLastWriteTime(folder, &time, status);
    if (status.IsError()) {
        KV_REPLACE(status, kStatusNoFileMatched);
        return false;
    }
    uint64_t* recorded = folderTimes_.Find(kind);
    if (recorded == nullptr) {
        if (!folderTimes_.Insert(kind, time)) {
            folderTimes_.ResetAllocationFlag();
            KV_RECORD(status, kStatusOutOfMemory);
        }
        return true;
    }
    const bool changed = *recorded != time;
    *recorded = time;
    return changed;
}

void cPxiVoDeviceDbManager::CreateDescription(int32_t kind, const char* path,
                                              iPxiDeviceIni** description, tStatus& status) {
    if (status.IsError()) return;
    if (description == nullptr) {
        KV_RECORD(status, kStatusInvalidArgument);
        return;
    }
    *description = nullptr;
    iPxiDeviceIni* loaded = NewDescription(kind, status);
    if (loaded == nullptr) return;
    loaded->Load(path, 0, status);
    if (status.IsError()) {
        KvDelete(loaded);
        return;
    }
    *description = loaded;
}

}  // namespace nKvPxieSM_4_0_1
