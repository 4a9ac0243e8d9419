// Windows: the base folder of the descriptions from the registry value an installer
// writes, read in the 32-bit view where Windows has one. The value is read in UTF-16
// and becomes UTF-8 once, so a folder outside the ANSI code page keeps its name.
#include <windows.h>

#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "pxidrivertools/StringUtil.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = "cPxiVoDeviceDbManager";

const wchar_t kRegistryKey[] = L"SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion";
const wchar_t kRegistryValue[] = L"Path";
// Characters, the terminator included; a longer value fails the read.
constexpr DWORD kValueRoom = 261;
constexpr size_t kKeptCharacters = 259;

// The 32-bit view exists from Windows 5.1 on; a version that cannot be read counts as new.
REGSAM RegistryAccess() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) return KEY_READ | KEY_WOW64_32KEY;
    const bool before51 =
        version.dwMajorVersion < 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion < 1);
    return before51 ? KEY_READ : KEY_READ | KEY_WOW64_32KEY;
}

}  // namespace

void ReadDescriptionBaseFolder(tString& folder, tStatus& status) {
    if (status.IsError()) return;
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRegistryKey, 0, RegistryAccess(), &key);
    if (opened != ERROR_SUCCESS) {
        KV_RECORD(status, kStatusRegistryKey);
        return;
    }
    char16_t value[kValueRoom];
    DWORD type = REG_NONE;
    DWORD size = sizeof value;
    const LONG read = RegQueryValueExW(key, kRegistryValue, nullptr, &type,
                                       reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) {
        KV_RECORD(status, kStatusRegistryValue);
        return;
    }
    // A string value need not have been stored with its NUL, so the text ends at the
    // first NUL within the characters delivered, or where they end.
    const size_t delivered = size / sizeof value[0];
    size_t length = 0;
    while (length < delivered && length < kKeptCharacters && value[length] != u'\0') ++length;
    // Cutting never splits a character written as a surrogate pair.
    if (length == kKeptCharacters && value[length - 1] >= 0xD800 && value[length - 1] < 0xDC00) {
        --length;
    }
    value[length] = u'\0';
    nKvPxiDriverTools_1_0::ToNarrowString(value, folder, status);
}

}  // namespace nKvPxieSM_4_0_1
