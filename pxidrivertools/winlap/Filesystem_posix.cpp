// POSIX: the folder search over opendir/readdir with the wildcard rules of Windows,
// last-write times from stat(), and files looked at through O_PATH before the very file
// looked at is opened. Both separators name folders here. Every call to the system
// passes the fault seam first.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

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

// A time as a file time; false before 1601, which has none.
bool FileTimeOf(const timespec& when, uint64_t& time) {
    const int64_t seconds = static_cast<int64_t>(when.tv_sec) + kUnixEpochInFileTimeSeconds;
    if (seconds < 0) return false;
    time = static_cast<uint64_t>(seconds) * kFileTimeUnitsPerSecond +
           static_cast<uint64_t>(when.tv_nsec) / 100;
    return true;
}

// A file's stamp as stat() saw it; a time before 1601 is 0.
tFileStamp StampOf(const struct stat& info) {
    tFileStamp stamp;
    stamp.size = static_cast<uint64_t>(info.st_size);
    FileTimeOf(info.st_mtim, stamp.lastWriteTime);
    FileTimeOf(info.st_ctim, stamp.changeTime);
    stamp.identity = static_cast<uint64_t>(info.st_ino);
    return stamp;
}

// Whether the file's last change lies before the current tick of the clock that file
// systems take their times from: a later change then gets a later change time.
bool Settled(const tFileStamp& stamp) {
    timespec now;
    uint64_t time = 0;
    return clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && FileTimeOf(now, time) &&
           stamp.changeTime < time;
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

// open() behind the fault seam, tried again when a signal cut it short.
int OpenPath(const char* posixPath, int flags) {
    if (KvFileOperationFails()) {
        errno = EIO;
        return -1;
    }
    int file = -1;
    do {
        file = open(posixPath, flags | O_CLOEXEC);
    } while (file < 0 && errno == EINTR);
    return file;
}

// fstat() behind the fault seam.
bool StatOpen(int file, struct stat& info) {
    return !KvFileOperationFails() && fstat(file, &info) == 0;
}

// A read-only open that cannot wait: in case a FIFO or a device is opened after all, it
// never holds the caller up, and O_NOCTTY keeps a terminal from becoming the process's
// controlling terminal.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

// A look at a file that opens nothing: no device's open runs, no FIFO waits.
int LookAt(const char* posixPath, struct stat& info) {
    const int look = OpenPath(posixPath, O_PATH);
    if (look >= 0 && !StatOpen(look, info)) {
        close(look);
        return -1;
    }
    return look;
}

// Opens for reading the very file the look `look` (of `posixPath`) saw, through its
// descriptor in /proc, so that a path swapped since then opens nothing else. Where /proc
// is not mounted, the path is opened again and its kind checked once more after the open:
// a swap in between can then still open a device or a FIFO, but never reads one.
int OpenLooked(int look, const struct stat& looked, const char* posixPath) {
    char reopen[32];
    std::snprintf(reopen, sizeof reopen, "/proc/self/fd/%d", look);
    int file = OpenPath(reopen, kReadFlags);
    if (file >= 0 || errno != ENOENT) return file;
    file = OpenPath(posixPath, kReadFlags);
    struct stat opened;
    if (file >= 0 && (!StatOpen(file, opened) || opened.st_dev != looked.st_dev ||
                      opened.st_ino != looked.st_ino)) {
        close(file);
        return -1;
    }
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
        const tMatchFacts facts{entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN, nullptr};
        if (!visit(entry->d_name, facts, context)) break;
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
    if (!FileTimeOf(info.st_mtim, time)) KV_RECORD(status, kStatusValueInvalid);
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
    // no side effect: a device, FIFO or socket (or a link to one) is never opened.
    struct stat info;
    const int look = LookAt(path, info);
    if (look < 0 || !S_ISREG(info.st_mode)) {
        if (look >= 0) close(look);
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    int file = OpenLooked(look, info, path);
    close(look);
    if (file < 0) {
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    // The stamp from before the read: a write while it reads moves the stamp from this.
    const tFileStamp stamp = StampOf(info);
    bytes.SetStamp(stamp, Settled(stamp), info.st_nlink == 1);
    ReadOpenFile(&file, ReadChunk, stamp.size, limit, refuseLarger, bytes, status);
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
