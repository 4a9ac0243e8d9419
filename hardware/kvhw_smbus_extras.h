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

#ifdef __cplusplus
}
#endif

#endif
