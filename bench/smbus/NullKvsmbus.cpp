// A stand-in for the SMBus access library that answers every call with 0 and does
// nothing: linked into the floor benchmark, it leaves the library's own cost alone.
#include "bridgeaccess/kvsmbus.h"

extern "C" {

// A count of 0 goes with the null list, so a caller that loops up to the count doesn't touch the
// pointer.
uint64_t* kvsmbus_ListControllers(uint32_t* count, int32_t* status) {
    *count = 0;
    *status = 0;
    return nullptr;
}
int32_t kvsmbus_ReleaseControllerList(uint32_t, uint64_t*) { return 0; }
// The output is left unwritten, so a caller sees whatever its variable held before the call.
int32_t kvsmbus_GetControllerAttribute(uint64_t, uint32_t, void*) { return 0; }
// Every open hands out the same non-zero handle, 1. There is no state behind it, and the other
// functions ignore the handle they get.
int32_t kvsmbus_OpenConnection(const char*, uint64_t* connection) {
    *connection = 1;
    return 0;
}
int32_t kvsmbus_CloseConnection(uint64_t) { return 0; }
int32_t kvsmbus_ReadChassisEeprom(uint64_t, uint32_t, uint32_t, uint8_t*) { return 0; }
int32_t kvsmbus_QuickCommandWrite(uint64_t, uint8_t) { return 0; }
int32_t kvsmbus_QuickCommandRead(uint64_t, uint8_t) { return 0; }
int32_t kvsmbus_SendByte(uint64_t, uint8_t, uint8_t, uint32_t) { return 0; }
int32_t kvsmbus_ReceiveByte(uint64_t, uint8_t, uint32_t, uint8_t*) { return 0; }
int32_t kvsmbus_WriteByte(uint64_t, uint8_t, uint8_t, uint8_t, uint32_t) { return 0; }
// Success is reported with the caller's byte unchanged, as in the other reads of a byte or word.
int32_t kvsmbus_ReadByte(uint64_t, uint8_t, uint8_t, uint32_t, uint8_t*) { return 0; }
int32_t kvsmbus_WriteWord(uint64_t, uint8_t, uint8_t, uint16_t, uint32_t) { return 0; }
int32_t kvsmbus_ReadWord(uint64_t, uint8_t, uint8_t, uint32_t, void*) { return 0; }
int32_t kvsmbus_ProcessCall(uint64_t, uint8_t, uint8_t, uint16_t, uint32_t, void*) { return 0; }
int32_t kvsmbus_BlockWrite(uint64_t, uint8_t, uint8_t, uint8_t, const uint8_t*, uint32_t) {
    return 0;
}
// Unlike the data, the length is written: 0 tells the caller that no byte of its buffer was
// filled.
int32_t kvsmbus_BlockRead(uint64_t, uint8_t, uint8_t, uint32_t, uint8_t* count, uint8_t*) {
    *count = 0;
    return 0;
}
}
