// Windows: the folder search over FindFirstFileW/FindNextFileW, its matches checked
// against the long names, last-write times
// through a handle opened with backup semantics, which folders need, and whole files
// read from disk files only. Paths are UTF-8 here and cross to UTF-16 only at the
// system call, never through the ANSI code page. Every call to the system passes the
// fault seam first.
#include <windows.h>

#include "pxidrivertools/StringUtil.h"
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

// Two ticks of the system clock (15.625 ms each) in file-time units: a file written less
// long ago than this before it is opened may be written again with the same time.
constexpr uint64_t kClockTicks = 312500;

// The stamp a listing gives for free: no file index, and the creation time stands in for
// the change time, so that a file renamed over another shows as changed.
tFileStamp StampOf(DWORD sizeHigh, DWORD sizeLow, const FILETIME& lastWrite,
                   const FILETIME& creation) {
    tFileStamp stamp;
    stamp.size = Joined(sizeHigh, sizeLow);
    stamp.lastWriteTime = FileTimeValue(lastWrite);
    stamp.changeTime = FileTimeValue(creation);
    return stamp;
}

const wchar_t* WideText(const tWideString& text) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");
    return reinterpret_cast<const wchar_t*>(text.CStr());
}

// The UTF-8 `path` as the wide calls take it. A path that cannot be converted names no
// file: `failure` is recorded then, unless memory ran out.
bool WidePath(const char* path, tWideString& wide, int32_t failure, tStatus& status) {
    tStatus converted;
    ToWideString(path, wide, converted);
    if (!converted.IsError()) return true;
    KV_RECORD(status, converted.code == kStatusOutOfMemory ? kStatusOutOfMemory : failure);
    return false;
}

// Appends the UTF-8 form of one code point.
void AppendCodePoint(uint32_t point, tString& text) {
    if (point < 0x80) {
        text.Append(static_cast<char>(point));
        return;
    }
    char bytes[4];
    size_t count = point < 0x800 ? 2 : (point < 0x10000 ? 3 : 4);
    const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t i = count; i-- > 1;) {
        bytes[i] = static_cast<char>(0x80 | (point & 0x3F));
        point >>= 6;
    }
    bytes[0] = static_cast<char>(lead[count] | point);
    text.Append(bytes, count);
}

// A found name in UTF-8. Windows names may hold a surrogate without its partner, which
// no UTF-8 text can: it is written as the three bytes a code point of its value would
// take, so the name is kept apart from every valid one and later found not to be UTF-8,
// as a name on Linux that is not UTF-8 is.
void NameInUtf8(const wchar_t* name, tString& text) {
    for (size_t i = 0; name[i] != L'\0'; ++i) {
        const uint32_t unit = static_cast<uint16_t>(name[i]);
        const uint32_t next = static_cast<uint16_t>(name[i + 1]);
        if (unit >= 0xD800 && unit < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
            AppendCodePoint(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), text);
            ++i;
        } else {
            AppendCodePoint(unit, text);
        }
    }
}

bool ReadChunk(void* file, char* to, size_t wanted, size_t& got) {
    if (Faulted()) return false;
    const DWORD asked = wanted > MAXDWORD ? MAXDWORD : static_cast<DWORD>(wanted);
    DWORD read = 0;
    if (!ReadFile(static_cast<HANDLE>(file), to, asked, &read, nullptr)) return false;
    got = read;
    return true;
}

// The pattern's last component; Windows takes both separators.
const char* LastComponent(const char* pattern) {
    const char* last = pattern;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') last = p + 1;
    }
    return last;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '\\'; }

void VisitMatches(const char* pattern, tMatchVisitor visit, void* context, tStatus& status) {
    tWideString widePattern;
    if (!WidePath(pattern, widePattern, kStatusSearchFailed, status)) return;
    WIN32_FIND_DATAW match;
    const HANDLE search =
        Faulted() ? INVALID_HANDLE_VALUE : FindFirstFileW(WideText(widePattern), &match);
    if (search == INVALID_HANDLE_VALUE) {
        // Only "no such file" means an empty result; a missing folder is a failure.
        KV_RECORD(status, GetLastError() == ERROR_FILE_NOT_FOUND ? kStatusNoFileMatched
                                                                 : kStatusSearchFailed);
        return;
    }
    // The system also matches the 8.3 short names, so "*.ini" finds "a.ini~" through
    // "AINI~1.INI": only the long name decides, as on Linux.
    const char* wildcard = LastComponent(pattern);
    bool more = true;
    bool matched = false;
    tString name;
    while (more) {
        name.Assign("");
        NameInUtf8(match.cFileName, name);
        KvCheckAllocation(name, status);
        if (status.IsError()) break;
        if (MatchesWildcard(wildcard, name.CStr())) {
            matched = true;
            const tFileStamp stamp = StampOf(match.nFileSizeHigh, match.nFileSizeLow,
                                             match.ftLastWriteTime, match.ftCreationTime);
            const tMatchFacts facts{
                (match.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0, &stamp};
            if (!visit(name.CStr(), facts, context)) break;
        }
        more = !Faulted() && FindNextFileW(search, &match);
    }
    // A listing that broke off is no listing: the caller must not take it as complete.
    if (!more && GetLastError() != ERROR_NO_MORE_FILES) {
        KV_RECORD(status, kStatusSearchFailed);
    } else if (!more && !matched) {
        KV_RECORD(status, kStatusNoFileMatched);
    }
    FindClose(search);
}

void ReadLastWriteTime(const char* path, uint64_t& time, tStatus& status) {
    tWideString widePath;
    if (!WidePath(path, widePath, kStatusFileUnreadable, status)) return;
    const HANDLE file = Faulted() ? INVALID_HANDLE_VALUE
                                  : CreateFileW(WideText(widePath), 0, 0, nullptr, OPEN_EXISTING,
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
    tWideString widePath;
    if (!WidePath(path, widePath, kStatusFileUnreadable, status)) return;
    // Through a handle, so that a symbolic link gives the stamp of the file it leads to,
    // as a read of it would; no access asked, every sharing allowed.
    const HANDLE file = Faulted() ? INVALID_HANDLE_VALUE
                                  : CreateFileW(WideText(widePath), 0,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                                nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!Faulted() && GetFileInformationByHandle(file, &info)) {
        stamp = StampOf(info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime,
                        info.ftCreationTime);
    } else {
        KV_RECORD(status, kStatusFileUnreadable);
    }
    CloseHandle(file);
}

void ReadWholeFile(const char16_t* path, size_t largest, tFileBytes& bytes, tStatus& status) {
    if (status.IsError()) return;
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
    const tFileStamp stamp = StampOf(info.nFileSizeHigh, info.nFileSizeLow,
                                     info.ftLastWriteTime, info.ftCreationTime);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    bytes.SetStamp(stamp, stamp.lastWriteTime + kClockTicks < FileTimeValue(now), true);
    ReadOpenFile(file, ReadChunk, stamp.size, largest, true, bytes, status);
    CloseHandle(file);
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
