// Windows: the folder search over FindFirstFileA/FindNextFileA, last-write times
// through a handle opened with backup semantics, which folders need, and whole files
// read from disk files only. Every call to the system passes the fault seam first.
#include <windows.h>

#include "pxidrivertools/winlap/FilesystemPlatform.h"
#include "quarks/files/fileFaults.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {
namespace {

const char kStatusFile[] = "Filesystem";

// The seam fails a call as the system would: false, with an error code set.
bool Faulted() {
    if (!KvFileOperationFails()) return false;
    SetLastError(ERROR_READ_FAULT);
    return true;
}

// The system gives sizes and times as two 32-bit halves.
uint64_t Joined(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

uint64_t FileTimeValue(const FILETIME& time) {
    return Joined(time.dwHighDateTime, time.dwLowDateTime);
}

bool ReadChunk(void* file, char* to, size_t wanted, size_t& got) {
    if (Faulted()) return false;
    const DWORD asked = wanted > MAXDWORD ? MAXDWORD : static_cast<DWORD>(wanted);
    DWORD read = 0;
    if (!ReadFile(static_cast<HANDLE>(file), to, asked, &read, nullptr)) return false;
    got = read;
    return true;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '\\'; }

void VisitMatches(const char* pattern, tMatchVisitor visit, void* context, tStatus& status) {
    WIN32_FIND_DATAA match;
    const HANDLE search = Faulted() ? INVALID_HANDLE_VALUE : FindFirstFileA(pattern, &match);
    if (search == INVALID_HANDLE_VALUE) {
        // Only "no such file" means an empty result; a missing folder is a failure.
        KV_RECORD(status, GetLastError() == ERROR_FILE_NOT_FOUND ? kStatusNoFileMatched
                                                                 : kStatusSearchFailed);
        return;
    }
    bool more = true;
    while (more && visit(match.cFileName, context)) {
        more = !Faulted() && FindNextFileA(search, &match);
    }
    // A listing that broke off is no listing: the caller must not take it as complete.
    if (!more && GetLastError() != ERROR_NO_MORE_FILES) KV_RECORD(status, kStatusSearchFailed);
    FindClose(search);
}

void ReadLastWriteTime(const char* path, uint64_t& time, tStatus& status) {
    const HANDLE file = Faulted() ? INVALID_HANDLE_VALUE
                                  : CreateFileA(path, 0, 0, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    FILETIME lastAccess;
    FILETIME lastWrite;
    if (!Faulted() && GetFileTime(file, nullptr, &lastAccess, &lastWrite)) {
        time = FileTimeValue(lastWrite);
    } else {
        KV_RECORD(status, kStatusValueInvalid);
    }
    CloseHandle(file);
}

void ReadFileStamp(const char* path, tFileStamp& stamp, tStatus& status) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (Faulted() || !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    stamp.size = Joined(data.nFileSizeHigh, data.nFileSizeLow);
    stamp.lastWriteTime = FileTimeValue(data.ftLastWriteTime);
}

void ReadWholeFile(const char16_t* path, size_t largest, tFileBytes& bytes, tStatus& status) {
    if (status.IsError()) return;
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");
    // Without backup semantics a folder does not open; other writers may go on writing.
    const HANDLE file =
        Faulted() ? INVALID_HANDLE_VALUE
                  : CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    // Only a disk file has an end that comes without waiting: pipes, consoles and other
    // devices are never read.
    BY_HANDLE_FILE_INFORMATION info;
    const bool diskFile = GetFileType(file) == FILE_TYPE_DISK;
    if (!diskFile || Faulted() || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(file);
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    tFileStamp stamp;
    stamp.size = Joined(info.nFileSizeHigh, info.nFileSizeLow);
    stamp.lastWriteTime = FileTimeValue(info.ftLastWriteTime);
    bytes.SetStamp(stamp);
    ReadOpenFile(file, ReadChunk, stamp.size, largest, true, bytes, status);
    CloseHandle(file);
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
