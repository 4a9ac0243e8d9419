// Windows: writes the value with RegCreateKeyExA in the 32-bit registry view.
#include <windows.h>

#include <stdexcept>

#include "support/Registry.h"

namespace kvtest {

void SetRegistryPath(const std::string& value, const std::filesystem::path&) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, nullptr, 0,
                        KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create the registry key");
    }
    const LONG result = RegSetValueExA(key, "Path", 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) throw std::runtime_error("cannot set the registry value");
}

void RegisterDescriptionBase(const std::filesystem::path& base) {
    SetRegistryPath(base.string() + "\\", base);
}

}  // namespace kvtest
