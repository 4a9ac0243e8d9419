// Points the library at a base folder of hardware descriptions, as an installer would:
// on Windows the registry value Path in the 32-bit view of HKEY_LOCAL_MACHINE, on Linux
// the registry file named by KVPXI_REGISTRY (written inside `registryFolder`).
#pragma once

#include <filesystem>
#include <string>

namespace kvtest {

constexpr char kRegistryKey[] = "SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion";

// Sets Path to `value` exactly as given (no separator added).
void SetRegistryPath(const std::string& value, const std::filesystem::path& registryFolder);

// Sets Path to `base` followed by a folder separator; the descriptions then belong in
// base / "PXIe System Modules".
void RegisterDescriptionBase(const std::filesystem::path& base);

}  // namespace kvtest
