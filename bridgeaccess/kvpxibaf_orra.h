// The closed bridge access library: nodes of the PCI hierarchy and their attributes.
// On Windows the import library binds each name to its ordinal (kvpxibaf.def).
#pragma once

#include <cstdint>

extern "C" {

enum : uint32_t {
    kBridgeAttributeSecondaryBus = 3,  // the bus behind the node
    kBridgeAttribute8 = 8,
};

int32_t kvpxibaf_Open(void);                                      // 1023
int32_t kvpxibaf_Close(void);                                     // 1024
int32_t kvpxibaf_NodeOfBus(uint32_t* node, uint8_t bus);          // 1006
int32_t kvpxibaf_ParentNode(uint32_t node, uint32_t* parent);     // 1012
int32_t kvpxibaf_NodeOfFunction(uint32_t* node, uint8_t bus, uint8_t device,
                                uint8_t function);                // 1002
int32_t kvpxibaf_NodeAttribute(uint32_t node, uint32_t attribute, uint32_t* value);  // 1022
}
