// The description database: which files of the system-module folder describe which
// vendor and model, loaded once and topped up whenever the folder's time moves.
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"

#include <algorithm>
#include <cstring>
#include <iterator>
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

// Both system-module kinds share one folder; its time is recorded under this key.
constexpr int32_t kSystemModuleFolderKey = static_cast<int32_t>(kSystemModuleKinds);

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
    bool refreshed = false;
    for (uint32_t bit = kHighestKindBit; bit != 0; bit >>= 1) {
        if ((kindMask & bit) == 0) continue;
        const tKindDescriptions* descriptions =
            RefreshedKind(static_cast<int32_t>(bit), refreshed, status);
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
    bool refreshed = false;
    for (uint32_t bit = kHighestKindBit; bit != 0; bit >>= 1) {
        if ((kindMask & bit) == 0) continue;
        tKindDescriptions* descriptions =
            RefreshedKind(static_cast<int32_t>(bit), refreshed, status);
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
    int32_t kind, bool& refreshed, tStatus& status) {
    if (!refreshed) {
        RefreshKind(kind, status);
        refreshed = true;
    } else if (!IsSystemModuleKind(kind)) {
        KV_RECORD(status, kStatusKindMissing);
    }
    if (status.IsError()) return nullptr;
    tKindDescriptions** descriptions = descriptions_.Find(kind);
    if (descriptions == nullptr) {
        KV_RECORD(status, kStatusKindMissing);
        return nullptr;
    }
    return *descriptions;
}

cPxiVoDeviceDbManager::tKindDescriptions* cPxiVoDeviceDbManager::KindDescriptions(
    int32_t kind, tStatus& status) {
    if (status.IsError()) return nullptr;
    if (tKindDescriptions** existing = descriptions_.Find(kind)) return *existing;
    tKindDescriptions* fresh = KvNew<tKindDescriptions>(status);
    if (fresh == nullptr) return nullptr;
    if (!descriptions_.Insert(kind, fresh)) {
        descriptions_.ResetAllocationFlag();
        KvDelete(fresh);
        KV_RECORD(status, kStatusOutOfMemory);
        return nullptr;
    }
    return fresh;
}

void cPxiVoDeviceDbManager::RefreshKind(int32_t kind, tStatus& status) {
    if (status.IsError()) return;
    if (!IsSystemModuleKind(kind)) {
        KV_RECORD(status, kStatusKindMissing);
        return;
    }
    RefreshFolder(status);
}

cPxiVoDeviceDbManager::tRefreshHold::tRefreshHold(cPxiVoDeviceDbManager* manager)
    : manager_(manager != nullptr && !manager->holding_ ? manager : nullptr) {
    if (manager_ != nullptr) manager_->holding_ = true;
}

cPxiVoDeviceDbManager::tRefreshHold::~tRefreshHold() {
    if (manager_ == nullptr) return;
    manager_->holding_ = false;
    manager_->heldRefreshDone_ = false;
}

void cPxiVoDeviceDbManager::RefreshFolder(tStatus& status) {
    if (status.IsError() || heldRefreshDone_) return;
    tString folder;
    GetKindFolder(kPxieEmbeddedController, folder, status);
    if (status.IsError()) return;
    const bool changed = HasFolderChanged(kSystemModuleFolderKey, folder.CStr(), status);
    for (const int32_t kind : {kPxieRemoteController, kPxieEmbeddedController}) {
        KindDescriptions(kind, status);
    }
    if (status.IsError()) {
        folderTimes_.Erase(kSystemModuleFolderKey);
        return;
    }
    if (changed || !folderListed_) {
        RelistFolder(folder, status);
        CollectWatchedFiles(status);
    } else {
        RecheckFiles(status);
    }
    // The folder was not fully read: the next query must read it again rather than take
    // the recorded time as seen, and look at every file, since the notices taken for this
    // listing are gone.
    if (status.IsError()) {
        folderTimes_.Erase(kSystemModuleFolderKey);
        notices_.Stop();
    } else {
        heldRefreshDone_ = holding_;
    }
}

void cPxiVoDeviceDbManager::RelistFolder(const tString& folder, tStatus& status) {
    tString pattern;
    pattern.Assign(folder);
    pattern.Append(kDescriptionFilePattern);
    KvCheckAllocation(pattern, status);
    tVector<tListedFile> listed;
    nKvPxiDriverTools_1_0::ListFiles(pattern.CStr(), listed, status);
    tVector<tString> names;
    tVector<tFileRecord*> records;
    if (status.IsError() || !names.Resize(listed.Size()) || !records.Resize(listed.Size()) ||
        !listedFolder_.Assign(folder)) {
        KvCheckAllocation(names, status);
        KvCheckAllocation(records, status);
        KvCheckAllocation(listedFolder_, status);
        return;
    }
    // After the listing: a change made while it ran shows in this take or the next.
    notices_.Take(folder.CStr());
    const uint64_t listing = ++listings_;
    size_t expected = 0;
    size_t met = 0;
    tString path;
    for (size_t i = 0; i < listed.Size(); ++i) {
        const tListedFile& file = listed[i];
        bool known = false;
        tFileRecord* record = RecordOf(file.name, expected, known, status);
        if (record == nullptr) return;
        if (known && expected < listing_.Size() && record == listedRecords_[expected]) ++expected;
        if (record->listedIn != listing) ++met;
        record->listedIn = listing;
        records[i] = record;
        FullPathOf(file.name, path, status);
        if (status.IsError()) return;
        if (!known || NeedsReading(path, file, *record)) ReadFile(path, *record, status);
        if (status.IsError()) return;
        // Held by name: the folder is the same for all, and a short name needs no heap.
        names[i] = std::move(listed[i].name);
    }
    // Gone from the folder: forgotten, while the pairs it gave stay.
    for (auto it = files_.begin(); met < files_.Size() && it != files_.end();) {
        it = it->second.listedIn == listing ? std::next(it) : files_.erase(it);
    }
    listing_ = std::move(names);
    listedRecords_ = std::move(records);
    folderListed_ = true;
}

cPxiVoDeviceDbManager::tFileRecord* cPxiVoDeviceDbManager::RecordOf(const tString& name,
                                                                    size_t expected,
                                                                    bool& known,
                                                                    tStatus& status) {
    known = true;
    if (expected < listing_.Size() && listing_[expected] == name) return listedRecords_[expected];
    if (tFileRecord* record = files_.Find(name)) return record;
    known = false;
    if (!files_.Insert(name, tFileRecord())) {
        files_.ResetAllocationFlag();
        KV_RECORD(status, kStatusOutOfMemory);
        return nullptr;
    }
    return files_.Find(name);
}

void cPxiVoDeviceDbManager::FullPathOf(const tString& name, tString& path, tStatus& status) const {
    if (status.IsError()) return;
    path.Assign(listedFolder_);
    path.Append(name);
    KvCheckAllocation(path, status);
}

void cPxiVoDeviceDbManager::RecheckFiles(tStatus& status) {
    for (const size_t place : watching_) {
        tString path;
        FullPathOf(listing_[place], path, status);
        if (status.IsError()) return;
        if (NeedsRechecking(path, *listedRecords_[place])) {
            ReadFile(path, *listedRecords_[place], status);
        }
        if (status.IsError()) return;
    }
}

void cPxiVoDeviceDbManager::CollectWatchedFiles(tStatus& status) {
    if (status.IsError()) return;
    watching_.Clear();
    for (size_t place = 0; place < listing_.Size(); ++place) {
        if (listedRecords_[place]->Watched() && !watching_.PushBack(place)) {
            watching_.ResetAllocationFlag();
            KV_RECORD(status, kStatusOutOfMemory);
            return;
        }
    }
}

bool cPxiVoDeviceDbManager::NeedsReading(const tString& path, const tListedFile& file,
                                         const tFileRecord& record) const {
    switch (record.outcome) {
        case tOutcome::kBadName: return false;
        case tOutcome::kUnreadable: return true;
        case tOutcome::kAccepted:
        case tOutcome::kRefused: break;
    }
    // A link's own stamp, as a listing gives it, says nothing of the file it leads to.
    if (file.stamped && !file.mayBeLink) return HasMoved(path, &file.stamp, record);
    // Without a stamp from the listing, only a file that may have changed is looked at; a
    // change to a file reached through a link, or through another name, shows no notice
    // on this folder.
    if (!file.mayBeLink && record.oneName && !record.Watched() &&
        !notices_.MayHaveChanged(file.name)) {
        return false;
    }
    return HasMoved(path, nullptr, record);
}

bool cPxiVoDeviceDbManager::NeedsRechecking(const tString& path, const tFileRecord& record) {
    // Accepted since the watch list was made: left to the next listing.
    if (!record.Watched()) return false;
    return record.outcome == tOutcome::kUnreadable || HasMoved(path, nullptr, record);
}

bool cPxiVoDeviceDbManager::HasMoved(const tString& path, const tFileStamp* now,
                                     const tFileRecord& record) {
    tFileStamp looked;
    if (now == nullptr) {
        tStatus look;
        nKvPxiDriverTools_1_0::GetFileStamp(path.CStr(), looked, look);
        // Not to be looked at just now: read, so that a file that fails is tried again by
        // every refresh until it can be read, and a change it had is not passed over.
        if (look.IsError()) return true;
        now = &looked;
    }
    return *now != record.stamp || !record.settled;
}

void cPxiVoDeviceDbManager::ReadFile(const tString& path, tFileRecord& record, tStatus& status) {
    const uint64_t listedIn = record.listedIn;
    // What the reading before gave: a pair this file holds stays this file's.
    tFileRecord before = std::move(record);
    record = tFileRecord{};
    record.listedIn = listedIn;
    if (!nKvPxiDriverTools_1_0::IsValidUtf8(path.CStr())) {
        // No open could name it: skipped for good, since its name cannot change.
        record.outcome = tOutcome::kBadName;
        record.embeddedStatus = record.remoteStatus = kStatusFileUnreadable;
        return;
    }
    tWideString widePath;
    tStatus read;
    tFileBytes bytes;
    nKvPxiDriverTools_1_0::ToWideString(path.CStr(), widePath, read);
    nKvPxiDriverTools_1_0::ReadWholeFile(widePath.CStr(), nKvPxiDriverTools_1_0::kIniLargestFile,
                                         bytes, read);
    if (read.IsError()) {
        // Memory running out says nothing about the file and fails the refresh; a file
        // that cannot be read now is tried again by the next refresh.
        if (read.code == kStatusOutOfMemory) KV_RECORD(status, kStatusOutOfMemory);
        record.embeddedStatus = record.remoteStatus = read.code;
        return;
    }
    record.outcome = tOutcome::kRefused;
    record.stamp = bytes.Stamp();
    record.settled = bytes.Settled();
    record.oneName = bytes.HasOneName();
    for (const int32_t kind : {kPxieRemoteController, kPxieEmbeddedController}) {
        OfferToKind(kind, path, bytes, record, status);
        if (status.IsError()) {
            record.outcome = tOutcome::kUnreadable;
            return;
        }
    }
    if (record.outcome != tOutcome::kAccepted) return;
    record.watched = false;
    if (before.usedForPair && before.kind == record.kind && !(before.key < record.key) &&
        !(record.key < before.key)) {
        record.usedForPair = true;
    }
}

void cPxiVoDeviceDbManager::OfferToKind(int32_t kind, const tString& path,
                                        const tFileBytes& bytes, tFileRecord& record,
                                        tStatus& status) {
    tStatus load;
    iPxiDeviceIni* description = LoadDescription(kind, path.CStr(), bytes, load);
    (kind == kPxieEmbeddedController ? record.embeddedStatus : record.remoteStatus) = load.code;
    if (load.code == kStatusOutOfMemory) {
        KvDelete(description);
        KV_RECORD(status, kStatusOutOfMemory);
        return;
    }
    if (load.code == kStatusIniDocument) {
        // The reader could not make its document: tried again by the next refresh.
        KvDelete(description);
        record.outcome = tOutcome::kUnreadable;
        return;
    }
    if (load.IsError()) {
        // Not a description of this kind; watched for a later write unless it is a whole
        // description of another kind.
        if (description == nullptr || !NamesAnotherKind(kind, *description)) {
            record.watched = true;
        }
        KvDelete(description);
        return;
    }
    record.outcome = tOutcome::kAccepted;
    record.kind = kind;
    record.usedForPair = AddDescription(kind, description, record.key, status);
}

iPxiDeviceIni* cPxiVoDeviceDbManager::LoadDescription(int32_t kind, const char* path,
                                                      const tFileBytes& bytes, tStatus& status) {
    iPxiDeviceIni* description = NewDescription(kind, status);
    if (description != nullptr) description->LoadText(path, bytes.Data(), bytes.Size(), 0, status);
    return description;
}

bool cPxiVoDeviceDbManager::AddDescription(int32_t kind, iPxiDeviceIni* description,
                                           tDescriptionKey& key, tStatus& status) {
    description->GetVendor(key.vendor, status);
    description->GetModel(key.model, status);
    tKindDescriptions* collecting = KindDescriptions(kind, status);
    if (status.IsError()) {
        KvDelete(description);
        return false;
    }
    // The first file of a pair in folder order wins; a later one is dropped.
    if (collecting->Insert(key, description)) return true;
    KvDelete(description);
    if (collecting->AllocationFailed()) {
        collecting->ResetAllocationFlag();
        KV_RECORD(status, kStatusOutOfMemory);
    }
    return false;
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
    // A folder that cannot be looked at is read as before; memory running out says
    // nothing of the folder and fails the query.
    if (status.IsError()) {
        if (status.code != kStatusOutOfMemory) KV_REPLACE(status, kStatusNoFileMatched);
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
    tWideString widePath;
    tFileBytes bytes;
    nKvPxiDriverTools_1_0::ToWideString(pathText.CStr(), widePath, status);
    nKvPxiDriverTools_1_0::ReadWholeFile(widePath.CStr(), nKvPxiDriverTools_1_0::kIniLargestFile,
                                         bytes, status);
    if (status.IsError()) return;
    iPxiDeviceIni* loaded = LoadDescription(kind, path, bytes, status);
    if (status.IsError()) {
        KvDelete(loaded);
        return;
    }
    *description = loaded;
}

}  // namespace nKvPxieSM_4_0_1
