// Helpers of the description and database tests: fixture paths, list contents and the
// registry value that names the description base folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quarks/memory/containers.h"
#include "support/TestSupport.h"

namespace kvtest {

// Path of a file of tests/fixtures/descriptions, as the library takes paths.
std::string DescriptionFixture(const std::string& name);

std::vector<std::string> Texts(const nKvPxieSM_4_0_1::tVector<nKvPxieSM_4_0_1::tString>& list);

// The registry value "Path" of the description base folder, as an installer writes it:
// on Windows in the real registry (32-bit view), elsewhere in a registry file named by
// KVPXI_REGISTRY. The destructor removes what it wrote.
class TestRegistry {
public:
    TestRegistry();
    ~TestRegistry();
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;

    void SetPath(const std::string& value);
    // The key exists but has no value "Path".
    void RemovePath();
    void RemoveKey();
#if defined(_WIN32)
    // A registry file holds only strings; the registry also a value of another type, and
    // a string value stored as exactly `bytes`, without a terminating NUL.
    void SetPathAsNumber();
    void SetPathBytes(const std::string& bytes);
#endif

private:
    TempDir dir_;
};

}  // namespace kvtest
