// The bridge access library's table as the library links it.
#include "bridgeaccess/tBridgeLibrary.h"

namespace nKvPxieSM_4_0_1 {

const tBridgeLibrary& KvLinkedBridgeLibrary() {
    static const tBridgeLibrary linked = {
        kvpxibaf_Open,       kvpxibaf_Close,          kvpxibaf_NodeOfBus,
        kvpxibaf_ParentNode, kvpxibaf_NodeOfFunction, kvpxibaf_NodeAttribute,
    };
    return linked;
}

}  // namespace nKvPxieSM_4_0_1
