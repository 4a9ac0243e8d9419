// The description database: which files of the system-module folder describe which
// vendor and model, loaded once and topped up whenever the folder's time moves.
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pxiHardwareDatabase/cPxieEmbeddedControllerIni.h"
#include "pxiHardwareDatabase/cPxieRemoteControllerIni.h"
#include "pxidrivertools/StringUtil.h"
#include "pxidrivertools/inifile/IniReader.h"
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
// characters, each at most three bytes of UTF-8 (a pair of UTF-16 units takes four).
char gBaseFolder[259 * 3 + 1] = {};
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

// The module style each kind's class accepts, or null for no system-module kind.
const char* StyleOf(int32_t kind) {
    switch (kind) {
        case kPxieEmbeddedController: return cPxieEmbeddedControllerIni::kModuleStyle;
        case kPxieRemoteController: return cPxieRemoteControllerIni::kModuleStyle;
        default: return nullptr;
    }
}

// A refused file that names the style of another kind is a whole description of that
// kind: nothing written later can make it one of this kind, so it is not watched.
bool NamesAnotherKind(int32_t kind, iPxiDeviceIni& description) {
    tStatus local;
    tString style;
    description.GetString("ModuleParams", "ModuleStyle", style, local);
    if (local.IsError()) return false;
    for (const int32_t other : {kPxieEmbeddedController, kPxieRemoteController}) {
        if (other != kind && style.Equals(StyleOf(other))) return true;
    }
    return false;
}

// Bytes one kind's refresh keeps for the next kinds of the same query: beyond this the
// next kind reads the file again rather than the query holding a whole folder in memory.
constexpr size_t kSharedReadBudget = size_t{4} << 20;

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
    refusedFiles_.Clear();
}

void cPxiVoDeviceDbManager::DestroyDescriptions(tKindDescriptions* descriptions) {
    for (auto& entry : *descriptions) KvDelete(entry.second);
    KvDelete(descriptions);
}

// Ends a query: the bytes kept for its later kinds are let go.
class cPxiVoDeviceDbManager::tQueryScope {
public:
    explicit tQueryScope(cPxiVoDeviceDbManager& manager) : manager_(manager) {}
    ~tQueryScope() {
        for (auto& read : manager_.sharedReads_) KvDelete(read.second);
        manager_.sharedReads_.Clear();
        manager_.sharedReadBytes_ = 0;
    }
    tQueryScope(const tQueryScope&) = delete;
    tQueryScope& operator=(const tQueryScope&) = delete;

private:
    cPxiVoDeviceDbManager& manager_;
};

