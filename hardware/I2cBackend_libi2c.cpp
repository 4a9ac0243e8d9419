// The real seam, Linux: the adapter's character device, the i2c-dev ioctls, and
// libi2c's i2c_smbus_access for the SMBus request itself.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include <linux/i2c-dev.h>
extern "C" {
#include <i2c/smbus.h>
}

#include "I2cBackend.h"

namespace kvhw {
namespace {

int Result(int returned) { return returned < 0 ? -errno : returned; }

int OpenDevice(const char* path) { return Result(::open(path, O_RDWR | O_CLOEXEC)); }
void CloseDevice(int fd) { ::close(fd); }
int Functionality(int fd, unsigned long* funcs) { return Result(ioctl(fd, I2C_FUNCS, funcs)); }
// Never I2C_SLAVE_FORCE: an address a kernel driver has bound stays that driver's.
int SetAddress(int fd, uint8_t address7) {
    return Result(ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(address7)));
}
int SetPec(int fd, bool on) { return Result(ioctl(fd, I2C_PEC, on ? 1UL : 0UL)); }
int Transfer(int fd, char readWrite, uint8_t command, int size, i2c_smbus_data* data) {
    const int result = i2c_smbus_access(fd, readWrite, command, size, data);
    return result < 0 ? result : 0;
}

constexpr tI2cBackend kLinuxBackend = {OpenDevice, CloseDevice, Functionality,
                                       SetAddress, SetPec,      Transfer};

}  // namespace

const tI2cBackend& I2cBackend() { return kLinuxBackend; }

}  // namespace kvhw
