// What the latest refresh made of every file of the description folder: for the client,
// which explains the database's choices; the library itself never asks.
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"

#include <utility>

#include "pxidrivertools/StringUtil.h"

namespace nKvPxieSM_4_0_1 {

// Refreshes the folder, then pairs each listed name with the record at the same index and appends
// one verdict per name to `files`. Entries already in `files` stay, and an error midway leaves the
// verdicts appended before it.
void cPxiVoDeviceDbManager::ListDescriptionFiles(tVector<tDescriptionFileVerdict>& files,
                                                 tStatus& status) {
    RefreshFolder(status);
    if (status.IsError()) return;
    for (size_t i = 0; i < listing_.Size(); ++i) {
        const tFileRecord* record = listedRecords_[i];
        tString path;
        FullPathOf(listing_[i], path, status);
        tDescriptionFileVerdict verdict;
        // Only a kBadName path is escaped: a stray byte FF goes out as the four characters \xFF.
        if (record->outcome == tOutcome::kBadName) {
            nKvPxiDriverTools_1_0::EscapeInvalidUtf8(path.CStr(), verdict.path, status);
        } else {
            verdict.path.Assign(path);
        }
        verdict.outcome = record->outcome;
        verdict.kind = record->kind;
        verdict.embeddedStatus = record->embeddedStatus;
        verdict.remoteStatus = record->remoteStatus;
        verdict.vendor.Assign(record->key.vendor);
        verdict.model.Assign(record->key.model);
        verdict.usedForPair = record->usedForPair;
        // Assign is given no status, so a copy that ran out of memory must be caught here, before
        // the verdict joins the list.
        KvCheckAllocation(verdict.path, status);
        KvCheckAllocation(verdict.vendor, status);
        KvCheckAllocation(verdict.model, status);
        if (status.IsError()) return;
        files.PushBack(std::move(verdict));
        KvCheckAllocation(files, status);
        if (status.IsError()) return;
    }
}

}  // namespace nKvPxieSM_4_0_1
