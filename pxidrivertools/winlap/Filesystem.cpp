// Folder search by wildcard pattern and last-write times: the argument checks and the
// building of full paths, shared by both platforms.
#include "pxidrivertools/winlap/Filesystem.h"

#include <cstring>
#include <utility>

#include "pxidrivertools/winlap/FilesystemPlatform.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {
namespace {

// Finds files by wildcard pattern, reads their times and stamps, and loads an open file's bytes
// into a growing buffer. The two searches check the pattern, then pass VisitMatches a callback and
// a context that carries the caller's list and status; the callback adds one item per match.
// ReadOpenFile likewise leaves the actual reading to a function it is given, and keeps the size
// rules itself. Functions that take a status return early when it already holds an error, so the
// first error is kept.
const char kStatusFile[] = "Filesystem";

// Holds references only, so it must not outlive the FindFiles call that builds it.
struct tFindContext {
    const tString& directory;
    tVector<tString>& list;
    tStatus& status;
};

// Joins directory and name without adding a separator, because GetDirectoryOf already ends its
// result in one. A failed push only returns false here; FindFiles records it with its check of the
// list after the visit.
bool AppendMatch(const char* name, const tMatchFacts&, void* context) {
    tFindContext& find = *static_cast<tFindContext*>(context);
    tString path;
    path.Assign(find.directory);
    path.Append(name);
    KvCheckAllocation(path, find.status);
    if (find.status.IsError()) return false;
    find.list.PushBack(std::move(path));
    return !find.list.AllocationFailed();
}

struct tListContext {
    tVector<tListedFile>& files;
    tStatus& status;
};

// A null facts.stamp leaves the default stamp in place, and `stamped` is what tells that apart
// from real values.
bool AppendListed(const char* name, const tMatchFacts& facts, void* context) {
    tListContext& list = *static_cast<tListContext*>(context);
    tListedFile file;
    if (!file.name.Assign(name)) {
        KV_RECORD(list.status, kStatusOutOfMemory);
        return false;
    }
    file.mayBeLink = facts.mayBeLink;
    file.stamped = facts.stamp != nullptr;
    if (facts.stamp != nullptr) file.stamp = *facts.stamp;
    list.files.PushBack(std::move(file));
    return !list.files.AllocationFailed();
}

// The pattern as given, or the code of one that names nothing.
bool CheckPattern(const char* pattern, tStatus& status) {
    if (status.IsError()) return false;
    if (pattern != nullptr && pattern[0] != '\0') return true;
    KV_RECORD(status, kStatusSearchPattern);
    return false;
}

// Changes a to z only, independent of locale, so the bytes of multi-byte UTF-8 characters must
// match exactly.
char FoldAsciiCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// On a mismatch the last '*' takes in one more character and matching resumes behind it. With
// "*.ini" and "a.b.ini", the first '.' matches but 'i' fails against 'b', so the star grows until
// it covers "a.b".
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
    // Once the name is used up, only trailing stars may remain in the pattern, as they match an
    // empty run.
    return *pattern == '\0';
}

void ListFiles(const char* pattern, tVector<tListedFile>& files, tStatus& status) {
    if (!CheckPattern(pattern, status)) return;
    tListContext context{files, status};
    VisitMatches(pattern, AppendListed, &context, status);
    KvCheckAllocation(files, status);
}

void FindFiles(const char* pattern, tVector<tString>& list, tStatus& status) {
    if (!CheckPattern(pattern, status)) return;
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

// "C:\a\*.ini" gives "C:\a\", and "C:\a\" gives "C:\" because trailing separators are dropped
// first. Allocation is not checked here; FindFiles checks the returned string.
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

void GetFileStamp(const char* path, tFileStamp& stamp, tStatus& status) {
    if (status.IsError()) return;
    if (path == nullptr || path[0] == '\0') {
        KV_RECORD(status, kStatusInvalidText);
        return;
    }
    ReadFileStamp(path, stamp, status);
}

// The move constructor runs through here too, relying on the member initialisers for a null
// bytes_. Without the self-check, moving an object to itself would free its own buffer.
tFileBytes& tFileBytes::operator=(tFileBytes&& other) noexcept {
    if (this == &other) return *this;
    KvFreeRaw(bytes_);
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    stamp_ = other.stamp_;
    settled_ = other.settled_;
    oneName_ = other.oneName_;
    return *this;
}

// Never shrinks, and on failure leaves the old buffer and its contents intact. Only size_ bytes
// are carried over, so a reader must call SetSize before growing.
bool tFileBytes::Reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    char* grown = static_cast<char*>(KvAllocateRaw(capacity));
    if (grown == nullptr) return false;
    if (size_ > 0) std::memcpy(grown, bytes_, size_);
    KvFreeRaw(bytes_);
    bytes_ = grown;
    capacity_ = capacity;
    return true;
}

void ReadOpenFile(void* file, tChunkReader read, uint64_t expected, size_t limit,
                  bool refuseLarger, tFileBytes& bytes, tStatus& status) {
    if (status.IsError()) return;
    if (refuseLarger && expected > limit) {
        KV_RECORD(status, kStatusFileUnreadable);
        return;
    }
    // One byte beyond the limit tells a file that grew past it.
    const size_t room = refuseLarger ? limit + 1 : limit;
    // The spare byte lets one read both fetch the file and show its end: for 2048 expected bytes
    // the read asks for 2049 and gets 2048. A file reported as empty still gets one byte of room,
    // so content that appears is noticed.
    const size_t capacity = expected < room ? static_cast<size_t>(expected) + 1 : room;
    // Dropping the old size first keeps Reserve from copying stale bytes.
    bytes.SetSize(0);
    if (!bytes.Reserve(capacity)) {
        KV_RECORD(status, kStatusOutOfMemory);
        return;
    }
    size_t total = 0;
    while (total < bytes.Capacity()) {
        const size_t wanted = bytes.Capacity() - total;
        size_t got = 0;
        if (!read(file, bytes.Room() + total, wanted, got)) {
            KV_RECORD(status, kStatusFileUnreadable);
            return;
        }
        if (got == 0) break;
        total += got;
        bytes.SetSize(total);
        // A short read ends the loop only once the expected size is reached; before that, reading
        // goes on until a read returns nothing.
        if (got < wanted && total >= expected) break;
        // Doubling stops at `room`, and comparing with half of it first keeps total * 2 from
        // overflowing. A full 2049-byte buffer grows to 4098 if the limit allows.
        if (total == bytes.Capacity() && total < room) {
            // The file grew while being read: make room for the rest, up to the limit.
            const size_t doubled = total > room / 2 ? room : total * 2;
            if (!bytes.Reserve(doubled)) {
                KV_RECORD(status, kStatusOutOfMemory);
                return;
            }
        }
    }
    // A file of exactly `limit` bytes passes; the extra byte of room is what lets total exceed the
    // limit.
    if (refuseLarger && total > limit) KV_RECORD(status, kStatusFileUnreadable);
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
