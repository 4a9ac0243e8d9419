// POSIX: the folder search over opendir/readdir with the wildcard rules of Windows,
// last-write times from stat(), and files read through a non-blocking open. Both
// separators name folders here. Every call to the system passes the fault seam first.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pxidrivertools/StringUtil.h"
#include "pxidrivertools/winlap/FilesystemPlatform.h"
#include "pxidrivertools/winlap/PosixFile.h"
#include "pxidrivertools/winlap/PosixPath.h"
#include "quarks/files/fileFaults.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {
namespace {

const char kStatusFile[] = "Filesystem";

// Seconds from 1601-01-01 to 1970-01-01, and file-time units per second.
constexpr int64_t kUnixEpochInFileTimeSeconds = 11644473600;
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;

// A file time of the modification time; false before 1601, which has none.
bool FileTimeOf(const struct stat& info, uint64_t& time) {
    const int64_t seconds = static_cast<int64_t>(info.st_mtim.tv_sec) + kUnixEpochInFileTimeSeconds;
    if (seconds < 0) return false;
    time = static_cast<uint64_t>(seconds) * kFileTimeUnitsPerSecond +
           static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
    return true;
}

// The size and last-write time of a file as stat() saw them; a time before 1601 is 0.
tFileStamp StampOf(const struct stat& info) {
    tFileStamp stamp;
    stamp.size = static_cast<uint64_t>(info.st_size);
    FileTimeOf(info, stamp.lastWriteTime);
    return stamp;
}

// stat() behind the fault seam.
bool StatPath(const char* posixPath, struct stat& info) {
    if (KvFileOperationFails()) {
        errno = EIO;
        return false;
    }
    return stat(posixPath, &info) == 0;
}

// The next entry, null at the end; `failed` tells a listing that broke off.
const dirent* NextEntry(DIR* directory, bool& failed) {
    if (KvFileOperationFails()) {
        failed = true;
        return nullptr;
    }
    errno = 0;
    const dirent* entry = readdir(directory);
    failed = entry == nullptr && errno != 0;
    return entry;
}

bool ReadChunk(void* file, char* to, size_t wanted, size_t& got) {
    if (KvFileOperationFails()) return false;
    for (;;) {
        const ssize_t count = read(*static_cast<int*>(file), to, wanted);
        if (count >= 0) {
            got = static_cast<size_t>(count);
            return true;
        }
        if (errno != EINTR) return false;
    }
}

// A non-blocking open: a FIFO without a writer or a device never holds the caller up.
// O_NOCTTY keeps a terminal from becoming the process's controlling terminal.
int OpenWithoutBlocking(const char* posixPath) {
    if (KvFileOperationFails()) return -1;
    int file = -1;
    do {
        file = open(posixPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (file < 0 && errno == EINTR);
    return file;
}

// The code of a folder that cannot be opened for listing: one that is there but closed
// to this process, or cannot be opened just now, is not reported as missing.
int32_t ListingFailure(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return kStatusFolderDenied;
        case EMFILE:
        case ENFILE: return kStatusFolderNoDescriptors;
        case ENOMEM: return kStatusOutOfMemory;
        default: return kStatusSearchFailed;
    }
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

    DIR* directory = nullptr;
    if (KvFileOperationFails()) {
        errno = EIO;
    } else {
        directory = opendir(posixFolder.CStr());
    }
    if (directory == nullptr) {
        KV_RECORD(status, ListingFailure(errno));
        return;
    }
    bool matched = false;
    bool failed = false;
    for (const dirent* entry = NextEntry(directory, failed); entry != nullptr;
         entry = NextEntry(directory, failed)) {
        if (!MatchesWildcard(lastComponent, entry->d_name)) continue;
        matched = true;
        if (!visit(entry->d_name, context)) break;
    }
    closedir(directory);
    // A listing that broke off is no listing: the caller must not take it as complete.
    if (failed) {
        KV_RECORD(status, kStatusSearchFailed);
    } else if (!matched) {
        KV_RECORD(status, kStatusNoFileMatched);
    }
}

namespace {

// stat() of a path in the library's form; false (code recorded) when it fails.
bool StatLibraryPath(const char* path, struct stat& info, tStatus& status) {
    tString posixPath;
    KvToPosixPath(path, posixPath);
    KvCheckAllocation(posixPath, status);
    if (status.IsError()) return false;
    if (StatPath(posixPath.CStr(), info)) return true;
    KV_RECORD(status, kStatusFileUnreadable);
    return false;
}

}  // namespace

void ReadLastWriteTime(const char* path, uint64_t& time, tStatus& status) {
    struct stat info;
    if (!StatLibraryPath(path, info, status)) return;
    if (!FileTimeOf(info, time)) KV_RECORD(status, kStatusValueInvalid);
}

void ReadFileStamp(const char* path, tFileStamp& stamp, tStatus& status) {
    struct stat info;
    if (!StatLibraryPath(path, info, status)) return;
    stamp = StampOf(info);
}

void ReadPosixFile(const char* path, size_t limit, bool refuseLarger, tFileBytes& bytes,
                   tStatus& status) {
    if (status.IsError()) return;
    // Only a regular file has an end that comes without waiting, and only opening one has
    // no side effect: a device, FIFO or socket (or a link to one) is never opened. The
    // open descriptor is looked at again, since the path may change in between.
    struct stat before;
    if (!StatPath(path, before) || !S_ISREG(before.st_mode)) {
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    int file = OpenWithoutBlocking(path);
    if (file < 0) {
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    struct stat info;
    const bool looked = !KvFileOperationFails() && fstat(file, &info) == 0;
    if (!looked || !S_ISREG(info.st_mode)) {
        close(file);
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    bytes.SetStamp(StampOf(info));
    ReadOpenFile(&file, ReadChunk, bytes.Stamp().size, limit, refuseLarger, bytes, status);
    close(file);
}

void ReadWholeFile(const char16_t* path, size_t largest, tFileBytes& bytes, tStatus& status) {
    if (status.IsError()) return;
    tString narrowPath;
    tStatus conversion;
    ToNarrowString(path, narrowPath, conversion);
    if (conversion.code == kStatusOutOfMemory) {
        KV_RECORD(status, kStatusOutOfMemory);
        return;
    }
    tString posixPath;
    if (conversion.IsError() || !KvToPosixPath(narrowPath.CStr(), posixPath)) {
        KV_RECORD(status, conversion.IsError() ? kStatusFileUnreadable : kStatusOutOfMemory);
        return;
    }
    ReadPosixFile(posixPath.CStr(), largest, true, bytes, status);
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
