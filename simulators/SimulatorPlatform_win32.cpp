// Windows: the environment through GetEnvironmentVariableA, file stamps through
// GetFileAttributesExA, appends through a handle opened for appending only.
#include "SimulatorPlatform.h"

#include <windows.h>

#include <vector>

namespace kvsim {

bool ReadEnvironment(const char* name, std::string& value) {
    std::vector<char> buffer(256);
    for (;;) {
        const DWORD length = GetEnvironmentVariableA(name, buffer.data(), DWORD(buffer.size()));
        if (length == 0) return false;  // unset, or set to nothing
        if (length < buffer.size()) {
            value.assign(buffer.data(), length);
            return true;
        }
        buffer.resize(length);  // the size needed, terminator included
    }
}

bool ReadFileStamp(const std::string& path, FileStamp& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    stamp.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.modified = int64_t((uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime);
    return true;
}

void AppendToFile(const std::string& path, const std::string& line) {
    // FILE_APPEND_DATA alone puts every write at the end, but Wine does not make that
    // atomic between threads: a mutex named for every trace writer of the session (both
    // simulators, any process) keeps the lines whole.
    static const HANDLE appendLock = CreateMutexA(nullptr, FALSE, "Local\\kvsim-trace-append");
    const bool locked =
        appendLock != nullptr && WaitForSingleObject(appendLock, INFINITE) != WAIT_FAILED;
    const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
        CloseHandle(file);
    }
    if (locked) ReleaseMutex(appendLock);
}

}  // namespace kvsim
