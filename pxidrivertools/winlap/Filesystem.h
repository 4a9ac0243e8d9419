// Folder search by wildcard pattern and last-write times of files and folders.
#pragma once

#include <cstdint>

#include "protons/status/tStatus.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

// Appends the full path of every entry matching `pattern` (sub-folders too), in the
// order the file system reports them. No match: warning +313300 over a clean status.
void FindFiles(const char* pattern, tVector<tString>& list, tStatus& status);

// The folder part of `path`, ending in one separator.
tString GetDirectoryOf(const tString& path);

// The last-write time as a Windows file time (100 ns since 1601-01-01 UTC).
void GetLastWriteTime(const char* path, uint64_t* time, tStatus& status);

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
