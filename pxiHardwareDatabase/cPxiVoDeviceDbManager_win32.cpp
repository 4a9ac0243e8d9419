// Windows: the base folder of the descriptions from the registry value an installer
// writes, read in the 32-bit view where Windows has one.
#include <windows.h>

#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = "cPxiVoDeviceDbManager";

const char kRegistryKey[] = "SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion";
const char kRegistryValue[] = "Path";
constexpr DWORD kValueRoom = 261;
constexpr size_t kKeptCharacters = 259;

// The 32-bit view exists from Windows 5.1 on; a version that cannot be read counts as new.
REGSAM RegistryAccess() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return KEY_READ | KEY_WOW64_32KEY;
    const bool before51 =
        version.dwMajorVersion < 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion < 1);
    return before51 ? KEY_READ : KEY_READ | KEY_WOW64_32KEY;
}

}  // namespace

void ReadDescriptionBaseFolder(tString& folder, tStatus& status) {
    if (status.IsError()) return;
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, RegistryAccess(), &key);
    if (opened != ERROR_SUCCESS) {
        KV_RECORD(status, kStatusRegistryKey);
        return;
    }
    char value[kValueRoom];
    DWORD type = REG_NONE;
    DWORD size = sizeof value;
    const LONG read = RegQueryValueExA(key, kRegistryValue, nullptr, &type,
                                       reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) {
        KV_RECORD(status, kStatusRegistryValue);
        return;
    }
    // A string value need not have been stored with its NUL, so the text ends at the
    // first NUL within the bytes delivered, or where they end.
    size_t length = 0;
    while (length < size && length < kKeptCharacters && value[length] != '\0') ++length;
    folder.Assign(value, length);
    KvCheckAllocation(folder, status);
}

}  // namespace nKvPxieSM_4_0_1
