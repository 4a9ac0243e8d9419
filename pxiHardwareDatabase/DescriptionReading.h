// Reading rules shared by the description classes, and the copies they hand out.
#pragma once

#include "protons/status/tStatus.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {

// An optional key that is absent keeps its field's default: exactly the missing-key
// code gives way to success; every other code stays.
inline void AcceptMissingKey(tStatus& status) {
    if (status.code == kStatusKeyMissing) status.Clear();
}

// Replaces `out` with a kept text; does nothing under an error.
inline void CopyKeptText(const tString& kept, tString& out, tStatus& status) {
    if (status.IsError()) return;
    out.Assign(kept);
    KvCheckAllocation(out, status);
}

// Replaces `out` with copies of a kept list; does nothing under an error.
inline void CopyKeptList(const tVector<tString>& kept, tVector<tString>& out, tStatus& status) {
    if (status.IsError()) return;
    out.Clear();
    for (const tString& text : kept) {
        if (!out.PushBack(text)) break;
    }
    KvCheckAllocation(out, status);
}

}  // namespace nKvPxieSM_4_0_1
