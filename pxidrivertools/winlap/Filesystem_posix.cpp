// POSIX: the folder search over opendir/readdir with the wildcard rules of Windows, and
// last-write times from stat(). Both separators name folders here.
#include <dirent.h>
#include <sys/stat.h>

#include "pxidrivertools/winlap/FilesystemPlatform.h"
#include "pxidrivertools/winlap/PosixPath.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {
namespace {

const char kStatusFile[] = "Filesystem";

// Seconds from 1601-01-01 to 1970-01-01, and file-time units per second.
constexpr int64_t kUnixEpochInFileTimeSeconds = 11644473600;
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;

char FoldAsciiCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows wildcards: '*' any run of characters, '?' exactly one; ASCII letters match
// without regard to case, every other byte exactly. Backtracks to the last '*' only,
// so the cost stays linear in the name for each star.
bool MatchesWildcard(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern != '\0' &&
                   (*pattern == '?' || FoldAsciiCase(*pattern) == FoldAsciiCase(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

}  // namespace

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

void VisitMatches(const char* pattern, tMatchVisitor visit, void* context, tStatus& status) {
    const char* lastComponent = pattern;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (IsPathSeparator(*p)) lastComponent = p + 1;
    }
    tString folder;
    if (lastComponent == pattern) {
        folder.Assign(".");
    } else if (lastComponent == pattern + 1) {
        folder.Assign("/");
    } else {
        folder.Assign(pattern, static_cast<size_t>(lastComponent - pattern - 1));
    }
    tString posixFolder;
    KvToPosixPath(folder.CStr(), posixFolder);
    KvCheckAllocation(folder, status);
    KvCheckAllocation(posixFolder, status);
    if (status.IsError()) return;

    DIR* directory = opendir(posixFolder.CStr());
    if (directory == nullptr) {
        KV_RECORD(status, kStatusSearchFailed);
        return;
    }
    bool matched = false;
    for (const dirent* entry = readdir(directory); entry != nullptr; entry = readdir(directory)) {
        if (!MatchesWildcard(lastComponent, entry->d_name)) continue;
        matched = true;
        if (!visit(entry->d_name, context)) break;
    }
    closedir(directory);
    if (!matched) KV_RECORD(status, kStatusNoFileMatched);
}

void ReadLastWriteTime(const char* path, uint64_t& time, tStatus& status) {
    tString posixPath;
    KvToPosixPath(path, posixPath);
    KvCheckAllocation(posixPath, status);
    if (status.IsError()) return;

    struct stat info;
    if (stat(posixPath.CStr(), &info) != 0) {
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    const int64_t seconds = static_cast<int64_t>(info.st_mtim.tv_sec) + kUnixEpochInFileTimeSeconds;
    if (seconds < 0) {
        // Before 1601: no Windows file time exists for it.
        KV_RECORD(status, kStatusValueInvalid);
        return;
    }
    time = static_cast<uint64_t>(seconds) * kFileTimeUnitsPerSecond +
           static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
