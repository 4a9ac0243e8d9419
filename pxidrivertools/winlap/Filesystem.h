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

// What tells one version of a file from another without reading it. A write in place
// moves the times, a file renamed over another brings its own identity.
struct tFileStamp {
    uint64_t size = 0;
    uint64_t lastWriteTime = 0;  // Windows file time
    uint64_t changeTime = 0;     // POSIX: the inode's change time; Windows: the creation time
    uint64_t identity = 0;       // POSIX: the inode; Windows: 0, which a listing cannot give
    bool operator==(const tFileStamp& other) const {
        return size == other.size && lastWriteTime == other.lastWriteTime &&
               changeTime == other.changeTime && identity == other.identity;
    }
    bool operator!=(const tFileStamp& other) const { return !(*this == other); }
};

// The stamp of the file `path`. Records -313316 when it cannot be looked at.
void GetFileStamp(const char* path, tFileStamp& stamp, tStatus& status);

// One match of a folder listing: its name (the last component), whether it may be a
// link (the listing could not tell it from a file, or it is one) and, where the listing
// gives it at no cost (Windows), its stamp.
struct tListedFile {
    tString name;
    bool mayBeLink = true;
    bool stamped = false;
    tFileStamp stamp;
};

// Appends every entry matching `pattern` as FindFiles does, by name. No match: warning
// +313300 over a clean status.
void ListFiles(const char* pattern, tVector<tListedFile>& files, tStatus& status);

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
    // False when the file changed within the tick of the system's clock in which it was
    // opened: a later write within that tick may leave the stamp as it was.
    bool Settled() const { return settled_; }
    // False when the file has other names (hard links): a change made through one of
    // those shows no notice on the folder it was listed in.
    bool HasOneName() const { return oneName_; }

    // For the platform readers: room for `capacity` bytes, keeping those read so far.
    bool Reserve(size_t capacity);
    char* Room() { return bytes_; }
    size_t Capacity() const { return capacity_; }
    void SetSize(size_t size) { size_ = size; }
    void SetStamp(const tFileStamp& stamp, bool settled, bool oneName) {
        stamp_ = stamp;
        settled_ = settled;
        oneName_ = oneName;
    }

private:
    char* bytes_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    tFileStamp stamp_;
    bool settled_ = false;
    bool oneName_ = false;
};


// Reads the whole file at a UTF-16 path. Only a regular (disk) file of at most
// `largest` bytes is read; anything else, or a file that cannot be opened or read,
// records -313316, and memory running out records -52000. Nothing else is ever opened,
// even when the path is swapped as it is read, and the open cannot block. A file that
// does not change as it is read costs one look, one open, one read.
void ReadWholeFile(const char16_t* path, size_t largest, tFileBytes& bytes, tStatus& status);

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
