// The closed SMBus access library, one function per role. On Windows the import
// library binds each name to its ordinal (kvsmbus.def); elsewhere they are symbols.
#pragma once

#include <cstdint>

extern "C" {

// Attribute ids of kvsmbus_GetControllerAttribute and the type each writes.
enum : uint32_t {
    kSmbusAttributeVendorId = 103,   // uint16_t
    kSmbusAttributeProductId = 104,  // uint16_t
    kSmbusAttributeBus = 105,        // uint16_t
    kSmbusAttributeName = 301,       // const char*, owned by the library
    kSmbusAttributeEnabled = 1002,   // uint32_t
};

// 481: the controller handles; `status` -52006 means no controller.
uint64_t* kvsmbus_ListControllers(uint32_t* count, int32_t* status);
// 482: frees what 481 returned.
int32_t kvsmbus_ReleaseControllerList(uint32_t count, uint64_t* controllers);
// 421
int32_t kvsmbus_GetControllerAttribute(uint64_t controller, uint32_t attribute, void* value);
// 401, 402
int32_t kvsmbus_OpenConnection(const char* controllerName, uint64_t* connection);
int32_t kvsmbus_CloseConnection(uint64_t connection);
// 516
int32_t kvsmbus_ReadChassisEeprom(uint64_t connection, uint32_t offset, uint32_t length,
                                  uint8_t* buffer);
// 501 to 511: SMBus transactions. Words travel low byte first through `word` pointers.
int32_t kvsmbus_QuickCommandWrite(uint64_t connection, uint8_t address);
int32_t kvsmbus_QuickCommandRead(uint64_t connection, uint8_t address);
int32_t kvsmbus_SendByte(uint64_t connection, uint8_t address, uint8_t data, uint32_t option);
int32_t kvsmbus_ReceiveByte(uint64_t connection, uint8_t address, uint32_t option,
                            uint8_t* data);
int32_t kvsmbus_WriteByte(uint64_t connection, uint8_t address, uint8_t command, uint8_t data,
                          uint32_t option);
int32_t kvsmbus_ReadByte(uint64_t connection, uint8_t address, uint8_t command, uint32_t option,
                         uint8_t* data);
int32_t kvsmbus_WriteWord(uint64_t connection, uint8_t address, uint8_t command, uint16_t word,
                          uint32_t option);
int32_t kvsmbus_ReadWord(uint64_t connection, uint8_t address, uint8_t command, uint32_t option,
                         void* word);
int32_t kvsmbus_ProcessCall(uint64_t connection, uint8_t address, uint8_t command,
                            uint16_t word, uint32_t option, void* result);
int32_t kvsmbus_BlockWrite(uint64_t connection, uint8_t address, uint8_t command, uint8_t count,
                           const uint8_t* data, uint32_t option);
int32_t kvsmbus_BlockRead(uint64_t connection, uint8_t address, uint8_t command, uint32_t option,
                          uint8_t* count, uint8_t* data);
}
