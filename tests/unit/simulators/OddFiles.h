// Files that are not regular files, made in the way the platform allows, for the tests of
// every place the simulators read or write a file.
#pragma once

#include <filesystem>
#include <vector>

namespace kvsimtest {

struct NonRegularFile {
    const char* kind;
    const char* stem;  // a file name for it
    void (*make)(const std::filesystem::path& path);
};

// A folder everywhere; on POSIX also a FIFO without a writer or reader, and a link to
// /dev/zero, which never ends.
std::vector<NonRegularFile> NonRegularFiles();

}  // namespace kvsimtest
