// The SMBIOS provider of the POSIX build: the table and its entry point as the firmware
// exports them in files.
#pragma once

#include "smbios/cKvSmBiosProvider.h"

namespace nKvPxieSM_4_0_1 {
namespace nKVSMBIOS_1_1 {

class cKvSmBiosDmiProvider : public cKvSmBiosProvider {
public:
    // Reads the files "smbios_entry_point" (the version) and "DMI" (the table) of the
    // folder named by KVPXI_SMBIOS_DIR, by default /sys/firmware/dmi/tables.
    void ReadTable(tStatus& status) override;
};

}  // namespace nKVSMBIOS_1_1
}  // namespace nKvPxieSM_4_0_1
