// Windows: a folder; pipes and devices cannot stand at a path of the file system.
#include "OddFiles.h"

namespace kvsimtest {

std::vector<NonRegularFile> NonRegularFiles() {
    return {
        {"folder", "folder",
         [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
    };
}

}  // namespace kvsimtest