void cPxiVoDeviceDbManager::ListDescriptionKeys(uint32_t kindMask,
                                                tVector<tDescriptionKeyRef>& keys,
                                                tStatus& status) {
    if (status.IsError()) return;
    const tQueryScope query(*this);
    for (uint32_t bit = kHighestKindBit; bit != 0; bit >>= 1) {
        if ((kindMask & bit) == 0) continue;
        const tKindDescriptions* descriptions =
            RefreshedKind(static_cast<int32_t>(bit), kindMask & (bit - 1), status);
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
    const tQueryScope query(*this);
    for (uint32_t bit = kHighestKindBit; bit != 0; bit >>= 1) {
        if ((kindMask & bit) == 0) continue;
        tKindDescriptions* descriptions =
            RefreshedKind(static_cast<int32_t>(bit), kindMask & (bit - 1), status);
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

cPxiVoDeviceDbManager::tKindDescriptions* cPxiVoDeviceDbManager::RefreshedKind(
    int32_t kind, uint32_t laterKinds, tStatus& status) {
    laterKinds_ = laterKinds;
    RefreshKind(kind, status);
    laterKinds_ = 0;
    if (status.IsError()) return nullptr;
    tKindDescriptions** descriptions = descriptions_.Find(kind);
    if (descriptions == nullptr) {
        KV_RECORD(status, kStatusKindMissing);
        return nullptr;
    }
    return *descriptions;
}

cPxiVoDeviceDbManager::tRefusedFiles* cPxiVoDeviceDbManager::RefusedFilesOf(int32_t kind,
                                                                           tStatus& status) {
    if (tRefusedFiles* refused = refusedFiles_.Find(kind)) return refused;
    if (!refusedFiles_.Insert(kind, tRefusedFiles())) {
        refusedFiles_.ResetAllocationFlag();
        KV_RECORD(status, kStatusOutOfMemory);
        return nullptr;
    }
    return refusedFiles_.Find(kind);
}

void cPxiVoDeviceDbManager::RefreshKind(int32_t kind, tStatus& status) {
    if (status.IsError()) return;
    tString folder;
    GetKindFolder(kind, folder, status);
    if (status.IsError()) return;
    const bool changed = HasFolderChanged(kind, folder.CStr(), status);
    if (status.IsError()) return;
    tRefusedFiles* refused = RefusedFilesOf(kind, status);
    if (refused == nullptr) {
        folderTimes_.Erase(kind);
        return;
    }

    tKindDescriptions** existing = descriptions_.Find(kind);
    tKindDescriptions* fresh = nullptr;
    bool complete = true;
    if (existing != nullptr && !changed) {
        complete = RecheckRefusedFiles(kind, **existing, *refused, status);
    } else {
        fresh = existing == nullptr ? KvNew<tKindDescriptions>(status) : nullptr;
        if (status.IsError()) return;
        // The scan meets every refused file again.
        refused->Clear();
        complete = CollectDescriptions(kind, folder, existing != nullptr ? **existing : *fresh,
                                       *refused, status);
        if (fresh != nullptr && !status.IsError() && !descriptions_.Insert(kind, fresh)) {
            descriptions_.ResetAllocationFlag();
            KV_RECORD(status, kStatusOutOfMemory);
        }
    }
    if (status.IsError() && fresh != nullptr) DestroyDescriptions(fresh);
    // The folder was not fully read, or a file of it could not be: the next query must
    // read it again rather than take the recorded time as seen.
    if (status.IsError() || !complete) folderTimes_.Erase(kind);
}

bool cPxiVoDeviceDbManager::CollectDescriptions(int32_t kind, const tString& folder,
                                                tKindDescriptions& collecting,
                                                tRefusedFiles& refused, tStatus& status) {
    tString pattern;
    pattern.Assign(folder);
    pattern.Append(kDescriptionFilePattern);
    KvCheckAllocation(pattern, status);
    tVector<tString> paths;
    nKvPxiDriverTools_1_0::FindFiles(pattern.CStr(), paths, status);
    bool complete = true;
    for (const tString& path : paths) {
        if (status.IsError()) break;
        if (OfferFile(kind, path, collecting, refused, status) == tFileOutcome::kUnreadable) {
            complete = false;
        }
    }
    return complete;
}

bool cPxiVoDeviceDbManager::RecheckRefusedFiles(int32_t kind, tKindDescriptions& collecting,
                                                tRefusedFiles& refused, tStatus& status) {
    bool complete = true;
    for (size_t i = 0; i < refused.Size() && !status.IsError();) {
        tFileStamp now;
        tStatus look;
        nKvPxiDriverTools_1_0::GetFileStamp(refused[i].path.CStr(), now, look);
        if (look.code == kStatusOutOfMemory) {
            KV_RECORD(status, kStatusOutOfMemory);
            break;
        }
        // Unchanged, or gone (a removal moves the folder's time), or not to be looked at
        // just now (the next query looks again).
        if (look.IsError() || now == refused[i].stamp) {
            ++i;
            continue;
        }
        // Offered afresh; refused again, it goes to the end with its new stamp.
        tString path = std::move(refused[i].path);
        refused.EraseAt(i);
        if (OfferFile(kind, path, collecting, refused, status) == tFileOutcome::kUnreadable) {
            complete = false;
        }
    }
    return complete;
}

cPxiVoDeviceDbManager::tFileOutcome cPxiVoDeviceDbManager::OfferFile(
    int32_t kind, const tString& path, tKindDescriptions& collecting, tRefusedFiles& refused,
    tStatus& status) {
    tFileBytes own;
    const tFileBytes* bytes = DescriptionBytes(path, own, status);
    if (bytes == nullptr) {
        // Memory running out says nothing about the file and fails the refresh; a file
        // that cannot be read now is looked at again by the next query.
        if (status.code != kStatusOutOfMemory) status.Clear();
        return tFileOutcome::kUnreadable;
    }
    iPxiDeviceIni* description = LoadDescription(kind, path.CStr(), *bytes, status);
    if (status.code == kStatusOutOfMemory || status.code == kStatusIniDocument) {
        KvDelete(description);
        return tFileOutcome::kUnreadable;
    }
    if (status.IsError()) {
        // Not a description of this kind: skipped without trace, but watched for a later
        // write unless it is a whole description of another kind.
        const bool anotherKind = description != nullptr && NamesAnotherKind(kind, *description);
        KvDelete(description);
        status.Clear();
        if (anotherKind) return tFileOutcome::kRefused;
        tRefusedFile entry;
        entry.stamp = bytes->Stamp();
        if (!entry.path.Assign(path) || !refused.PushBack(std::move(entry))) {
            refused.ResetAllocationFlag();
            KV_RECORD(status, kStatusOutOfMemory);
        }
        return tFileOutcome::kRefused;
    }
    AddDescription(description, collecting, status);
    return tFileOutcome::kAccepted;
}

const nKvPxiDriverTools_1_0::tFileBytes* cPxiVoDeviceDbManager::DescriptionBytes(
    const tString& path, tFileBytes& own, tStatus& status) {
    if (tFileBytes** shared = sharedReads_.Find(path)) return *shared;
    tWideString widePath;
    nKvPxiDriverTools_1_0::ToWideString(path.CStr(), widePath, status);
    nKvPxiDriverTools_1_0::ReadWholeFile(widePath.CStr(), nKvPxiDriverTools_1_0::kIniLargestFile,
                                         own, status);
    if (status.IsError()) return nullptr;
    if (laterKinds_ == 0 || sharedReadBytes_ + own.Size() > kSharedReadBudget) return &own;
    // Kept for the next kinds of this query; when that cannot allocate, they read the
    // file themselves.
    tStatus keeping;
    tFileBytes* kept = KvNew<tFileBytes>(keeping);
    tString key;
    if (kept == nullptr || !key.Assign(path)) {
        KvDelete(kept);
        return &own;
    }
    *kept = std::move(own);
    if (!sharedReads_.Insert(std::move(key), kept)) {
        sharedReads_.ResetAllocationFlag();
        own = std::move(*kept);
        KvDelete(kept);
        return &own;
    }
    sharedReadBytes_ += kept->Size();
    return kept;
}

iPxiDeviceIni* cPxiVoDeviceDbManager::LoadDescription(int32_t kind, const char* path,
                                                      const tFileBytes& bytes, tStatus& status) {
    iPxiDeviceIni* description = NewDescription(kind, status);
    if (description != nullptr) description->LoadText(path, bytes.Data(), bytes.Size(), 0, status);
    return description;
}

void cPxiVoDeviceDbManager::AddDescription(iPxiDeviceIni* description,
                                           tKindDescriptions& collecting, tStatus& status) {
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
    tString pathText;
    pathText.Assign(path);
    KvCheckAllocation(pathText, status);
    tFileBytes own;
    const tFileBytes* bytes = status.IsError() ? nullptr : DescriptionBytes(pathText, own, status);
    if (bytes == nullptr) return;
    iPxiDeviceIni* loaded = LoadDescription(kind, path, *bytes, status);
    if (status.IsError()) {
        KvDelete(loaded);
        return;
    }
    *description = loaded;
}

}  // namespace nKvPxieSM_4_0_1
