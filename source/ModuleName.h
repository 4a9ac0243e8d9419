// The length of a module name "<vendor> <model> (<controller>)" and the room callers
// give every name: the cache takes only modules whose names fit, and the description
// check says how much of that room a vendor and model leave.
#pragma once

#include <cstddef>

#include "KVPXIeSMu.h"

namespace nKvPxieSM_4_0_1 {

// Characters of a module name without its NUL: the three texts, a blank, " (" and ")".
constexpr size_t KvModuleNameLength(size_t vendor, size_t model, size_t controller) {
    return vendor + 1 + model + 2 + controller + 1;
}

// Whether a name of `length` characters fits the callers' buffers with its NUL.
constexpr bool KvNameFits(size_t length) { return length < KVPXI_NAME_BUFFER_SIZE; }

}  // namespace nKvPxieSM_4_0_1
