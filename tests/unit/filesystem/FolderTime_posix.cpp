// POSIX: sets a last-write time with utimensat.
#include <fcntl.h>
#include <sys/stat.h>

#include "FolderTime.h"

namespace kvtest {

bool SetLastWriteTime(const std::filesystem::path& path, uint64_t fileTime) {
    constexpr uint64_t kUnixEpoch = 116444736000000000ull;
    // Counts 100 ns ticks since 1970: kOldFileTime leaves 10000000000000000, which becomes
    // 1000000000 seconds below.
    const uint64_t sinceUnixEpoch = fileTime - kUnixEpoch;
    timespec times[2];
    times[0].tv_sec = 0;
    // Keeps the access time as it is; tv_sec is then ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(sinceUnixEpoch / 10000000);
    // At most 9999999 ticks remain, so nanoseconds stay below one second.
    times[1].tv_nsec = static_cast<long>(sinceUnixEpoch % 10000000) * 100;
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

const uint64_t kOperationsPerFileRead = 4;

}  // namespace kvtest
