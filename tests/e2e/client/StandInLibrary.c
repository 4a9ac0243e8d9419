/* A stand-in for the library, another build of it as far as the client can tell: the
 * nine exports over the SMBus access library, every pair without modules. GetCount lists
 * the controllers, finds none, and returns the code in the environment variable
 * KVTEST_STANDIN_CODE (0 when unset), as a library that fails would. */
#include <stdlib.h>

#include "KVPXIeSMu.h"

/* Two functions of the SMBus access library (bridgeaccess/kvsmbus.h is C++). */
uint64_t* kvsmbus_ListControllers(uint32_t* count, int32_t* status);
/* Takes the array together with the count that ListControllers reported for it. These prototypes
   are written out by hand, so a change of either signature in the library has to be repeated here. */
int32_t kvsmbus_ReleaseControllerList(uint32_t count, uint64_t* controllers);

/* The variable is read again on each call, so a change made in the process between two calls shows
   in the next one. Text that does not begin with a number becomes 0 through atoi and so reads as
   success; "-52006" gives -52006. */
static int32_t Code(void) {
    const char* code = getenv("KVTEST_STANDIN_CODE");
    return code == NULL ? 0 : (int32_t)atoi(code);
}

/* The controllers are really listed and given back, yet neither their number nor the listing's
   status reaches the caller: the count is 0 whatever was found. count must point to writable
   memory, since it is written even when Code() is a failure. */
KVPXI_API int32_t PXISA_SystemModule_GetCount(const char* vendor, const char* model,
                                              uint32_t* count) {
    uint32_t listed = 0;
    int32_t status = 0;
    uint64_t* controllers = kvsmbus_ListControllers(&listed, &status);
    /* The array belongs to this function once listed and goes back with the same count; with no
       array there is nothing to release. */
    if (controllers != NULL) kvsmbus_ReleaseControllerList(listed, controllers);
    (void)vendor;
    (void)model;
    *count = 0;
    return Code();
}

/* Does not go through Code(), so it succeeds with 0 modules even while GetCount and UpdateCache
   return a failure. */
KVPXI_API int32_t KVPXI_SystemModule_GetCount_NoCache(const char* vendor, const char* model,
                                                      uint32_t* count) {
    (void)vendor;
    (void)model;
    *count = 0;
    return 0;
}

/* With no modules there is no valid index, so every one is refused. Both buffers stay as the
   caller left them. */
KVPXI_API int32_t PXISA_SystemModule_GetName(const char* vendor, const char* model,
                                             int32_t index, char* moduleName, char* smbusName) {
    (void)vendor, (void)model, (void)index, (void)moduleName, (void)smbusName;
    return KVPXI_ERROR_INVALID_ARGUMENT;
}

/* Gives the code alone and lists no controllers, unlike GetCount. */
KVPXI_API int32_t KVPXI_SystemModule_UpdateCache(void) { return Code(); }

/* No module name can be known here, so the answer is a refusal for any attribute and value is not
   written. */
KVPXI_API int32_t PXISA_SystemModule_GetInformation(const char* moduleName,
                                                    const char* smbusName, uint32_t attribute,
                                                    uint32_t* value) {
    (void)moduleName, (void)smbusName, (void)attribute, (void)value;
    return KVPXI_ERROR_INVALID_ARGUMENT;
}

KVPXI_API int32_t KVPXI_SystemModule_GetInformation(const char* moduleName,
                                                    const char* smbusName, uint32_t attribute,
                                                    uint32_t* value) {
    (void)moduleName, (void)smbusName, (void)attribute, (void)value;
    return KVPXI_ERROR_INVALID_ARGUMENT;
}

KVPXI_API int32_t PXISA_SystemModule_GetChassisEEPROM(const char* moduleName,
                                                      const char* smbusName, uint8_t* image) {
    (void)moduleName, (void)smbusName, (void)image;
    return KVPXI_ERROR_INVALID_ARGUMENT;
}

/* Refused before any transfer; readLength and readData keep what the caller put there. */
KVPXI_API int32_t PXISA_SystemModule_SMBusOperation(const char* moduleName,
                                                    const char* smbusName, int32_t operation,
                                                    uint32_t address, uint32_t command,
                                                    uint32_t options, uint32_t writeLength,
                                                    const uint8_t* writeData,
                                                    uint32_t* readLength, uint8_t* readData) {
    (void)moduleName, (void)smbusName, (void)operation, (void)address, (void)command;
    (void)options, (void)writeLength, (void)writeData, (void)readLength, (void)readData;
    return KVPXI_ERROR_INVALID_ARGUMENT;
}

KVPXI_API int32_t KVPXI_SystemModule_GetEmbeddedP2PSupport(const char* moduleName,
                                                           const char* smbusName,
                                                           const uint32_t* first,
                                                           const uint32_t* second,
                                                           uint32_t* supported) {
    (void)moduleName, (void)smbusName, (void)first, (void)second, (void)supported;
    return KVPXI_ERROR_INVALID_ARGUMENT;
}
