// Windows: the environment through GetEnvironmentVariableA, file stamps through
// GetFileAttributesExA, reads and appends through handles whose file type is checked
// after CreateFile, so that only disk files are used, the thread slot through fiber
// local storage.
#include "SimulatorPlatform.h"

#include <windows.h>

#include <algorithm>

namespace kvsim {

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Pipes, consoles and other devices open as handles of another type; none is read or
// written, so none can make a call wait.
bool IsDiskFile(HANDLE file) {
    return GetFileType(file) == FILE_TYPE_DISK;
}


// The variable copied into `buffer`, or null when it is unset or set to nothing.
const char* ReadVariable(const char* name, std::string& buffer) {
    if (buffer.capacity() < 256) buffer.reserve(256);
    for (;;) {
        buffer.resize(buffer.capacity());
        const DWORD length = GetEnvironmentVariableA(name, &buffer[0], DWORD(buffer.size()));
        if (length == 0) return nullptr;
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer.c_str();
        }
        buffer.reserve(length);  // the size needed, terminator included
    }
}

}  // namespace

void ReadSimulatorEnvironment(SimulatorEnvironment& environment) {
    environment.chassis = ReadVariable("KVSIM_CHASSIS", environment.chassisBuffer);
    environment.trace = ReadVariable("KVSIM_TRACE", environment.traceBuffer);
}

bool ReadFileStamp(const char* path, FileStamp& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    stamp.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.modified = int64_t((uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime);
    return true;
}

// No notices here: a folder's change notice may be signalled after the writer's call has
// returned (a last write is reported late, and under Wine by the server process once it
// has read its own notices), so the next call could miss the change. The file is looked
// at on every call instead.
FileWatch::~FileWatch() { Stop(); }

void FileWatch::Stop() { handle_ = -1; }

void FileWatch::Start(const char* path) { path_ = path; }

bool FileWatch::Quiet(const char*) { return false; }

FileRead ReadWholeFile(const std::string& path, size_t cap, std::string& bytes) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileRead::kCannotOpen;
    LARGE_INTEGER size{};
    FileRead result = FileRead::kRead;
    if (!IsDiskFile(file)) {
        result = FileRead::kNotRegular;
    } else if (!GetFileSizeEx(file, &size)) {
        result = FileRead::kCannotOpen;
    } else if (uint64_t(size.QuadPart) > cap) {
        result = FileRead::kTooLarge;
    }
    std::string data;
    if (result == FileRead::kRead) {
        // One byte past the cap tells a file that grew too large since its size was read.
        data.resize(size_t(size.QuadPart) + 1);
        size_t got = 0;
        for (;;) {
            if (got == data.size()) {
                if (got > cap) break;
                data.resize(std::min(cap + 1, got * 2));
            }
            DWORD n = 0;
            if (!ReadFile(file, &data[got], DWORD(std::min<size_t>(data.size() - got, 1u << 30)),
                          &n, nullptr)) {
                result = FileRead::kCannotOpen;
                break;
            }
            if (n == 0) break;
            got += n;
        }
        if (result == FileRead::kRead && got > cap) result = FileRead::kTooLarge;
        data.resize(got);
    }
    CloseHandle(file);
    if (result == FileRead::kRead) bytes.swap(data);
    return result;
}

void AppendToFile(const char* path, const std::string& line) {
    // FILE_APPEND_DATA alone puts every write at the end, but Wine does not make that
    // atomic between threads: a mutex named for every trace writer of the session (both
    // simulators, any process) keeps the lines whole.
    static const HANDLE appendLock = CreateMutexA(nullptr, FALSE, "Local\\kvsim-trace-append");
    const bool locked =
        appendLock != nullptr && WaitForSingleObject(appendLock, INFINITE) != WAIT_FAILED;
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, kShareAll, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        if (IsDiskFile(file)) {
            DWORD written = 0;
            WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
        }
        CloseHandle(file);
    }
    if (locked) ReleaseMutex(appendLock);
}

// A fiber-local slot's callback runs at the end of every thread whose value is not null
// (threads here run one fiber each), and once more for each such value when the slot is
// freed before unload; after that the module is never called back.
ThreadSlot::ThreadSlot(AtThreadExit atExit) {
    const DWORD index = FlsAlloc(atExit);
    valid_ = index != FLS_OUT_OF_INDEXES;
    if (valid_) key_ = index;
}

ThreadSlot::~ThreadSlot() {
    if (valid_) FlsFree(DWORD(key_));
}

void* ThreadSlot::Get() const {
    return valid_ ? FlsGetValue(DWORD(key_)) : nullptr;
}

bool ThreadSlot::Set(void* value) {
    return valid_ && FlsSetValue(DWORD(key_), value);
}

}  // namespace kvsim
