// Helpers for every test program: temporary folders, files, environment variables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes `content` to `relative` (parent folders made) and returns the full path.
    std::filesystem::path Write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);
std::vector<std::string> ReadLines(const std::filesystem::path& path);
// Lines of a simulator trace file that start with `call` and a blank: "kvsmbus" counts
// every call of that library, "kvsmbus 481" the calls of one ordinal.
size_t CountTracedCalls(const std::filesystem::path& trace, const std::string& call);

// Sets (or with a null value removes) a variable of this process's environment; the
// value is UTF-8 text.
void SetEnv(const char* name, const char* value);

// The path in the form the library under test takes: native on POSIX; on Windows the
// Wine-visible form with backslashes.
std::string LibraryPath(const std::filesystem::path& path);

}  // namespace kvtest
