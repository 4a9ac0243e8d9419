// The system module's reads of its description: values whose failure is the module's
// own -26902, and the rules of which parts of the description a module reads. The number
// and path formats of the values are the description's. The client explains with the
// same rules.
#pragma once

#include <cstdint>

#include "protons/status/tStatus.h"
#include "pxiHardwareDatabase/DescriptionValues.h"
#include "pxiHardwareDatabase/iPxiDeviceIni.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {

enum : int32_t {
    kModuleStyleNone = 0,
    kModuleStyleEmbedded = 1,
    kModuleStyleRemote = 2,
};

// The style a description's [ModuleParams] ModuleStyle text gives; none for any text but
// the two.
int32_t KvModuleStyleOf(const char* text);

// Whether a module of `style` answers peer-to-peer questions from its description's
// table: a remote module has none, and refuses them with -52002.
bool KvHasP2PTable(int32_t style);

// The section of the peer-to-peer table a module with `linkCount` links reads.
const char* KvP2PSection(int32_t linkCount);

// Reads one value. A missing or unreadable value replaces the reader's code with -26902;
// running out of memory stays -52000, since that says nothing about the description.
void KvReadDescriptionValue(iPxiDeviceIni& description, const char* section, const char* key,
                            tString& value, tStatus& status);

}  // namespace nKvPxieSM_4_0_1
