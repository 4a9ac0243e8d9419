// The causes of failures in the words of the set-up: the registry, the description
// folder, the SMBIOS tables and the simulated chassis, each named with the variable or
// key that chooses it and what to do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loader/KvpxiLibrary.h"

namespace kvclient {

// The description folder as the library derives it from the registry.
struct DescriptionFolder {
    int32_t status = 0;           // of the registry read
    std::string path;             // the registry's Path value
    std::string folder;           // the folder searched, Path + "PXIe System Modules\", with
                                  // that separator as the platform writes it
    bool endsInSeparator = true;  // whether Path ends in '\' or '/'
};
DescriptionFolder ReadDescriptionFolder();

// The cause of `code` in words, or "" when there is nothing to add to its sentence.
std::string ExplainStatus(int32_t code);
// "<what>: <code> (<NAME>): <sentence>; <cause>".
std::string FailureMessage(const std::string& what, int32_t code);

// The example set-up installed with the client (share/kvpxi/examples/ of its prefix,
// ending in a separator), or "" when it is not installed.
std::string InstalledExamples();

// When the simulated SMBus library is in use without a chassis: what to do; else "".
std::string MissingChassis(bool simulated);

// One library the client has loaded: its role, whether it is a simulator, its file and
// the version its file name carries.
struct LoadedLibrary {
    std::string role;  // "library", "SMBus access library", "bridge access library"
    std::string kind;  // "simulator", "hardware", or "" for the library itself
    std::string path;  // "" when not loaded
    std::string version;
};
// The library, the SMBus and the bridge access library it loaded, as they are now.
std::vector<LoadedLibrary> LoadedLibraries(const kvloader::KvpxiLibrary& library);
// One line each ("SMBus access library: simulator /path (version ...)"), as --version
// and diagnose print them; and the same in JSON.
std::string LoadedLibrariesText(const std::vector<LoadedLibrary>& libraries);
nlohmann::json LoadedLibrariesJson(const std::vector<LoadedLibrary>& libraries);

}  // namespace kvclient
