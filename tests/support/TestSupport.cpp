// Test helpers: temporary folders, files and environment variables on both platforms.
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#if defined(_WIN32)
#include <process.h>
#define kv_getpid _getpid
#else
#include <unistd.h>
#define kv_getpid getpid
#endif

namespace kvtest {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The process id keeps parallel test programs apart and the counter keeps folders of one
    // process apart, even when two are made on the same clock tick.
    path_ = std::filesystem::temp_directory_path() /
            ("kvpxi-test-" + std::to_string(kv_getpid()) + "-" + std::to_string(stamp) + "-" +
             std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // With an error code, a file that cannot be removed does not throw out of the destructor,
    // which would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(const std::string& relative, const std::string& content) const {
    const auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    WriteFile(full, content);
    return full;
}

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps CR LF as stored; a file that cannot be opened gives an empty string, not
    // an exception.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << content;
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // Binary mode leaves the CR of a CR LF ending in place, so "a\r\n" would otherwise give
        // "a\r".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

size_t CountTracedCalls(const std::filesystem::path& trace, const std::string& call) {
    size_t count = 0;
    for (const std::string& line : ReadLines(trace)) {
        // Searching back from position 0 tests the prefix alone; the added blank stops "kvsmbus
        // 48" from counting a "kvsmbus 481 ..." line.
        if (line.rfind(call + " ", 0) == 0) ++count;
    }
    return count;
}

void SetEnv(const char* name, const char* value) {
#if defined(_WIN32)
    // In UTF-16, so that a value outside the ANSI code page reaches the process whole.
    _wputenv_s(std::filesystem::u8path(name).wstring().c_str(),
               std::filesystem::u8path(value == nullptr ? "" : value).wstring().c_str());
#else
    // An empty value stays set here, while the Windows call removes the variable for it.
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
#endif
}

std::string LibraryPath(const std::filesystem::path& path) {
    // make_preferred changes its object in place, hence the copy.
    std::filesystem::path preferred = path;
    return preferred.make_preferred().string();
}

}  // namespace kvtest
