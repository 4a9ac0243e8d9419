// The file a fuzz target writes each input to, for code that reads by path: one file
// per fuzzing process in the temporary folder, removed at exit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace kvfuzz {

// Removes its file when the process exits.
struct InputFile {
    std::string path;
    ~InputFile() { std::remove(path.c_str()); }
};

// `name` tells the targets' files apart ("descriptions", "check").
inline const std::string& InputPath(const char* name) {
    static const InputFile file{(std::filesystem::temp_directory_path() /
                                 ("kvpxi-" + std::string(name) + "-fuzz-" +
                                  std::to_string(getpid()) + ".ini"))
                                    .string()};
    return file.path;
}

// Rewrites the input file with this input; false if it could not be written whole.
inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace kvfuzz
