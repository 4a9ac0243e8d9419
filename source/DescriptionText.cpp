// Reads of the system module's description values.
#include "source/DescriptionText.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = ".\\source\\tPXIeSystemModule";

}  // namespace

void KvReadDescriptionValue(iPxiDeviceIni& description, const char* section, const char* key,
                            tString& value, tStatus& status) {
    if (status.IsError()) return;
    description.GetString(section, key, value, status);
    if (status.IsError() && status.code != kStatusOutOfMemory) {
        KV_REPLACE(status, kStatusDescriptionValue);
    }
}

}  // namespace nKvPxieSM_4_0_1
