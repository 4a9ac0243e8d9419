// The few operating-system services the simulators need: the environment, a file's size
// and modification time, notices of changes to a file, reading a whole file that cannot block, appending a line to a
// file in one write, and a value per thread that is handed back when the thread ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvsim {

// KVSIM_CHASSIS and KVSIM_TRACE as one call sees them, null when unset or empty. The texts
// stay valid through the call; where the platform copies them, the buffers hold them and
// keep their capacity, so a thread that reuses them does not allocate once they have grown.
struct SimulatorEnvironment {
    const char* chassis = nullptr;
    const char* trace = nullptr;
    std::string chassisBuffer;
    std::string traceBuffer;
    // The entries of the environment as the last look found them, where the platform lets
    // an unchanged environment be told without reading its texts again.
    std::vector<const char*> seenEntries;
};

// Both variables in one look at the environment.
void ReadSimulatorEnvironment(SimulatorEnvironment& environment);

struct FileStamp {
    uint64_t size = 0;
    int64_t modified = 0;  // in the platform's finest unit

    bool operator==(const FileStamp& other) const {
        return size == other.size && modified == other.modified;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// False when nothing is found at the path; any kind of file (a FIFO, a device, a folder)
// has a stamp, so that reading it is tried and refused once.
bool ReadFileStamp(const char* path, FileStamp& stamp);

// Change notices of one file, for one thread: they let a thread tell that nothing at a
// path changed since it last looked without looking up the path again. Each watch has its
// own notices, so a thread never takes one that another thread is waiting for.
class FileWatch {
public:
    FileWatch() = default;
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // True when the previous call named the same path and nothing has changed at it since:
    // its folder reported no change of that name (written, truncated, touched, created,
    // removed, or renamed over). False at the first call for a path, after any change, and
    // always where the platform gives no reliable notices for the path; the caller then
    // looks at the file itself. Notices queued by the time a change returns to its writer
    // are seen by the next call.
    bool Quiet(const char* path);

private:
    void Start(const char* path);
    void Stop();

    std::string path_;  // what the last call named
    std::string name_;  // its last component
    intptr_t handle_ = -1;  // the notice source, -1 when there is none for path_
    bool retry_ = false;    // none for want of descriptors or memory: tried again next call
    unsigned forks_ = 0;    // the process's forks when it was made
};

enum class FileRead { kRead, kCannotOpen, kNotRegular, kTooLarge };

// Reads a regular file of at most `cap` bytes whole. Anything else (a FIFO, a device, a
// folder) is refused without waiting on it, and a larger file without reading past the cap.
FileRead ReadWholeFile(const std::string& path, size_t cap, std::string& bytes);

// One write of the whole line at the end of the file (created when missing), so lines of
// several threads and of both simulators never interleave. Only a regular file is written:
// a FIFO or a device is left alone rather than waited on.
void AppendToFile(const char* path, const std::string& line);

// One pointer per thread, and a function the platform runs with it when a thread that set
// one ends. Unlike a thread_local with a destructor, it does not keep the module loaded:
// the hook is removed when the slot is destroyed, so the module can unload while threads
// that used it live on.
class ThreadSlot {
public:
    using AtThreadExit = void (*)(void* value);
    explicit ThreadSlot(AtThreadExit atExit);
    // Runs before the module unloads. Whether `atExit` runs once more for the threads that
    // still hold a value is the platform's choice: the owner of the values ignores it and
    // frees them all after.
    ~ThreadSlot();
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;

    // This thread's value, null before Set.
    void* Get() const;
    // False when the platform has no room for it; the thread then has no value.
    bool Set(void* value);

private:
    bool valid_ = false;
    unsigned long key_ = 0;
};

}  // namespace kvsim
