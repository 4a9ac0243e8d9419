// Kernel errors of i2c-dev, the SMBus adapters' drivers and sysfs, mapped to our codes.
#include "HardwareStatus.h"

#include <cerrno>
#include <cstdlib>

namespace kvhw {
namespace {

struct ErrnoCode {
    int error;
    int32_t code;
};

// The adapters' drivers report the same situations with different values: a missing
// acknowledge is ENXIO on some and EREMOTEIO on others, a lost arbitration EAGAIN.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENXIO, KVPXI_HW_ERROR_NO_ACKNOWLEDGE},
    {EREMOTEIO, KVPXI_HW_ERROR_NO_ACKNOWLEDGE},
    {EAGAIN, KVPXI_HW_ERROR_BUS_BUSY},
    {EBUSY, KVPXI_HW_ERROR_BUS_BUSY},
    {ETIMEDOUT, KVPXI_HW_ERROR_TIMEOUT},
    {EOPNOTSUPP, KVPXI_HW_ERROR_NOT_SUPPORTED},
    {ENOSYS, KVPXI_HW_ERROR_NOT_SUPPORTED},
    {EACCES, KVPXI_HW_ERROR_PERMISSION},
    {EPERM, KVPXI_HW_ERROR_PERMISSION},
    {ENOENT, KVPXI_HW_ERROR_NO_DEVICE_NODE},
    {ENODEV, KVPXI_HW_ERROR_NO_DEVICE_NODE},
    {EBADMSG, KVPXI_HW_ERROR_PEC},
    {EPROTO, KVPXI_HW_ERROR_PROTOCOL},
    {EMSGSIZE, KVPXI_HW_ERROR_BLOCK_TOO_LONG},
    {ENOMEM, KVPXI_HW_ERROR_OUT_OF_MEMORY},
};

}  // namespace

int32_t StatusOfErrno(int error) {
    error = std::abs(error);
    if (error == 0) return KVPXI_SUCCESS;
    for (const ErrnoCode& entry : kErrnoCodes) {
        if (entry.error == error) return entry.code;
    }
    return KVPXI_HW_ERROR_IO;
}

}  // namespace kvhw
