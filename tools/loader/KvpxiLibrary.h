// The library loaded at run time, as a client loads it: its nine exports resolved by
// name or (Windows) by ordinal. Used by the command-line client and the tests.
#pragma once

#include <cstdint>
#include <string>

namespace kvloader {

using GetCountFn = int32_t (*)(const char*, const char*, uint32_t*);
using GetNameFn = int32_t (*)(const char*, const char*, int32_t, char*, char*);
using GetInformationFn = int32_t (*)(const char*, const char*, uint32_t, uint32_t*);
using GetChassisEepromFn = int32_t (*)(const char*, const char*, uint8_t*);
using SmbusOperationFn = int32_t (*)(const char*, const char*, int32_t, uint32_t, uint32_t,
                                     uint32_t, uint32_t, const uint8_t*, uint32_t*, uint8_t*);
using GetP2PSupportFn = int32_t (*)(const char*, const char*, const uint32_t*,
                                    const uint32_t*, uint32_t*);
using UpdateCacheFn = int32_t (*)();

struct Exports {
    GetCountFn GetCount = nullptr;                        // 101
    GetNameFn GetName = nullptr;                          // 102
    GetInformationFn GetInformation = nullptr;            // 103
    GetChassisEepromFn GetChassisEEPROM = nullptr;        // 104
    SmbusOperationFn SMBusOperation = nullptr;            // 105
    GetInformationFn KvGetInformation = nullptr;          // 501
    GetP2PSupportFn GetEmbeddedP2PSupport = nullptr;      // 502
    UpdateCacheFn UpdateCache = nullptr;                  // 503
    GetCountFn GetCountNoCache = nullptr;                 // 504
};

enum class Binding { ByName, ByOrdinal };

// A shared library opened by path; closed (unloaded) by the destructor.
class DynamicLibrary {
public:
    explicit DynamicLibrary(const std::string& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    void* Symbol(const char* name) const;
    // Null where the platform has no export ordinals.
    void* Ordinal(uint16_t ordinal) const;
    // The file the platform loaded, links resolved; "" when not open.
    std::string FilePath() const;

private:
    void* handle_ = nullptr;
    std::string error_;
};

// Folder of the running program, where the build puts every library too.
std::string ProgramFolder();
// The library a client loads when given no path: the one beside the program (the build
// folder; the installed Windows client), else the installed one the program's run path
// names (the installed Linux client).
std::string DefaultLibraryPath();
// File name of a library built here: "X.dll" on Windows, "libX.so" elsewhere.
std::string LibraryFileName(const std::string& base);
bool PlatformHasOrdinals();

// The library from `path`, or by default the one beside the running program.
class KvpxiLibrary {
public:
    explicit KvpxiLibrary(Binding binding = Binding::ByName, const std::string& path = "");
    bool Loaded() const { return library_.IsOpen() && complete_; }
    const std::string& Error() const { return library_.Error(); }
    const Exports& Api() const { return api_; }
    const DynamicLibrary& Library() const { return library_; }

private:
    DynamicLibrary library_;
    Exports api_;
    bool complete_ = false;
};

}  // namespace kvloader
