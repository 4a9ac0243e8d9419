/* Reads one byte over SMBus through the installed library: the public header in C. */
#include <stdio.h>

#include <KVPXIeSMu.h>

int main(void) {
    uint32_t readLength = 0;
    uint8_t data[2] = {0, 0};
    const int32_t status = PXISA_SystemModule_SMBusOperation(
        "tester", "SMBus 0", PXISA_SMBUS_READ_BYTE, 0xA1, 0x10, 0, 0, NULL, &readLength, data);
    if (status != KVPXI_SUCCESS) {
        printf("status %d\n", (int)status);
        return 1;
    }
    printf("read byte 0x%02X\n", data[0]);
    return 0;
}
