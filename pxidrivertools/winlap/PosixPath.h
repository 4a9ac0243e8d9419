// POSIX platform files only: the library writes Windows-style paths (folders end in a
// backslash); on POSIX both separators name folders, so backslashes become slashes at
// the point where a path reaches the operating system.
#pragma once

#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

// False when the copy could not allocate.
inline bool KvToPosixPath(const char* path, tString& posixPath) {
    posixPath.Clear();
    for (const char* p = path; *p != '\0'; ++p) {
        if (!posixPath.Append(*p == '\\' ? '/' : *p)) return false;
    }
    return true;
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
