// The registry value "Path" that names the base folder of the hardware descriptions, as
// an installer writes it: on Windows in the real registry (HKEY_LOCAL_MACHINE, 32-bit
// view), elsewhere in a registry file named by KVPXI_REGISTRY.
#pragma once

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace kvtest {

// The destructor removes what it wrote.
class TestRegistry {
public:
    TestRegistry();
    ~TestRegistry();
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;

    // `value` is UTF-8 text.
    void SetPath(const std::string& value);
    // Path = `base` and a folder separator: the descriptions then belong in
    // base / "PXIe System Modules".
    void SetBaseFolder(const std::filesystem::path& base);
    // The key exists but has no value "Path".
    void RemovePath();
    void RemoveKey();
#if defined(_WIN32)
    // A registry file holds only strings; the registry also a value of another type, and
    // a string value stored as exactly `bytes`, without a terminating NUL.
    void SetPathAsNumber();
    // A value as reg add /t REG_EXPAND_SZ writes it.
    void SetPathExpandable(const std::string& value);
    void SetPathBytes(const std::string& bytes);
#endif

private:
    TempDir dir_;
};

// Names `base` as the base folder for the rest of the test program.
void RegisterDescriptionBase(const std::filesystem::path& base);

}  // namespace kvtest
