// POSIX: the registry file in a temporary folder, named by KVPXI_REGISTRY.
#include "support/Registry.h"

namespace kvtest {
namespace {

const char kSection[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion]\n";

// Values are INI strings: a backslash is written doubled.
std::string Escaped(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

// Sets the variable but writes no file: until a setter or remover runs, it names a file that
// doesn't exist.
TestRegistry::TestRegistry() { SetEnv("KVPXI_REGISTRY", (dir_.Path() / "registry.ini").c_str()); }

TestRegistry::~TestRegistry() { SetEnv("KVPXI_REGISTRY", nullptr); }

// Rewrites the whole file, so an earlier value or a removed key leaves no trace.
void TestRegistry::SetPath(const std::string& value) {
    dir_.Write("registry.ini", std::string("; written by the test\n") + kSection + "Path = " +
                                   Escaped(value) + "\n");
}

void TestRegistry::SetBaseFolder(const std::filesystem::path& base) {
    SetPath(base.string() + "/");
}

void TestRegistry::RemovePath() {
    dir_.Write("registry.ini", std::string(kSection) + "Other = x\n");
}

// Leaves a Path under the parent key, so a reader that ignores the section name would wrongly find
// "/".
void TestRegistry::RemoveKey() {
    dir_.Write("registry.ini", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern]\nPath = /\n");
}

// The static object keeps the folder and the variable alive until the program exits; a later call
// just replaces the value.
void RegisterDescriptionBase(const std::filesystem::path& base) {
    static TestRegistry registry;
    registry.SetBaseFolder(base);
}

}  // namespace kvtest
