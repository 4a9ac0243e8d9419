// The SMBIOS side of the file-fault sweep. Where the platform reads the SMBIOS table
// from files (POSIX), the sweep's embedded description names this computer's product
// and every run starts with a provider that has read nothing, so that the sweep reaches
// those reads too. Under Windows the table comes through WMI, which reads no file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace sweep {

class SmBiosScene {
public:
    explicit SmBiosScene(const std::filesystem::path& base);
    ~SmBiosScene();
    SmBiosScene(const SmBiosScene&) = delete;
    SmBiosScene& operator=(const SmBiosScene&) = delete;

    // The key line an embedded description of this computer holds ("" when none).
    std::string ProductKey() const;
    // A provider without a table for the next run.
    void Fresh();

private:
    struct tProvider;
    std::unique_ptr<tProvider> provider_;
};

}  // namespace sweep
