// POSIX: the table files in the installation, and a fresh file-reading provider per run.
#include "SmBiosScene.h"

#include "smbios/cKvSmBiosDmiProvider.h"
#include "support/SystemModuleFixtures.h"
#include "support/TestSupport.h"

namespace sweep {

using nKvPxieSM_4_0_1::nKVSMBIOS_1_1::cKvSmBiosDmiProvider;
using nKvPxieSM_4_0_1::nKVSMBIOS_1_1::KvSetSmBiosProvider;

struct SmBiosScene::tProvider {
    cKvSmBiosDmiProvider dmi;
};

SmBiosScene::SmBiosScene(const std::filesystem::path& base) {
    std::filesystem::create_directories(base / "smbios");
    kvtest::WriteFile(base / "smbios" / "DMI", kvtest::SmBiosTable("Sweep Computer"));
    kvtest::WriteFile(base / "smbios" / "smbios_entry_point", kvtest::SmBiosEntryPoint());
    kvtest::SetEnv("KVPXI_SMBIOS_DIR", (base / "smbios").c_str());
}

SmBiosScene::~SmBiosScene() {
    // The body runs before provider_ is destroyed, so the registered raw pointer is withdrawn
    // while its object still exists.
    KvSetSmBiosProvider(nullptr);
    kvtest::SetEnv("KVPXI_SMBIOS_DIR", nullptr);
}

// Same product string as in the table written by the constructor; the newline keeps the key on its
// own line when the sweep inserts it ahead of another.
std::string SmBiosScene::ProductKey() const { return "SMBIOSProduct = Sweep Computer\n"; }

void SmBiosScene::Fresh() {
    // Unregister first: the assignment below destroys the previous run's provider, which would
    // otherwise still be registered.
    KvSetSmBiosProvider(nullptr);
    provider_ = std::make_unique<tProvider>();
    KvSetSmBiosProvider(&provider_->dmi);
}

}  // namespace sweep
