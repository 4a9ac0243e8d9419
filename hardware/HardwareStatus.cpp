// Kernel errors of i2c-dev and the SMBus adapters' drivers, mapped to our codes.
#include "HardwareStatus.h"

#include <cerrno>
#include <cstdlib>

namespace kvhw {
namespace {

struct tErrnoCode {
    tKernelCall call;
    int error;
    int32_t code;
};

constexpr tKernelCall kOpen = tKernelCall::kOpen;
constexpr tKernelCall kRequest = tKernelCall::kRequest;

// Opening: a missing node is i2c-dev not loaded; ENXIO and ENODEV are a node whose major
// and minor number no driver or adapter serves; ENOTTY is a node (or plain file) that
// answers no i2c-dev ioctl. Requests: the adapters' drivers report the same situations
// with different values: a missing acknowledge is ENXIO on some and EREMOTEIO on others,
// a lost arbitration EAGAIN. An errno not listed for its call is an I/O error.
constexpr tErrnoCode kErrnoCodes[] = {
    {kOpen, ENOENT, KVPXI_HW_ERROR_NO_DEVICE_NODE},
    {kOpen, ENXIO, KVPXI_HW_ERROR_NO_DRIVER},
    {kOpen, ENODEV, KVPXI_HW_ERROR_NO_DRIVER},
    {kOpen, ENOTTY, KVPXI_HW_ERROR_NOT_I2C_NODE},
    {kOpen, EINVAL, KVPXI_HW_ERROR_NOT_I2C_NODE},
    {kOpen, EISDIR, KVPXI_HW_ERROR_NOT_I2C_NODE},
    {kOpen, EACCES, KVPXI_HW_ERROR_PERMISSION},
    {kOpen, EPERM, KVPXI_HW_ERROR_PERMISSION},
    {kOpen, EROFS, KVPXI_HW_ERROR_PERMISSION},
    {kOpen, ENOMEM, KVPXI_HW_ERROR_OUT_OF_MEMORY},
    {kRequest, ENXIO, KVPXI_HW_ERROR_NO_ACKNOWLEDGE},
    {kRequest, EREMOTEIO, KVPXI_HW_ERROR_NO_ACKNOWLEDGE},
    {kRequest, EAGAIN, KVPXI_HW_ERROR_BUS_BUSY},
    {kRequest, EBUSY, KVPXI_HW_ERROR_BUS_BUSY},
    {kRequest, ETIMEDOUT, KVPXI_HW_ERROR_TIMEOUT},
    {kRequest, EOPNOTSUPP, KVPXI_HW_ERROR_NOT_SUPPORTED},
    {kRequest, ENOSYS, KVPXI_HW_ERROR_NOT_SUPPORTED},
    {kRequest, EACCES, KVPXI_HW_ERROR_PERMISSION},
    {kRequest, EPERM, KVPXI_HW_ERROR_PERMISSION},
    {kRequest, ENODEV, KVPXI_HW_ERROR_NO_DRIVER},  // the adapter went away while open
    {kRequest, ENOTTY, KVPXI_HW_ERROR_NOT_I2C_NODE},
    {kRequest, EBADMSG, KVPXI_HW_ERROR_PEC},
    {kRequest, EPROTO, KVPXI_HW_ERROR_PROTOCOL},
    {kRequest, EMSGSIZE, KVPXI_HW_ERROR_BLOCK_TOO_LONG},
    {kRequest, ENOMEM, KVPXI_HW_ERROR_OUT_OF_MEMORY},
};

}  // namespace

int32_t StatusOfErrno(int error, tKernelCall call) {
    error = std::abs(error);
    if (error == 0) return KVPXI_SUCCESS;
    for (const tErrnoCode& entry : kErrnoCodes) {
        if (entry.call == call && entry.error == error) return entry.code;
    }
    return KVPXI_HW_ERROR_IO;
}

}  // namespace kvhw
