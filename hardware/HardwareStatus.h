// Status codes of the Linux hardware libraries and the one place where kernel errors
// (errno values) become them.
#pragma once

#include <cstdint>

#include "KVPXIeSMu.h"

namespace kvhw {

// The code of a kernel error; 0 for 0. Accepts errno or its negation.
int32_t StatusOfErrno(int error);

}  // namespace kvhw
