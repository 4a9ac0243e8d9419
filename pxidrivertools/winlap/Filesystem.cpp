// Folder search by wildcard pattern and last-write times: the argument checks and the
// building of full paths, shared by both platforms.
#include "pxidrivertools/winlap/Filesystem.h"

#include <utility>

#include "pxidrivertools/winlap/FilesystemPlatform.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {
namespace {

const char kStatusFile[] = "Filesystem";

struct tFindContext {
    const tString& directory;
    tVector<tString>& list;
    tStatus& status;
};

bool AppendMatch(const char* name, void* context) {
    tFindContext& find = *static_cast<tFindContext*>(context);
    tString path;
    path.Assign(find.directory);
    path.Append(name);
    KvCheckAllocation(path, find.status);
    if (find.status.IsError()) return false;
    find.list.PushBack(std::move(path));
    return !find.list.AllocationFailed();
}

}  // namespace

void FindFiles(const char* pattern, tVector<tString>& list, tStatus& status) {
    if (status.IsError()) return;
    if (pattern == nullptr || pattern[0] == '\0') {
        KV_RECORD(status, kStatusSearchPattern);
        return;
    }
    tString patternText;
    patternText.Assign(pattern);
    KvCheckAllocation(patternText, status);
    const tString directory = GetDirectoryOf(patternText);
    KvCheckAllocation(directory, status);
    if (status.IsError()) return;

    tFindContext context{directory, list, status};
    VisitMatches(pattern, AppendMatch, &context, status);
    KvCheckAllocation(list, status);
}

tString GetDirectoryOf(const tString& path) {
    size_t end = path.Length();
    while (end > 0 && IsPathSeparator(path[end - 1])) --end;
    size_t cut = end;
    while (cut > 0 && !IsPathSeparator(path[cut - 1])) --cut;
    // A separator remains: keep what lies before it; none: keep the whole trimmed text.
    const size_t kept = cut > 0 ? cut - 1 : end;
    tString directory;
    directory.Assign(path.CStr(), kept);
    directory.Append('\\');
    return directory;
}

void GetLastWriteTime(const char* path, uint64_t* time, tStatus& status) {
    if (status.IsError()) return;
    if (time == nullptr || path == nullptr || path[0] == '\0') {
        KV_RECORD(status, kStatusInvalidText);
        return;
    }
    ReadLastWriteTime(path, *time, status);
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
