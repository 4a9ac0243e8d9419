// The few operating-system services the simulators need: the environment, a file's size
// and modification time, reading a whole file that cannot block, and appending a line to
// a file in one write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvsim {

// KVSIM_CHASSIS and KVSIM_TRACE as one call sees them, null when unset or empty. The texts
// stay valid through the call; where the platform copies them, the buffers hold them and
// keep their capacity, so a thread that reuses them does not allocate once they have grown.
struct SimulatorEnvironment {
    const char* chassis = nullptr;
    const char* trace = nullptr;
    std::string chassisBuffer;
    std::string traceBuffer;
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

enum class FileRead { kRead, kCannotOpen, kNotRegular, kTooLarge };

// Reads a regular file of at most `cap` bytes whole. Anything else (a FIFO, a device, a
// folder) is refused without waiting on it, and a larger file without reading past the cap.
FileRead ReadWholeFile(const std::string& path, size_t cap, std::string& bytes);

// One write of the whole line at the end of the file (created when missing), so lines of
// several threads and of both simulators never interleave. Only a regular file is written:
// a FIFO or a device is left alone rather than waited on.
void AppendToFile(const char* path, const std::string& line);

}  // namespace kvsim
