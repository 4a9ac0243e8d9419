// Windows: the value in the real registry, in the 32-bit view, as an installer writes it:
// in UTF-16, so that a folder outside the ANSI code page keeps its name.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "support/Registry.h"

namespace kvtest {
namespace {

const char kKey[] = "SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion";

// The value as RegSetValueExA (wide: false) or RegSetValueExW stores it.
void SetValue(DWORD type, const void* data, DWORD size, bool wide = false) {
    HKEY key = nullptr;
    // Opens the key or creates it if absent. Writing under HKEY_LOCAL_MACHINE normally needs
    // administrator rights; without them the test ends in the exception below.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create the registry key");
    }
    const BYTE* bytes = static_cast<const BYTE*>(data);
    const LONG set = wide ? RegSetValueExW(key, L"Path", 0, type, bytes, size)
                          : RegSetValueExA(key, "Path", 0, type, bytes, size);
    // Closed before the result is checked, so the throw can't leak the handle.
    RegCloseKey(key);
    if (set != ERROR_SUCCESS) throw std::runtime_error("cannot set the registry value");
}

void SetWidePath(const std::wstring& value, DWORD type = REG_SZ) {
    // The size is in bytes and includes the terminating NUL: a value of two characters takes (2 +
    // 1) * 2 = 6 bytes.
    SetValue(type, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)), true);
}

}  // namespace

TestRegistry::TestRegistry() = default;

// Removes the whole key with whatever values it holds, not just Path.
TestRegistry::~TestRegistry() { RemoveKey(); }

void TestRegistry::SetPath(const std::string& value) {
    SetWidePath(std::filesystem::u8path(value).wstring());
}

void TestRegistry::SetBaseFolder(const std::filesystem::path& base) {
    SetWidePath(base.wstring() + L"\\");
}

void TestRegistry::RemovePath() {
    // Writing a value first makes sure that the key exists; deleting it then leaves the key
    // without Path.
    SetPath("x");
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(key, "Path");
        RegCloseKey(key);
    }
}

// The result is ignored, so removing a key that is already gone is no error, as when a test calls
// this and the destructor follows.
void TestRegistry::RemoveKey() { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY, 0); }

void TestRegistry::SetPathAsNumber() {
    const DWORD number = 42;
    SetValue(REG_DWORD, &number, sizeof number);
}

void TestRegistry::SetPathExpandable(const std::string& value) {
    SetWidePath(std::filesystem::u8path(value).wstring(), REG_EXPAND_SZ);
}

void TestRegistry::SetPathBytes(const std::string& bytes) {
    // The size counts just the given bytes, with no extra one for a NUL, unlike SetWidePath.
    SetValue(REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}

void RegisterDescriptionBase(const std::filesystem::path& base) {
    // Destroyed at program exit, which is when the key is removed; repeated calls reuse the object
    // and overwrite the value.
    static TestRegistry registry;
    registry.SetBaseFolder(base);
}

}  // namespace kvtest
