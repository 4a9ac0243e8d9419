// POSIX: writes the registry file and names it in KVPXI_REGISTRY.
#include "support/Registry.h"
#include "support/TestSupport.h"

namespace kvtest {

void SetRegistryPath(const std::string& value, const std::filesystem::path& registryFolder) {
    std::string escaped;
    for (char c : value) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const auto file = registryFolder / "registry.ini";
    WriteFile(file, std::string("[HKEY_LOCAL_MACHINE\\") + kRegistryKey + "]\nPath = " + escaped + "\n");
    SetEnv("KVPXI_REGISTRY", file.string().c_str());
}

void RegisterDescriptionBase(const std::filesystem::path& base) {
    SetRegistryPath(base.string() + "/", base);
}

}  // namespace kvtest
