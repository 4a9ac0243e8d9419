// The few operating-system services the simulators need: the environment, a file's size
// and modification time, and appending a line to a file in one write.
#pragma once

#include <cstdint>
#include <string>

namespace kvsim {

// False when the variable is unset or empty.
bool ReadEnvironment(const char* name, std::string& value);

struct FileStamp {
    uint64_t size = 0;
    int64_t modified = 0;  // in the platform's finest unit

    bool operator==(const FileStamp& other) const {
        return size == other.size && modified == other.modified;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// False when the file cannot be found.
bool ReadFileStamp(const std::string& path, FileStamp& stamp);

// One write of the whole line at the end of the file (created when missing), so lines of
// several threads and of both simulators never interleave.
void AppendToFile(const std::string& path, const std::string& line);

}  // namespace kvsim
