/* The control API used from C99: the header compiles, its names link, its codes hold. */
#include <stdio.h>

#include "simulators/kvsim_control.h"

int main(void) {
    kvsim_smbus_Reset();
    kvsim_pxibaf_Reset();
    const enum KvsimStatusCode unreadable = KVSIM_ERROR_CHASSIS_UNREADABLE;
    if (kvsim_smbus_LoadChassisText("{\"controllers\": [{\"name\": \"A\"}]}") != 0 ||
        kvsim_pxibaf_LoadChassisText("[") != unreadable || kvsim_smbus_CallCount(481) != 0 ||
        kvsim_smbus_OpenConnections() != 0 || kvsim_smbus_OpenLists() != 0 ||
        kvsim_pxibaf_CallCount(1023) != 0 || kvsim_pxibaf_OpenSessions() != 0) {
        fputs("the control API answered unlike its header says\n", stderr);
        return 1;
    }
    kvsim_smbus_Reset();
    kvsim_pxibaf_Reset();
    return 0;
}
