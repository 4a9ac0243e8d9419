// The closed bridge access library as one table of its functions, as the SMBus access
// library has its own: the library and the client reach it only through such a table. The
// library fills it from the functions it links (the import library, by ordinal, on
// Windows); the client from the library it loads at run time.
#pragma once

#include <cstdint>
#include <type_traits>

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

// Fills `library` with what `resolve(name, ordinal)` finds (a function's address, or
// null) for each function of the table; returns the name of the first one not found, or
// null when every one is.
template <class tResolve>
const char* KvResolveBridgeLibrary(tResolve&& resolve, tBridgeLibrary& library) {
    const char* missing = nullptr;
    auto bind = [&](auto& function, const char* name, uint16_t ordinal) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            resolve(name, ordinal));
        if (function == nullptr && missing == nullptr) missing = name;
    };
    bind(library.open, "kvpxibaf_Open", 1023);
    bind(library.close, "kvpxibaf_Close", 1024);
    bind(library.nodeOfBus, "kvpxibaf_NodeOfBus", 1006);
    bind(library.parentNode, "kvpxibaf_ParentNode", 1012);
    bind(library.nodeOfFunction, "kvpxibaf_NodeOfFunction", 1002);
    bind(library.nodeAttribute, "kvpxibaf_NodeAttribute", 1022);
    return missing;
}

}  // namespace nKvPxieSM_4_0_1
