// The SMBIOS provider of the Windows build: the table from WMI's raw SMBIOS tables class.
#pragma once

#include "smbios/cKvSmBiosProvider.h"

namespace nKvPxieSM_4_0_1 {
namespace nKVSMBIOS_1_1 {

class cKvSmBiosWindowsProvider : public cKvSmBiosProvider {
public:
    // Reads "SMBiosData" and the version of the one "MSSmBios_RawSMBiosTables" object
    // of "ROOT\WMI", with COM initialised on the calling thread for the read only.
    void ReadTable(tStatus& status) override;
};

}  // namespace nKVSMBIOS_1_1
}  // namespace nKvPxieSM_4_0_1
