// Windows: LoadLibraryEx with the altered search path, so that the closed libraries are
// found beside the DLL; exports by name or by ordinal.
#include <windows.h>

#include "loader/KvpxiLibrary.h"

namespace kvloader {

DynamicLibrary::DynamicLibrary(const std::string& path) {
    handle_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle_ == nullptr) error_ = "LoadLibraryEx failed with " + std::to_string(GetLastError());
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void* DynamicLibrary::Ordinal(uint16_t ordinal) const {
    return reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal)));
}

std::string DynamicLibrary::FilePath() const {
    if (handle_ == nullptr) return "";
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(handle_), path, MAX_PATH);
    return std::string(path, length);
}

std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

std::string LibraryFileName(const std::string& base) { return base + ".dll"; }

// Installed, the client sits in bin/ beside the DLL too.
std::string DefaultLibraryPath() { return ProgramFolder() + LibraryFileName("KVPXIeSMu"); }

bool PlatformHasOrdinals() { return true; }

}  // namespace kvloader
