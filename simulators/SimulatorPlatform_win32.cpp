// Windows: the environment through GetEnvironmentVariableW, file stamps through
// GetFileAttributesExW, reads and appends through handles whose file type is checked
// after CreateFileW, so that only disk files are used, the thread slot through fiber
// local storage. Paths and values are UTF-8 here and UTF-16 at the system call, never
// text in the ANSI code page.
#include "SimulatorPlatform.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace kvsim {

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Pipes, consoles and other devices open as handles of another type; none is read or
// written, so none can make a call wait.
bool IsDiskFile(HANDLE file) {
    return GetFileType(file) == FILE_TYPE_DISK;
}


// UTF-16 text of `length` units as UTF-8 in `out` (ill-formed units become U+FFFD).
void AppendUtf8(const wchar_t* text, int length, std::string& out) {
    if (length == 0) return;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    const size_t start = out.size();
    out.resize(start + size_t(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[start], bytes, nullptr, nullptr);
}

// A UTF-8 path as the wide calls take it; short paths stay on the stack, so that looking
// at the chassis on every call does not allocate.
class WidePath {
public:
    explicit WidePath(const char* path) {
        const int units = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
        if (units <= 0) return;  // not UTF-8: it names no file
        if (size_t(units) > kInline) {
            heap_.resize(size_t(units));
            text_ = heap_.data();
        } else {
            text_ = inline_;
        }
        MultiByteToWideChar(CP_UTF8, 0, path, -1, text_, units);
    }
    WidePath(const WidePath&) = delete;
    WidePath& operator=(const WidePath&) = delete;
    // Null when the path is not UTF-8.
    const wchar_t* Text() const { return text_; }

private:
    static constexpr size_t kInline = MAX_PATH;
    wchar_t inline_[kInline];
    std::wstring heap_;
    wchar_t* text_ = nullptr;
};

// The variable as UTF-8 in `buffer`, or null when it is unset or set to nothing.
const char* ReadVariable(const wchar_t* name, std::string& buffer) {
    wchar_t local[512];
    DWORD length = GetEnvironmentVariableW(name, local, DWORD(sizeof local / sizeof local[0]));
    if (length == 0) return nullptr;
    buffer.clear();
    if (length < sizeof local / sizeof local[0]) {
        AppendUtf8(local, int(length), buffer);
        return buffer.c_str();
    }
    // Longer than the local room: `length` is the size needed, terminator included. The
    // value may change in between, so the read is repeated until it fits.
    std::wstring value;
    for (;;) {
        value.resize(length);
        const DWORD got = GetEnvironmentVariableW(name, &value[0], length);
        if (got == 0) return nullptr;
        if (got < length) {
            AppendUtf8(value.data(), int(got), buffer);
            return buffer.c_str();
        }
        length = got;
    }
}

}  // namespace

void ReadSimulatorEnvironment(SimulatorEnvironment& environment) {
    environment.chassis = ReadVariable(L"KVSIM_CHASSIS", environment.chassisBuffer);
    environment.trace = ReadVariable(L"KVSIM_TRACE", environment.traceBuffer);
}

bool ReadFileStamp(const char* path, FileStamp& stamp) {
    const WidePath wide(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (wide.Text() == nullptr ||
        !GetFileAttributesExW(wide.Text(), GetFileExInfoStandard, &data)) {
        return false;
    }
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
    const WidePath wide(path.c_str());
    if (wide.Text() == nullptr) return FileRead::kCannotOpen;
    const HANDLE file = CreateFileW(wide.Text(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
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
    static const HANDLE appendLock = CreateMutexW(nullptr, FALSE, L"Local\\kvsim-trace-append");
    const bool locked =
        appendLock != nullptr && WaitForSingleObject(appendLock, INFINITE) != WAIT_FAILED;
    const WidePath wide(path);
    const HANDLE file = wide.Text() == nullptr
                            ? INVALID_HANDLE_VALUE
                            : CreateFileW(wide.Text(), FILE_APPEND_DATA, kShareAll, nullptr,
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
