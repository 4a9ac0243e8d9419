/* Built as the project's own sources are, with the simulators' control header of an
 * installed package on the include path as well: the two control headers never meet, and
 * the public header's status helpers know the simulators' codes by themselves. */
#include <stdio.h>
#include <string.h>

#include "KVPXIeSMu.h"
#include "simulators/kvsim_control.h"

int main(void) {
    const char* name = KVPXI_StatusName(KVSIM_ERROR_NO_DEVICE);
    if (name == NULL || strcmp(name, "KVSIM_ERROR_NO_DEVICE") != 0 ||
        strcmp(KVPXI_StatusText(-71010), "simulator: no device answers at the address") != 0) {
        printf("-71010 is named %s\n", name != NULL ? name : "(null)");
        return 1;
    }
    printf("%s: %s\n", name, KVPXI_StatusText(KVSIM_ERROR_NO_DEVICE));
    return 0;
}
