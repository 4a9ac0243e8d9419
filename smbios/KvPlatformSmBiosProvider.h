// The process-wide provider of the platform the build targets; each platform's provider
// file defines it as a static object, so it exists from load to unload.
#pragma once

#include "smbios/cKvSmBiosProvider.h"

namespace nKvPxieSM_4_0_1 {
namespace nKVSMBIOS_1_1 {

cKvSmBiosProvider& KvPlatformSmBiosProvider();

}  // namespace nKVSMBIOS_1_1
}  // namespace nKvPxieSM_4_0_1
