// Windows: the folder search over FindFirstFileA/FindNextFileA and last-write times
// through a handle opened with backup semantics, which folders need.
#include <windows.h>

#include "pxidrivertools/winlap/FilesystemPlatform.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {
namespace {

const char kStatusFile[] = "Filesystem";

}  // namespace

bool IsPathSeparator(char c) { return c == '\\'; }

void VisitMatches(const char* pattern, tMatchVisitor visit, void* context, tStatus& status) {
    WIN32_FIND_DATAA match;
    const HANDLE search = FindFirstFileA(pattern, &match);
    if (search == INVALID_HANDLE_VALUE) {
        // Only "no such file" means an empty result; a missing folder is a failure.
        KV_RECORD(status, GetLastError() == ERROR_FILE_NOT_FOUND ? kStatusNoFileMatched
                                                                 : kStatusSearchFailed);
        return;
    }
    while (visit(match.cFileName, context) && FindNextFileA(search, &match)) {
    }
    FindClose(search);
}

void ReadLastWriteTime(const char* path, uint64_t& time, tStatus& status) {
    const HANDLE file = CreateFileA(path, 0, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    FILETIME lastAccess;
    FILETIME lastWrite;
    if (GetFileTime(file, nullptr, &lastAccess, &lastWrite)) {
        time = (static_cast<uint64_t>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime;
    } else {
        KV_RECORD(status, kStatusValueInvalid);
    }
    CloseHandle(file);
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
