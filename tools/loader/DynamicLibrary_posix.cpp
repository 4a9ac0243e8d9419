// POSIX: dlopen and dlsym; shared objects have no export ordinals.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "loader/KvpxiLibrary.h"

namespace kvloader {

DynamicLibrary::DynamicLibrary(const std::string& path) {
    // RTLD_NOW makes a missing symbol fail here instead of at a later call, and RTLD_LOCAL keeps
    // the library's symbols out of the lookup of libraries loaded afterwards.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Copied at once, because a later dl call may overwrite or clear the message.
    if (handle_ == nullptr) error_ = dlerror();
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

void* DynamicLibrary::Ordinal(uint16_t) const { return nullptr; }

std::string DynamicLibrary::FilePath() const {
    link_map* map = nullptr;
    if (handle_ == nullptr || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return "";
    char resolved[PATH_MAX];
    // Symbolic links are resolved where possible; otherwise the loader's own name for the file is
    // returned.
    return realpath(map->l_name, resolved) != nullptr ? resolved : map->l_name;
}

std::string ProgramFolder() {
    char path[4096];
    // readlink writes no ending NUL, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder(path, length > 0 ? static_cast<size_t>(length) : 0);
    // Keeps the final slash: "/opt/kv/kvpxi" gives "/opt/kv/". Without any slash, npos + 1 wraps
    // to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of('/') + 1);
}

std::string LibraryFileName(const std::string& base) { return "lib" + base + ".so"; }

std::string DefaultLibraryPath() {
    const std::string beside = ProgramFolder() + LibraryFileName("KVPXIeSMu");
    // By its SONAME, so that dlopen searches the program's run path.
    return access(beside.c_str(), F_OK) == 0 ? beside : KVPXI_LIBRARY_SONAME;
}

bool PlatformHasOrdinals() { return false; }

}  // namespace kvloader
