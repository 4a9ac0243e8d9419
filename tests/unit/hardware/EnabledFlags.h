// The enabled flag (attribute 1002) of every controller the SMBus library lists, with
// the status each read returned, for tests of either seam.
#pragma once

#include <cstdint>
#include <vector>

#include "bridgeaccess/kvsmbus.h"

namespace kvtest {

struct EnabledFlag {
    int32_t status;
    uint32_t value;
};

inline std::vector<EnabledFlag> EnabledFlags() {
    uint32_t count = 0;
    int32_t status = 0;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    std::vector<EnabledFlag> flags;
    for (uint32_t i = 0; i < count; ++i) {
        EnabledFlag flag{0, 7};
        flag.status = kvsmbus_GetControllerAttribute(list[i], kSmbusAttributeEnabled, &flag.value);
        flags.push_back(flag);
    }
    kvsmbus_ReleaseControllerList(count, list);
    return flags;
}

}  // namespace kvtest
