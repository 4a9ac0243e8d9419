// Reads of the system module's description values.
#include "source/DescriptionText.h"

#include <cstring>

#include "pxiHardwareDatabase/cPxieEmbeddedControllerIni.h"
#include "pxiHardwareDatabase/cPxieRemoteControllerIni.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = ".\\source\\tPXIeSystemModule";

}  // namespace

// The match is exact and case-sensitive, so text that differs only in case or by a blank gives
// none. The text must not be null, since strcmp reads it.
int32_t KvModuleStyleOf(const char* text) {
    if (std::strcmp(text, cPxieRemoteControllerIni::kModuleStyle) == 0) return kModuleStyleRemote;
    if (std::strcmp(text, cPxieEmbeddedControllerIni::kModuleStyle) == 0) return kModuleStyleEmbedded;
    return kModuleStyleNone;
}

// Only the remote style is excluded, so a module whose style is none also counts as having a
// table.
bool KvHasP2PTable(int32_t style) { return style != kModuleStyleRemote; }

const char* KvP2PSection(int32_t linkCount) {
    // The table is read only once the EEPROM gave 2 or 4 links.
    return linkCount == 4 ? "4LinkP2PConnectivity" : "2LinkP2PConnectivity";
}

void KvReadDescriptionValue(iPxiDeviceIni& description, const char* section, const char* key,
                            tString& value, tStatus& status) {
    // An earlier error leaves value untouched, so reads can be chained and the status checked once
    // after the last.
    if (status.IsError()) return;
    description.GetString(section, key, value, status);
    if (status.IsError() && status.code != kStatusOutOfMemory) {
        KV_REPLACE(status, kStatusDescriptionValue);
    }
}

}  // namespace nKvPxieSM_4_0_1
