// The platform half of Filesystem, completed by Filesystem_win32.cpp or
// Filesystem_posix.cpp; included by the Filesystem units only.
#pragma once

#include <cstdint>

#include "protons/status/tStatus.h"
#include "pxidrivertools/winlap/Filesystem.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

// Whether `c` separates folders in a path on this platform.
bool IsPathSeparator(char c);

// What a listing tells of a match besides its name.
struct tMatchFacts {
    bool mayBeLink;            // a link, or of a kind the listing does not give
    const tFileStamp* stamp;   // where the listing gives it (Windows), otherwise null
};

// Called with the name (last component only) of each match; false stops the search.
using tMatchVisitor = bool (*)(const char* name, const tMatchFacts& facts, void* context);

// Runs the wildcard search for `pattern` (not empty), visiting the matches in the order
// the file system reports them. Records +313300 when nothing matches; when the search
// cannot start, -313332 for a folder closed to the process, -313333 when no descriptor
// is free, -313327 for any other reason (a folder that is not there).
void VisitMatches(const char* pattern, tMatchVisitor visit, void* context, tStatus& status);

// Reads the last-write time of the file or folder `path` (not empty) as a Windows file
// time. Records -313316 when it cannot be opened, -313320 when its times are unreadable.
void ReadLastWriteTime(const char* path, uint64_t& time, tStatus& status);

// Reads the stamp of the file `path` (not empty); -313316 when it cannot be looked at.
void ReadFileStamp(const char* path, tFileStamp& stamp, tStatus& status);

// Reads up to `wanted` bytes of an open file into `to`; false on a read error.
using tChunkReader = bool (*)(void* file, char* to, size_t wanted, size_t& got);

// Fills `bytes` from an open regular file whose size was `expected` when it was looked
// at, reading at most `limit` bytes. With `refuseLarger` a file of more than `limit`
// bytes is unreadable (-313316) instead of cut. Stops at the first short read past the
// expected size, so an unchanging file costs one read.
void ReadOpenFile(void* file, tChunkReader read, uint64_t expected, size_t limit,
                  bool refuseLarger, tFileBytes& bytes, tStatus& status);

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
