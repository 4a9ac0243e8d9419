// The status record every internal operation carries, and the codes the library sets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KVPXIeSMu.h"

namespace nKvPxieSM_4_0_1 {

// Component name recorded with every code this library sets.
constexpr const char kKvComponent[] = "KVPXIeSMu";

struct tStatus {
    static constexpr uint32_t kFullSize = 208;

    uint32_t size;
    int32_t code;
    char component[10];
    char file[101];
    uint32_t line;
    alignas(8) uint8_t extension[80];

    tStatus() { Init(); }

    // size 208, code 0, texts empty, line 0, first 8 bytes of the extension zero.
    void Init();
    // Takes `newCode` when the record is clean and the code non-zero, or when the record
    // holds a warning and the code is an error. Returns whether it was taken.
    bool Record(int32_t newCode, const char* componentName, const char* fileName,
                uint32_t lineNumber);
    // Records from's code (with its texts when from is a full record); copies the
    // extension too when the code was taken and both records are full.
    bool Merge(const tStatus& from);
    void Clear();

    bool IsError() const { return code < 0; }
    bool IsWarning() const { return code > 0; }
    bool IsFull() const { return size >= kFullSize; }
};

static_assert(sizeof(tStatus) == 208, "tStatus must keep its 208-byte layout");
static_assert(offsetof(tStatus, code) == 4 && offsetof(tStatus, component) == 8 &&
                  offsetof(tStatus, file) == 18 && offsetof(tStatus, line) == 120 &&
                  offsetof(tStatus, extension) == 128,
              "tStatus field order");

// Records `code` with this library's component, the calling unit's kStatusFile and line.
// Each unit that records codes defines `static const char kStatusFile[]`.
#define KV_RECORD(status, code) \
    ((status).Record((code), ::nKvPxieSM_4_0_1::kKvComponent, kStatusFile, __LINE__))

// Clears the record, then records `code`: a callee's failure gives way to the caller's own.
#define KV_REPLACE(status, code) ((status).Clear(), KV_RECORD(status, code))

// Codes of the library, named for the code base (values come from the public header).
enum : int32_t {
    kStatusSuccess = KVPXI_SUCCESS,
    kStatusOutOfMemory = KVPXI_ERROR_OUT_OF_MEMORY,
    kStatusNotSupported = KVPXI_ERROR_NOT_SUPPORTED,
    kStatusResultAbsent = KVPXI_ERROR_RESULT_ABSENT,
    kStatusInvalidArgument = KVPXI_ERROR_INVALID_ARGUMENT,
    kStatusNoControllers = KVPXI_ERROR_NO_CONTROLLERS,
    kStatusEepromChecksum = KVPXI_ERROR_EEPROM_CHECKSUM,
    kStatusEepromUnrecognised = KVPXI_ERROR_EEPROM_UNRECOGNISED,
    kStatusDescriptionValue = KVPXI_ERROR_DESCRIPTION_VALUE,
    kStatusAttributeNoValue = KVPXI_ERROR_ATTRIBUTE_NO_VALUE,
    kStatusNoFileMatched = KVPXI_WARNING_NO_FILE_MATCHED,
    kStatusRegistryValue = KVPXI_ERROR_REGISTRY_VALUE,
    kStatusIniDocument = KVPXI_ERROR_INI_DOCUMENT,
    kStatusIniFileName = KVPXI_ERROR_INI_FILE_NAME,
    kStatusFileUnreadable = KVPXI_ERROR_FILE_UNREADABLE,
    kStatusIniNotLoaded = KVPXI_ERROR_INI_NOT_LOADED,
    kStatusValueInvalid = KVPXI_ERROR_VALUE_INVALID,
    kStatusKeyMissing = KVPXI_ERROR_KEY_MISSING,
    kStatusYesNoValue = KVPXI_ERROR_YES_NO_VALUE,
    kStatusInvalidText = KVPXI_ERROR_INVALID_TEXT,
    kStatusSearchPattern = KVPXI_ERROR_SEARCH_PATTERN,
    kStatusSearchFailed = KVPXI_ERROR_SEARCH_FAILED,
    kStatusConversionFailed = KVPXI_ERROR_CONVERSION_FAILED,
    kStatusNoDbManager = KVPXI_ERROR_CONVERSION_FAILED,
    kStatusRegistryKey = KVPXI_ERROR_REGISTRY_KEY,
    kStatusKindMissing = KVPXI_ERROR_KIND_MISSING,
    kStatusNoDescription = KVPXI_ERROR_NO_DESCRIPTION,
    kStatusFolderDenied = KVPXI_ERROR_FOLDER_DENIED,
    kStatusFolderNoDescriptors = KVPXI_ERROR_FOLDER_NO_DESCRIPTORS,
    kStatusSmbiosStringUnset = KVPXI_WARNING_SMBIOS_STRING_UNSET,
    kStatusSmbiosBufferTooSmall = KVPXI_ERROR_SMBIOS_BUFFER_TOO_SMALL,
    kStatusSmbiosNotPresent = KVPXI_ERROR_SMBIOS_NOT_PRESENT,
    kStatusSmbiosMalformed = KVPXI_ERROR_SMBIOS_MALFORMED,
    kStatusComInit = KVPXI_ERROR_COM_INIT,
    kStatusWmiLocator = KVPXI_ERROR_WMI_LOCATOR,
    kStatusWmiConnect = KVPXI_ERROR_WMI_CONNECT,
    kStatusWmiSecurity = KVPXI_ERROR_WMI_SECURITY,
    kStatusWmiNext = KVPXI_ERROR_WMI_NEXT,
    kStatusWmiEnumerate = KVPXI_ERROR_WMI_ENUMERATE,
    kStatusWmiPropertyRead = KVPXI_ERROR_WMI_PROPERTY_READ,
    kStatusWmiPropertyType = KVPXI_ERROR_WMI_PROPERTY_TYPE,
};

}  // namespace nKvPxieSM_4_0_1
