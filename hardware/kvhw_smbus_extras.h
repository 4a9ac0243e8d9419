/* Functions libkvsmbus.so for Linux exports beside the SMBus access library's, read by
 * name (dlsym) by the client. Other SMBus access libraries lack them. */
#ifndef KVHW_SMBUS_EXTRAS_H
#define KVHW_SMBUS_EXTRAS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Why no controller is usable, one reason a line ('\n' between them), as a NUL-ended
 * text cut to `size` bytes; empty when a controller's device node opens. `needed` gets
 * the full text's size with its NUL. Returns 0 or a negative code. */
int32_t kvhw_smbus_AbsenceReasons(char* buffer, uint32_t size, uint32_t* needed);

/* N of the adapter i2c-N behind a controller of the current list: it changes between
 * boots, unlike the controller's name. */
int32_t kvhw_smbus_ControllerAdapter(uint64_t controller, uint32_t* number);

/* An adapter's functionality bits, as the kernel reports them (I2C_FUNCS). */
#define KVHW_FUNC_I2C 0x00000001u
#define KVHW_FUNC_SMBUS_PEC 0x00000008u
#define KVHW_FUNC_SMBUS_BLOCK_PROC_CALL 0x00008000u
#define KVHW_FUNC_SMBUS_QUICK 0x00010000u
#define KVHW_FUNC_SMBUS_READ_BYTE 0x00020000u
#define KVHW_FUNC_SMBUS_WRITE_BYTE 0x00040000u
#define KVHW_FUNC_SMBUS_READ_BYTE_DATA 0x00080000u
#define KVHW_FUNC_SMBUS_WRITE_BYTE_DATA 0x00100000u
#define KVHW_FUNC_SMBUS_READ_WORD_DATA 0x00200000u
#define KVHW_FUNC_SMBUS_WRITE_WORD_DATA 0x00400000u
#define KVHW_FUNC_SMBUS_PROC_CALL 0x00800000u
#define KVHW_FUNC_SMBUS_READ_BLOCK_DATA 0x01000000u
#define KVHW_FUNC_SMBUS_WRITE_BLOCK_DATA 0x02000000u
#define KVHW_FUNC_SMBUS_READ_I2C_BLOCK 0x04000000u
#define KVHW_FUNC_SMBUS_WRITE_I2C_BLOCK 0x08000000u

/* A module's controller reads the chassis EEPROM in I2C block reads, or byte by byte
 * where it has none: one of these bits makes an adapter a controller a module can use. */
#define KVHW_FUNCS_FOR_EEPROM (KVHW_FUNC_SMBUS_READ_BYTE_DATA | KVHW_FUNC_SMBUS_READ_I2C_BLOCK)

/* The functionality bits of the adapter of the controller named `controllerName`, as
 * its device node reports them. Returns 0, or the code of why the node does not open. */
int32_t kvhw_smbus_Functionality(const char* controllerName, uint64_t* funcs);

/* A connection the calling thread holds open: the PCI domain and bus number of its
 * controller's function. */
typedef struct kvhw_smbus_Connection {
    uint32_t domain;
    uint32_t bus;
} kvhw_smbus_Connection;

/* How many of a thread's connections the bridge library asks for: the newest. */
#define KVHW_SMBUS_THREAD_CONNECTIONS 16

/* The connections the calling thread opened and still holds, newest first: up to
 * `capacity` in `connections`, their number in `count`. The bridge library of the Linux
 * hardware libraries asks it for the PCI domain of a link walk, which runs while the
 * module holds a connection to its controller open on the same thread. */
int32_t kvhw_smbus_ThreadConnections(kvhw_smbus_Connection* connections, uint32_t capacity,
                                     uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif
