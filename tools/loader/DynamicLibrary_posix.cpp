// POSIX: dlopen and dlsym; shared objects have no export ordinals.
#include <dlfcn.h>
#include <unistd.h>

#include "loader/KvpxiLibrary.h"

namespace kvloader {

DynamicLibrary::DynamicLibrary(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) error_ = dlerror();
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

void* DynamicLibrary::Ordinal(uint16_t) const { return nullptr; }

std::string ProgramFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder(path, length > 0 ? static_cast<size_t>(length) : 0);
    return folder.substr(0, folder.find_last_of('/') + 1);
}

std::string LibraryFileName(const std::string& base) { return "lib" + base + ".so"; }

bool PlatformHasOrdinals() { return false; }

}  // namespace kvloader
