// POSIX platform files only: reading a file by its POSIX path so that it cannot block
// (a FIFO or a device is never read) and never more than a cap.
#pragma once

#include <cstddef>

#include "protons/status/tStatus.h"
#include "pxidrivertools/winlap/Filesystem.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

// Reads a regular file, at most `limit` bytes of it: with `refuseLarger` a longer file is
// unreadable, otherwise only its first `limit` bytes are read. Records -313316 for a file
// that cannot be opened, is not a regular file or cannot be read, -52000 when memory runs
// out.
void ReadPosixFile(const char* path, size_t limit, bool refuseLarger, tFileBytes& bytes,
                   tStatus& status);

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
