/* A client of the installed library in C99: the version macros, one SMBus read, and the
   name and sentence of the status a call with a missing argument returns and of the
   simulator's code for an address where no device answers. */
#include <stdio.h>

#include <KVPXIeSMu.h>

int main(void) {
    uint32_t readLength = 0;
    uint8_t data[2] = {0, 0};
    uint32_t count = 0;
    int32_t status = 0;
    const char* name = NULL;

    printf("KVPXIeSMu %d.%d.%d\n", KVPXI_VERSION_MAJOR, KVPXI_VERSION_MINOR, KVPXI_VERSION_PATCH);
    status = PXISA_SystemModule_SMBusOperation("tester", "SMBus 0", PXISA_SMBUS_READ_BYTE, 0xA1,
                                               0x10, 0, 0, NULL, &readLength, data);
    if (status != KVPXI_SUCCESS) {
        name = KVPXI_StatusName(status);
        printf("status %d (%s): %s\n", (int)status, name != NULL ? name : "?",
               KVPXI_StatusText(status));
        return 1;
    }
    printf("read byte 0x%02X\n", data[0]);

    status = PXISA_SystemModule_GetCount(NULL, "model", &count);
    name = KVPXI_StatusName(status);
    printf("missing vendor: %d %s: %s\n", (int)status, name != NULL ? name : "?",
           KVPXI_StatusText(status));

    status = PXISA_SystemModule_SMBusOperation("tester", "SMBus 0", PXISA_SMBUS_READ_BYTE, 0x21,
                                               0x10, 0, 0, NULL, &readLength, data);
    name = KVPXI_StatusName(status);
    printf("no device: %d %s: %s\n", (int)status, name != NULL ? name : "?",
           KVPXI_StatusText(status));
    return 0;
}
