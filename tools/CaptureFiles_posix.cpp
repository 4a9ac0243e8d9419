// POSIX: the capture's folder and files, created exclusively.
#include "CaptureFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kvclient {

namespace {

// Gives the capture its file system access through POSIX calls, reporting failure as text: an
// empty string is success, anything else a message that names the path. PrepareCaptureFolder comes
// first, then MakeFolder for each subfolder, then WriteNewFile, which creates files but never
// opens an existing one for writing. ReadSourceFile stands apart and serves both the capture's
// sources and the replay. The helper Why reads errno, so it has to run before another call can
// change it.
std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

// Sets why on both ways to return false, so the caller can pass it on as its own result.
bool IsEmptyFolder(const std::string& folder, std::string& why) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        why = Why("cannot list '" + folder + "'");
        return false;
    }
    bool empty = true;
    while (const dirent* entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(directory);
    if (!empty) {
        why = "'" + folder +
              "' is not empty: capture writes into a new or empty folder, so that it never "
              "overwrites a file; name a new folder";
    }
    return empty;
}

}  // namespace

std::string PrepareCaptureFolder(const std::string& folder) {
    // Creating first and looking afterwards leaves no gap: success proves that the folder is new,
    // and only EEXIST leads to the emptiness check.
    if (mkdir(folder.c_str(), 0777) == 0) return "";
    if (errno != EEXIST) return Why("cannot create the folder '" + folder + "'");
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return "'" + folder + "' exists and is not a folder; name a new folder";
    }
    std::string why;
    return IsEmptyFolder(folder, why) ? "" : why;
}

std::string MakeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0 ? "" : Why("cannot create the folder '" + path + "'");
}

std::string WriteNewFile(const std::string& path, const std::string& bytes) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0) return Why("cannot create '" + path + "'");
    size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than offered. With 10000 bytes and a first result of 4096,
        // the next call starts at offset 4096 with 5904 left.
        const ssize_t n = write(file, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The message is built before close, which may change errno.
            const std::string why = Why("cannot write '" + path + "'");
            close(file);
            return why;
        }
        written += static_cast<size_t>(n);
    }
    return close(file) == 0 ? "" : Why("cannot write '" + path + "'");
}

std::string ReadSourceFile(const std::string& path, size_t limit, std::string& bytes) {
    bytes.clear();
    // O_NONBLOCK: a FIFO put in the place of a file does not hold the open.
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return Why("cannot open '" + path + "'");
    struct stat info {};
    // The check is made on the open descriptor, so it concerns the very file that is read below.
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(file);
        return "'" + path + "' is not a regular file";
    }
    char chunk[16384];
    for (;;) {
        const ssize_t n = read(file, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string why = Why("cannot read '" + path + "'");
            close(file);
            return why;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
        // A file of exactly limit bytes passes and one byte more is refused. On refusal bytes
        // still holds what was read, so use it only when the result is empty.
        if (bytes.size() > limit) {
            close(file);
            return "'" + path + "' holds more than " + std::to_string(limit) + " bytes";
        }
    }
    close(file);
    return "";
}

std::string SmbiosTablesFolder() {
    const char* folder = std::getenv("KVPXI_SMBIOS_DIR");
    return folder != nullptr && *folder != '\0' ? folder : "/sys/firmware/dmi/tables";
}

}  // namespace kvclient
