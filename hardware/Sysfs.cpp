// Sysfs readers for the Linux hardware libraries. Every file is opened without
// blocking, so a FIFO planted in a tree cannot hang a caller.
#include "Sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace kvhw {

// The result is a copy, so a later change to the environment does not reach it. `fallback` must
// not be null, since a string is built from it.
std::string SettingOrDefault(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : fallback;
}

namespace {

// Up to `capacity` bytes from the start of a file; -1 when it cannot be read.
ssize_t ReadStart(const std::string& path, void* buffer, size_t capacity) {
    // O_CLOEXEC keeps the descriptor out of a program that another thread starts meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t length = pread(fd, buffer, capacity, 0);
    close(fd);
    return length;
}

}  // namespace

// A file of 16 bytes asked for 64 gives false, yet its 16 bytes are already in `buffer`.
bool ReadFileStart(const std::string& path, uint8_t* buffer, size_t length) {
    return ReadStart(path, buffer, length) == static_cast<ssize_t>(length);
}

std::optional<std::string> ReadFirstLine(const std::string& path) {
    char buffer[256];  // sysfs attributes read here are far shorter
    const ssize_t length = ReadStart(path, buffer, sizeof buffer);
    if (length < 0) return std::nullopt;
    // An empty file gives an empty string, not nullopt.
    std::string text(buffer, static_cast<size_t>(length));
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

std::optional<uint32_t> ReadHexNumber(const std::string& path) {
    const std::optional<std::string> text = ReadFirstLine(path);
    // Without the empty check, strtoul would stop at the terminator at once and the text would
    // pass as 0.
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    // strtoul reports overflow through errno but never clears it, so an older error would look
    // like one.
    errno = 0;
    const unsigned long value = std::strtoul(text->c_str(), &end, 16);
    // "0x0c0500" gives 787712; "12 " fails on its trailing space, and "0x100000000" on the 32-bit
    // limit where long is wider.
    if (errno != 0 || *end != '\0' || value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<std::vector<std::string>> ListFolder(const std::string& path) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        // Copied because the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    return names;
}

std::optional<std::string> ResolvedPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result, which is freed below.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// Works on the text alone: "/sys/bus" gives "/sys", "/sys" gives "/", "bus" gives ".".
std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path ending in a slash gives an empty name.
std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kvhw
