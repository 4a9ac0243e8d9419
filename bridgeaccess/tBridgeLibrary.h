// The closed bridge access library as one table of its functions, as the SMBus access
// library has its own: the library reaches it only through the table, filled from the
// functions it links (the import library, by ordinal, on Windows).
#pragma once

#include "bridgeaccess/kvpxibaf_orra.h"

namespace nKvPxieSM_4_0_1 {

struct tBridgeLibrary {
    decltype(&kvpxibaf_Open) open;                      // 1023
    decltype(&kvpxibaf_Close) close;                    // 1024
    decltype(&kvpxibaf_NodeOfBus) nodeOfBus;            // 1006
    decltype(&kvpxibaf_ParentNode) parentNode;          // 1012
    decltype(&kvpxibaf_NodeOfFunction) nodeOfFunction;  // 1002
    decltype(&kvpxibaf_NodeAttribute) nodeAttribute;    // 1022
};

// The table over the functions this program links.
const tBridgeLibrary& KvLinkedBridgeLibrary();

}  // namespace nKvPxieSM_4_0_1
