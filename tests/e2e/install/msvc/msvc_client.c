/* A client built the way MSVC builds one: for the windows-msvc target, without a C
   runtime, linked by an MSVC-style linker against KVPXIeSMu.lib alone. Its exit status
   is the byte an SMBus read gives on the simulated chassis, or 255 when the call fails. */
#include <KVPXIeSMu.h>

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void Start(void) {
    uint32_t readLength = 0;
    uint8_t data[2] = {0, 0};
    const int32_t status = PXISA_SystemModule_SMBusOperation(
        "client", "SMBus 0", PXISA_SMBUS_READ_BYTE, 0xA1, 0x10, 0, 0, NULL, &readLength, data);
    ExitProcess(status == KVPXI_SUCCESS ? data[0] : 255u);
}
