// A module's name "<vendor> <model> (<controller>)": how it is made from the
// controller's own name, its length and the room callers give every name. The cache
// takes only modules whose names fit, and the description check says how much of that
// room a vendor and model leave.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KVPXIeSMu.h"
#include "bridgeaccess/tSmbusLibrary.h"
#include "protons/status/tStatus.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {

// Characters of a module name without its NUL: the three texts, a blank, " (" and ")".
constexpr size_t KvModuleNameLength(size_t vendor, size_t model, size_t controller) {
    return vendor + 1 + model + 2 + controller + 1;
}

// Whether a name of `length` characters fits the callers' buffers with its NUL.
constexpr bool KvNameFits(size_t length) { return length < KVPXI_NAME_BUFFER_SIZE; }

// Reads the controller's own name, which becomes part of its module's name.
void KvReadControllerName(const tSmbusLibrary& smbus, uint64_t controller, const char*& name,
                          tStatus& status);

// "<vendor> <model> (<controller>)".
void KvComposeModuleName(const char* vendor, const char* model, const char* controller,
                         tString& name, tStatus& status);

}  // namespace nKvPxieSM_4_0_1
