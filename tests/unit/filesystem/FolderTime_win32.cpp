// Windows: sets a last-write time with SetFileTime on a handle that may be a folder's.
#include <windows.h>

#include "FolderTime.h"

namespace kvtest {

bool SetLastWriteTime(const std::filesystem::path& path, uint64_t fileTime) {
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME lastWrite;
    lastWrite.dwLowDateTime = static_cast<DWORD>(fileTime);
    lastWrite.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    const bool set = SetFileTime(file, nullptr, nullptr, &lastWrite) != 0;
    CloseHandle(file);
    return set;
}

const uint64_t kOperationsPerFileRead = 3;

}  // namespace kvtest
