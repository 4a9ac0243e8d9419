/* KVPXIeSMu: system modules of PXI Express chassis.
 * Public C interface: the nine exported functions, their status codes, the
 * information attribute ids and the SMBus operation codes. */
#ifndef KVPXIESMU_H
#define KVPXIESMU_H

#include <stdint.h>

/* The library defines KVPXI_BUILDING_LIBRARY: on Windows its exports come from its
 * module-definition file, on other platforms from default visibility. */
#if defined(KVPXI_BUILDING_LIBRARY)
#if defined(_WIN32)
#define KVPXI_API
#else
#define KVPXI_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define KVPXI_API __declspec(dllimport)
#else
#define KVPXI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Every status code the library itself sets: X(symbolic name, value).
 * 0 is success, negative an error, positive a warning. */
#define KVPXI_STATUS_CODES(X)                                              \
    X(KVPXI_SUCCESS, 0)                                                    \
    X(KVPXI_ERROR_OUT_OF_MEMORY, -52000)                                   \
    X(KVPXI_ERROR_NOT_SUPPORTED, -52002)                                   \
    X(KVPXI_ERROR_RESULT_ABSENT, -52003)                                   \
    X(KVPXI_ERROR_INVALID_ARGUMENT, -52005)                                \
    X(KVPXI_ERROR_NO_CONTROLLERS, -52006)                                  \
    X(KVPXI_ERROR_EEPROM_CHECKSUM, -26900)                                 \
    X(KVPXI_ERROR_EEPROM_UNRECOGNISED, -26901)                             \
    X(KVPXI_ERROR_DESCRIPTION_VALUE, -26902)                               \
    X(KVPXI_ERROR_ATTRIBUTE_NO_VALUE, -26904)                              \
    X(KVPXI_WARNING_NO_FILE_MATCHED, 313300)                               \
    X(KVPXI_ERROR_REGISTRY_VALUE, -313301)                                 \
    X(KVPXI_ERROR_INI_DOCUMENT, -313314)                                   \
    X(KVPXI_ERROR_INI_FILE_NAME, -313315)                                  \
    X(KVPXI_ERROR_FILE_UNREADABLE, -313316)                                \
    X(KVPXI_ERROR_INI_NOT_LOADED, -313317)                                 \
    X(KVPXI_ERROR_VALUE_INVALID, -313320)                                  \
    X(KVPXI_ERROR_KEY_MISSING, -313322)                                    \
    X(KVPXI_ERROR_YES_NO_VALUE, -313323)                                   \
    X(KVPXI_ERROR_INVALID_TEXT, -313325)                                   \
    X(KVPXI_ERROR_SEARCH_PATTERN, -313326)                                 \
    X(KVPXI_ERROR_SEARCH_FAILED, -313327)                                  \
    X(KVPXI_ERROR_CONVERSION_FAILED, -313328)                              \
    X(KVPXI_ERROR_REGISTRY_KEY, -313329)                                   \
    X(KVPXI_ERROR_KIND_MISSING, -313330)                                   \
    X(KVPXI_ERROR_NO_DESCRIPTION, -313331)                                 \
    X(KVPXI_WARNING_SMBIOS_STRING_UNSET, 240050)                           \
    X(KVPXI_ERROR_SMBIOS_BUFFER_TOO_SMALL, -240051)                        \
    X(KVPXI_ERROR_SMBIOS_NOT_PRESENT, -240052)                             \
    X(KVPXI_ERROR_SMBIOS_MALFORMED, -240053)                               \
    X(KVPXI_ERROR_COM_INIT, -240054)                                       \
    X(KVPXI_ERROR_WMI_LOCATOR, -240055)                                    \
    X(KVPXI_ERROR_WMI_CONNECT, -240056)                                    \
    X(KVPXI_ERROR_WMI_SECURITY, -240057)                                   \
    X(KVPXI_ERROR_WMI_NEXT, -240058)                                       \
    X(KVPXI_ERROR_WMI_ENUMERATE, -240059)                                  \
    X(KVPXI_ERROR_WMI_PROPERTY_READ, -240060)                              \
    X(KVPXI_ERROR_WMI_PROPERTY_TYPE, -240061)

#define KVPXI_STATUS_ENUM_ENTRY(name, value) name = (value),
enum KVPXI_StatusCode { KVPXI_STATUS_CODES(KVPXI_STATUS_ENUM_ENTRY) };
#undef KVPXI_STATUS_ENUM_ENTRY

/* KVPXI_SystemModule_UpdateCache only: the library's cache does not exist. */
#define KVPXI_ERROR_NO_CACHE (-1)

/* PXISA_SystemModule_GetInformation attribute ids. */
#define PXISA_ATTR_MAXIMUM_LINK_WIDTH_0 0 /* 0 to 5: the six maximum link widths */
#define PXISA_ATTR_LINK_COUNT 100
#define PXISA_ATTR_LINK_ATTRIBUTE3_1 101 /* 101 to 104: links 1 to 4 */
#define PXISA_ATTR_LINK_ATTRIBUTE8_1 105 /* 105 to 108: links 1 to 4 */

/* KVPXI_SystemModule_GetInformation attribute ids. */
#define KVPXI_ATTR_MODULE_STYLE 0 /* 1 embedded, 2 remote, 0 none */

/* PXISA_SystemModule_SMBusOperation operation codes. */
#define PXISA_SMBUS_QUICK_COMMAND 0
#define PXISA_SMBUS_SEND_BYTE 1
#define PXISA_SMBUS_RECEIVE_BYTE 2
#define PXISA_SMBUS_WRITE_BYTE 3
#define PXISA_SMBUS_READ_BYTE 4
#define PXISA_SMBUS_WRITE_WORD 5
#define PXISA_SMBUS_READ_WORD 6
#define PXISA_SMBUS_PROCESS_CALL 7
#define PXISA_SMBUS_BLOCK_WRITE 8
#define PXISA_SMBUS_BLOCK_READ 9

KVPXI_API int32_t PXISA_SystemModule_GetCount(const char* vendor, const char* model,
                                              uint32_t* count);
KVPXI_API int32_t PXISA_SystemModule_GetName(const char* vendor, const char* model,
                                             int32_t index, char* moduleName,
                                             char* smbusName);
KVPXI_API int32_t PXISA_SystemModule_GetInformation(const char* moduleName,
                                                    const char* smbusName,
                                                    uint32_t attribute, uint32_t* value);
KVPXI_API int32_t PXISA_SystemModule_GetChassisEEPROM(const char* moduleName,
                                                      const char* smbusName,
                                                      uint8_t* eeprom /* 256 bytes */);
KVPXI_API int32_t PXISA_SystemModule_SMBusOperation(
    const char* moduleName, const char* smbusName, int32_t operation, uint32_t address,
    uint32_t command, uint32_t options, uint32_t writeLength, const uint8_t* writeData,
    uint32_t* readLength, uint8_t* readData);
KVPXI_API int32_t KVPXI_SystemModule_GetInformation(const char* moduleName,
                                                    const char* smbusName,
                                                    uint32_t attribute, uint32_t* value);
KVPXI_API int32_t KVPXI_SystemModule_GetEmbeddedP2PSupport(const char* moduleName,
                                                           const char* smbusName,
                                                           const uint32_t* first,
                                                           const uint32_t* second,
                                                           uint32_t* supported);
KVPXI_API int32_t KVPXI_SystemModule_UpdateCache(void);
KVPXI_API int32_t KVPXI_SystemModule_GetCount_NoCache(const char* vendor, const char* model,
                                                      uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif
