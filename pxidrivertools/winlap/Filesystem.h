// Folder search by wildcard pattern, last-write times of files and folders, and whole
// files read so that no odd file (a FIFO, a device, a huge file) can stall the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "protons/status/tStatus.h"
#include "quarks/memory/containers.h"
#include "quarks/memory/memory.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

// Windows wildcards over a whole name: '*' any run of characters, '?' exactly one;
// ASCII letters match without regard to case, every other byte exactly. Backtracks to
// the last '*' only, so the cost stays linear in the name for each star.
bool MatchesWildcard(const char* pattern, const char* name);

// Appends the full path of every entry matching `pattern` (sub-folders too), in the
// order the file system reports them. No match: warning +313300 over a clean status.
void FindFiles(const char* pattern, tVector<tString>& list, tStatus& status);

// The folder part of `path`, ending in one separator.
tString GetDirectoryOf(const tString& path);

// The last-write time as a Windows file time (100 ns since 1601-01-01 UTC).
void GetLastWriteTime(const char* path, uint64_t* time, tStatus& status);

// What tells one version of a file from another without reading it.
struct tFileStamp {
    uint64_t size = 0;
    uint64_t lastWriteTime = 0;  // Windows file time
    bool operator==(const tFileStamp& other) const {
        return size == other.size && lastWriteTime == other.lastWriteTime;
    }
    bool operator!=(const tFileStamp& other) const { return !(*this == other); }
};

// The size and last-write time of the file `path`. Records -313316 when it cannot be
// looked at.
void GetFileStamp(const char* path, tFileStamp& stamp, tStatus& status);

// The bytes of a file as read, with the stamp the file had when it was opened.
class tFileBytes {
public:
    tFileBytes() = default;
    ~tFileBytes() { KvFreeRaw(bytes_); }
    tFileBytes(const tFileBytes&) = delete;
    tFileBytes& operator=(const tFileBytes&) = delete;
    tFileBytes(tFileBytes&& other) noexcept { *this = std::move(other); }
    tFileBytes& operator=(tFileBytes&& other) noexcept;

    const char* Data() const { return bytes_; }
    size_t Size() const { return size_; }
    const tFileStamp& Stamp() const { return stamp_; }

    // For the platform readers: room for `capacity` bytes, keeping those read so far.
    bool Reserve(size_t capacity);
    char* Room() { return bytes_; }
    size_t Capacity() const { return capacity_; }
    void SetSize(size_t size) { size_ = size; }
    void SetStamp(const tFileStamp& stamp) { stamp_ = stamp; }

private:
    char* bytes_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    tFileStamp stamp_;
};

// Reads the whole file at a UTF-16 path. Only a regular (disk) file of at most
// `largest` bytes is read; anything else, or a file that cannot be opened or read,
// records -313316, and memory running out records -52000. The open cannot block, and a
// file that does not change as it is read costs one open, one stat, one read, one close.
void ReadWholeFile(const char16_t* path, size_t largest, tFileBytes& bytes, tStatus& status);

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
