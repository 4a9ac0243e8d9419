// SMBus requests on one adapter device, through the seam of I2cBackend.
#include "SmbusConnection.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "HardwareStatus.h"
#include "kvhw_smbus_extras.h"

namespace kvhw {

// The extras name the kernel's bits without its header, for the client on every platform.
static_assert(KVHW_FUNC_I2C == I2C_FUNC_I2C && KVHW_FUNC_SMBUS_PEC == I2C_FUNC_SMBUS_PEC &&
              KVHW_FUNC_SMBUS_BLOCK_PROC_CALL == I2C_FUNC_SMBUS_BLOCK_PROC_CALL &&
              KVHW_FUNC_SMBUS_QUICK == I2C_FUNC_SMBUS_QUICK && KVHW_FUNC_SMBUS_READ_BYTE == I2C_FUNC_SMBUS_READ_BYTE &&
              KVHW_FUNC_SMBUS_WRITE_BYTE == I2C_FUNC_SMBUS_WRITE_BYTE &&
              KVHW_FUNC_SMBUS_READ_BYTE_DATA == I2C_FUNC_SMBUS_READ_BYTE_DATA &&
              KVHW_FUNC_SMBUS_WRITE_BYTE_DATA == I2C_FUNC_SMBUS_WRITE_BYTE_DATA &&
              KVHW_FUNC_SMBUS_READ_WORD_DATA == I2C_FUNC_SMBUS_READ_WORD_DATA &&
              KVHW_FUNC_SMBUS_WRITE_WORD_DATA == I2C_FUNC_SMBUS_WRITE_WORD_DATA &&
              KVHW_FUNC_SMBUS_PROC_CALL == I2C_FUNC_SMBUS_PROC_CALL &&
              KVHW_FUNC_SMBUS_READ_BLOCK_DATA == I2C_FUNC_SMBUS_READ_BLOCK_DATA &&
              KVHW_FUNC_SMBUS_WRITE_BLOCK_DATA == I2C_FUNC_SMBUS_WRITE_BLOCK_DATA &&
              KVHW_FUNC_SMBUS_READ_I2C_BLOCK == I2C_FUNC_SMBUS_READ_I2C_BLOCK &&
              KVHW_FUNC_SMBUS_WRITE_I2C_BLOCK == I2C_FUNC_SMBUS_WRITE_I2C_BLOCK);

// On success the caller owns the connection and must delete it; on every failure the pointer stays
// null and no descriptor is left open.
int32_t tSmbusConnection::Open(const char* devicePath, tSmbusConnection*& connection) {
    connection = nullptr;
    const tI2cBackend& backend = I2cBackend();
    const int fd = backend.open(devicePath);
    // The backend reports failure as a negative value in place of the descriptor, so that value,
    // not errno, is what gets mapped.
    if (fd < 0) return StatusOfErrno(fd, tKernelCall::kOpen);
    unsigned long funcs = 0;
    const int result = backend.functionality(fd, &funcs);
    if (result < 0) {
        backend.close(fd);
        return StatusOfErrno(result, tKernelCall::kOpen);
    }
    // The descriptor passes to the object here, and its destructor closes it. The non-throwing new
    // turns a failed allocation into a status, which leaves the descriptor to be closed by hand
    // below.
    connection = new (std::nothrow) tSmbusConnection(fd, funcs);
    if (connection == nullptr) {
        backend.close(fd);
        return KVPXI_HW_ERROR_OUT_OF_MEMORY;
    }
    return KVPXI_SUCCESS;
}

tSmbusConnection::~tSmbusConnection() { I2cBackend().close(fd_); }

// Callers hold lock_, since the address and PEC setting stay on the descriptor until the next
// Select. A PEC request the adapter can't honour is refused before either is touched.
int32_t tSmbusConnection::Select(uint8_t address7, bool pec) {
    if (pec && (funcs_ & I2C_FUNC_SMBUS_PEC) == 0) return KVPXI_HW_ERROR_NOT_SUPPORTED;
    const tI2cBackend& backend = I2cBackend();
    int result = backend.setAddress(fd_, address7);
    // Set every time: a connection that asked for PEC once must not keep it.
    if (result == 0) result = backend.setPec(fd_, pec);
    return StatusOfErrno(result);
}

int32_t tSmbusConnection::Run(uint8_t addressByte, bool pec, char readWrite, uint8_t command,
                              int size, i2c_smbus_data* data) {
    // Held from Select through the transfer; otherwise another thread could change the address in
    // between and this request would reach the wrong device.
    std::lock_guard<std::mutex> hold(lock_);
    // The shift drops the read/write bit, so 0xA0 and 0xA1 both select 0x50; the direction comes
    // from readWrite alone.
    const int32_t status = Select(static_cast<uint8_t>(addressByte >> 1), pec);
    if (status != KVPXI_SUCCESS) return status;
    return StatusOfErrno(I2cBackend().transfer(fd_, readWrite, command, size, data));
}

int32_t tSmbusConnection::ReadEeprom(uint8_t address, uint32_t offset, uint32_t length,
                                     uint8_t* buffer) {
    const bool blocks = (funcs_ & I2C_FUNC_SMBUS_READ_I2C_BLOCK) != 0;
    // Tested before the lock and the bus are used. Past this point, an adapter without block reads
    // takes the byte path.
    if ((funcs_ & KVHW_FUNCS_FOR_EEPROM) == 0) return KVPXI_HW_ERROR_NO_EEPROM_TRANSACTIONS;
    std::lock_guard<std::mutex> hold(lock_);
    // One Select serves the whole read because the lock is kept until the end, so a Run on another
    // thread waits for all the pieces.
    int32_t status = Select(address, false);
    const tI2cBackend& backend = I2cBackend();
    // A failed Select skips the loop and the first failed transfer ends it; bytes copied before
    // that stay in the buffer. A length of zero returns the status of Select alone.
    for (uint32_t done = 0; status == KVPXI_SUCCESS && done < length;) {
        // The cast keeps eight bits, so offset plus length must not exceed 256: position 256 would
        // become 0.
        const uint8_t position = static_cast<uint8_t>(offset + done);
        i2c_smbus_data data{};
        if (blocks) {
            // A read of 70 bytes goes out as pieces of 32, 32 and 6.
            const uint32_t piece = std::min<uint32_t>(length - done, I2C_SMBUS_BLOCK_MAX);
            // The first byte of the block carries the count both ways: the wanted length going in,
            // the length delivered coming back.
            data.block[0] = static_cast<uint8_t>(piece);
            status = StatusOfErrno(backend.transfer(fd_, I2C_SMBUS_READ, position,
                                                    I2C_SMBUS_I2C_BLOCK_DATA, &data));
            // A differing count is an error even though the transfer succeeded, as copying the
            // full piece would pass off undelivered bytes as EEPROM contents.
            if (status == KVPXI_SUCCESS && data.block[0] != piece) status = KVPXI_HW_ERROR_PROTOCOL;
            if (status == KVPXI_SUCCESS) std::memcpy(buffer + done, data.block + 1, piece);
            done += piece;
        } else {
            status = StatusOfErrno(backend.transfer(fd_, I2C_SMBUS_READ, position,
                                                    I2C_SMBUS_BYTE_DATA, &data));
            if (status == KVPXI_SUCCESS) buffer[done] = data.byte;
            ++done;
        }
    }
    return status;
}

}  // namespace kvhw
