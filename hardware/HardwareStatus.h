// Status codes of the Linux hardware libraries and the one place where kernel errors
// (errno values) become them.
#pragma once

#include <cstdint>

#include "KVPXIeSMu.h"

namespace kvhw {

// What the kernel was asked when it failed: the same errno names different conditions
// when opening the adapter's device node and when running a request on it.
enum class tKernelCall {
    kOpen,     // open() of /dev/i2c-N and the I2C_FUNCS query that tells what it is
    kRequest,  // I2C_SLAVE, I2C_PEC and the I2C_SMBUS request
};

// The code of a kernel error in `call`; 0 for 0. Accepts errno or its negation.
int32_t StatusOfErrno(int error, tKernelCall call = tKernelCall::kRequest);

}  // namespace kvhw
