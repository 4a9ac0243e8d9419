// POSIX: a folder, a FIFO and a link to /dev/zero.
#include "OddFiles.h"

#include <sys/stat.h>

#include <stdexcept>

namespace kvsimtest {

// Returns three entries, each a label, a file name and a function that creates the object at a
// given path; mkfifo reports failure by its return value, so that is turned into an exception.
std::vector<NonRegularFile> NonRegularFiles() {
    return {
        {"folder", "folder",
         [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
        {"FIFO", "fifo",
         [](const std::filesystem::path& path) {
             if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
         }},
        {"link to /dev/zero", "zero-link",
         [](const std::filesystem::path& path) {
             std::filesystem::create_symlink("/dev/zero", path);
         }},
    };
}

}  // namespace kvsimtest
