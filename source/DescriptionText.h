// The system module's reads of its description: values whose failure is the module's
// own -26902. The number and path formats of the values are the description's.
#pragma once

#include "protons/status/tStatus.h"
#include "pxiHardwareDatabase/DescriptionValues.h"
#include "pxiHardwareDatabase/iPxiDeviceIni.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {

// Reads one value. A missing or unreadable value replaces the reader's code with -26902;
// running out of memory stays -52000, since that says nothing about the description.
void KvReadDescriptionValue(iPxiDeviceIni& description, const char* section, const char* key,
                            tString& value, tStatus& status);

}  // namespace nKvPxieSM_4_0_1
