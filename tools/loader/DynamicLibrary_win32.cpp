// Windows: LoadLibraryEx with the altered search path, so that the closed libraries are
// found beside the DLL; exports by name or by ordinal. Paths are UTF-8 text, given to
// the system in UTF-16.
#include <windows.h>

#include <filesystem>
#include <vector>

#include "loader/KvpxiLibrary.h"

namespace kvloader {

DynamicLibrary::DynamicLibrary(const std::string& path) {
    handle_ = LoadLibraryExW(std::filesystem::u8path(path).wstring().c_str(), nullptr,
                             LOAD_WITH_ALTERED_SEARCH_PATH);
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

namespace {

// The file of a loaded module (null: the program) in UTF-8, read in UTF-16 with room for
// the longest path the system knows, so that a deep or non-ASCII folder is kept whole.
std::string ModulePath(HMODULE module) {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    return std::filesystem::path(std::wstring(path.data(), length)).u8string();
}

}  // namespace

std::string DynamicLibrary::FilePath() const {
    if (handle_ == nullptr) return "";
    return ModulePath(static_cast<HMODULE>(handle_));
}

std::string ProgramFolder() {
    const std::string program = ModulePath(nullptr);
    return program.substr(0, program.find_last_of("\\/") + 1);
}

std::string LibraryFileName(const std::string& base) { return base + ".dll"; }

// Installed, the client sits in bin/ beside the DLL too.
std::string DefaultLibraryPath() { return ProgramFolder() + LibraryFileName("KVPXIeSMu"); }

bool PlatformHasOrdinals() { return true; }

}  // namespace kvloader
