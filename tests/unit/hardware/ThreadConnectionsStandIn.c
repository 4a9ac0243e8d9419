/* A stand-in of the hardware SMBus library's one call the bridge library makes, under
 * the SMBus library's file name: a test says which connections are held (by every
 * thread alike: the tests hold them on one). */
#include <string.h>

#include "kvhw_smbus_extras.h"

static kvhw_smbus_Connection held[KVHW_SMBUS_THREAD_CONNECTIONS];
static uint32_t heldCount;

/* The connections the calling thread holds from now on, newest first. */
void standin_HoldConnections(const kvhw_smbus_Connection* connections, uint32_t count) {
    heldCount = count < KVHW_SMBUS_THREAD_CONNECTIONS ? count : KVHW_SMBUS_THREAD_CONNECTIONS;
    if (heldCount > 0) memcpy(held, connections, heldCount * sizeof held[0]);
}

int32_t kvhw_smbus_ThreadConnections(kvhw_smbus_Connection* connections, uint32_t capacity,
                                     uint32_t* count) {
    *count = heldCount;
    memcpy(connections, held, (capacity < heldCount ? capacity : heldCount) * sizeof held[0]);
    return 0;
}
