// Windows: LoadLibraryEx with the altered search path, so that the closed libraries are
// found beside the DLL; exports by name or by ordinal. Paths are UTF-8 text, given to
// the system in UTF-16. When a DLL the library imports is missing (error 126), the error
// names it and the folders that were searched.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "loader/KvpxiLibrary.h"

namespace kvloader {
namespace {

std::string Utf8(const std::wstring& text) { return std::filesystem::path(text).u8string(); }

// The file of a loaded module (null: the program) in UTF-8, read in UTF-16 with room for
// the longest path the system knows, so that a deep or non-ASCII folder is kept whole.
std::string ModulePath(HMODULE module) {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    return Utf8(std::wstring(path.data(), length));
}

// The names of the DLLs the file imports, read from its import table with the file
// mapped as an image resource: nothing in it runs and none of them is loaded.
std::vector<std::wstring> ImportedLibraries(const std::wstring& path) {
    std::vector<std::wstring> names;
    const HMODULE mapped = LoadLibraryExW(path.c_str(), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (mapped == nullptr) return names;
    // The low bits of such a handle tell its kind; the image starts at the rest.
    const auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<uintptr_t>(mapped) & ~uintptr_t{3});
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (dos->e_magic == IMAGE_DOS_SIGNATURE && nt->Signature == IMAGE_NT_SIGNATURE &&
        nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR_MAGIC) {
        const IMAGE_DATA_DIRECTORY& imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (imports.VirtualAddress != 0) {
            for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
                 entry->Name != 0; ++entry) {
                const std::string name(reinterpret_cast<const char*>(base + entry->Name));
                names.emplace_back(name.begin(), name.end());  // import names are ASCII
            }
        }
    }
    FreeLibrary(mapped);
    return names;
}

std::wstring SystemFolder(UINT (WINAPI* query)(LPWSTR, UINT)) {
    std::vector<wchar_t> folder(32768);
    const UINT length = query(folder.data(), static_cast<UINT>(folder.size()));
    return std::wstring(folder.data(), length < folder.size() ? length : 0);
}

// The folders LoadLibraryEx with the altered search path looks in, in its order.
std::vector<std::wstring> SearchedFolders(const std::filesystem::path& library) {
    std::vector<std::wstring> folders = {library.parent_path().wstring()};
    folders.push_back(SystemFolder(GetSystemDirectoryW));
    const std::wstring windows = SystemFolder(GetWindowsDirectoryW);
    folders.push_back(windows + L"\\System");
    folders.push_back(windows);
    folders.push_back(std::filesystem::current_path().wstring());
    std::vector<wchar_t> path(32768);
    const DWORD length = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
    std::wstring list(path.data(), length < path.size() ? length : 0);
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(L';', start);
        if (end == std::wstring::npos) end = list.size();
        if (end > start) folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

bool IsIn(const std::wstring& folder, const std::wstring& name) {
    const DWORD attributes = GetFileAttributesW((folder + L"\\" + name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Why a file that is there did not load with 126: the DLLs it imports that no searched
// folder holds (and that no module loaded already stands for), with the folders.
std::string MissingImports(const std::filesystem::path& library) {
    const std::vector<std::wstring> folders = SearchedFolders(library);
    std::vector<std::string> missing;
    for (const std::wstring& name : ImportedLibraries(library.wstring())) {
        if (GetModuleHandleW(name.c_str()) != nullptr) continue;
        bool found = false;
        for (const std::wstring& folder : folders) found = found || IsIn(folder, name);
        if (!found) missing.push_back(Utf8(name));
    }
    if (missing.empty()) return "";
    std::string names = missing[0];
    for (size_t i = 1; i < missing.size(); ++i) {
        names += (i + 1 == missing.size() ? " and " : ", ") + missing[i];
    }
    std::string searched;
    for (const std::wstring& folder : folders) searched += (searched.empty() ? "" : "; ") + Utf8(folder);
    return ": it needs " + names + (missing.size() == 1 ? ", which is" : ", which are") +
           " in none of the folders searched: " + searched;
}

// The text of a failed load: the code, and for 126 what was not found.
std::string LoadError(const std::filesystem::path& library, DWORD code) {
    std::string error = "LoadLibraryEx failed with " + std::to_string(code);
    if (code != ERROR_MOD_NOT_FOUND) return error;
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(library, ignored)) {
        return error + ": the file '" + Utf8(library.wstring()) + "' does not exist";
    }
    return error + MissingImports(std::filesystem::absolute(library, ignored));
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path) {
    const std::filesystem::path library = std::filesystem::u8path(path);
    handle_ = LoadLibraryExW(library.wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle_ == nullptr) error_ = LoadError(library, GetLastError());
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
