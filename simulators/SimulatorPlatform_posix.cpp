// POSIX: the environment straight from environ, file stamps through stat, reads and appends
// through descriptors opened with O_NONBLOCK and checked with fstat before use.
#include "SimulatorPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kvsim {

namespace {

// O_NONBLOCK keeps open from waiting for the other end of a FIFO; it changes nothing for
// the regular files that are then the only ones used.
int OpenRegular(const char* path, int flags, struct stat& info) {
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void ReadSimulatorEnvironment(SimulatorEnvironment& environment) {
    // The values are read in place: the C library never frees a replaced value, so a
    // pointer into the environment stays valid. The first entry of a name counts, as for
    // getenv.
    bool chassisSeen = false;
    bool traceSeen = false;
    environment.chassis = nullptr;
    environment.trace = nullptr;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* text = *entry;
        if (text[0] != 'K' || std::strncmp(text, "KVSIM_", 6) != 0) continue;
        text += 6;
        if (!chassisSeen && std::strncmp(text, "CHASSIS=", 8) == 0) {
            chassisSeen = true;
            if (text[8] != '\0') environment.chassis = text + 8;
        } else if (!traceSeen && std::strncmp(text, "TRACE=", 6) == 0) {
            traceSeen = true;
            if (text[6] != '\0') environment.trace = text + 6;
        }
    }
}

bool ReadFileStamp(const char* path, FileStamp& stamp) {
    struct stat info {};
    if (stat(path, &info) != 0) return false;
    stamp.size = uint64_t(info.st_size);
    stamp.modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

FileRead ReadWholeFile(const std::string& path, size_t cap, std::string& bytes) {
    struct stat info {};
    const int fd = OpenRegular(path.c_str(), O_RDONLY, info);
    if (fd < 0) return FileRead::kCannotOpen;
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return FileRead::kNotRegular;
    }
    // One byte past the cap tells a file that grew too large since fstat.
    std::string data(size_t(std::min<uint64_t>(uint64_t(info.st_size), cap)) + 1, '\0');
    size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got > cap) break;
            data.resize(std::min(cap + 1, got * 2));
        }
        const ssize_t n = read(fd, &data[got], data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return FileRead::kCannotOpen;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    close(fd);
    if (got > cap) return FileRead::kTooLarge;
    data.resize(got);
    bytes.swap(data);
    return FileRead::kRead;
}

void AppendToFile(const char* path, const std::string& line) {
    struct stat info {};
    const int fd = OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT, info);
    if (fd < 0) return;
    if (S_ISREG(info.st_mode)) {
        // A trace is a diagnostic: a short or failed write is not worth failing the call.
        const ssize_t written = write(fd, line.data(), line.size());
        (void)written;
    }
    close(fd);
}

}  // namespace kvsim
