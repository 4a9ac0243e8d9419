/* KVPXIeSMu: system modules of PXI Express chassis.
 * Public C interface: the nine exported functions, their status codes, the
 * information attribute ids and the SMBus operation codes. */
#ifndef KVPXIESMU_H
#define KVPXIESMU_H

#include <stddef.h>
#include <stdint.h>

/* The library's version. */
#define KVPXI_VERSION_MAJOR 4
#define KVPXI_VERSION_MINOR 0
#define KVPXI_VERSION_PATCH 1

/* Every module name and SMBus controller name the library hands out fits, with its
 * terminating NUL, into a buffer of this size. */
#define KVPXI_NAME_BUFFER_SIZE 256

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

/* Every status code the library itself sets: X(symbolic name, value, short text).
 * 0 is success, negative an error, positive a warning. Codes of the closed libraries
 * pass through the exports unchanged; only those of the Linux hardware libraries, which
 * this project builds, are listed here. */
#define KVPXI_STATUS_CODES(X) \
    X(KVPXI_SUCCESS, 0, "success") \
    X(KVPXI_ERROR_OUT_OF_MEMORY, -52000, "out of memory") \
    X(KVPXI_ERROR_NOT_SUPPORTED, -52002, "not supported for this module, link or operation") \
    X(KVPXI_ERROR_RESULT_ABSENT, -52003, "an expected result is absent (no controller name, no SMBIOS table, no cache)") \
    X(KVPXI_ERROR_INVALID_ARGUMENT, -52005, "invalid argument, or the module, index, attribute or address was not found") \
    X(KVPXI_ERROR_NO_CONTROLLERS, -52006, "the SMBus access library found no SMBus controllers") \
    X(KVPXI_ERROR_EEPROM_CHECKSUM, -26900, "the chassis EEPROM checksum does not match its contents") \
    X(KVPXI_ERROR_EEPROM_UNRECOGNISED, -26901, "the chassis EEPROM signature or link configuration is not recognised") \
    X(KVPXI_ERROR_DESCRIPTION_VALUE, -26902, "a description value is missing or malformed") \
    X(KVPXI_ERROR_ATTRIBUTE_NO_VALUE, -26904, "the PCI hierarchy gave no value for this link attribute") \
    X(KVPXI_WARNING_NO_FILE_MATCHED, 313300, "warning: the description folder holds no description file") \
    X(KVPXI_ERROR_REGISTRY_VALUE, -313301, "the registry value Path is missing or not a string") \
    X(KVPXI_ERROR_INI_DOCUMENT, -313314, "the parsed INI document could not be created") \
    X(KVPXI_ERROR_INI_FILE_NAME, -313315, "the INI file name is null or empty") \
    X(KVPXI_ERROR_FILE_UNREADABLE, -313316, "a file cannot be opened or read") \
    X(KVPXI_ERROR_INI_NOT_LOADED, -313317, "the INI file is not loaded") \
    X(KVPXI_ERROR_VALUE_INVALID, -313320, "a value is invalid (a string or number that cannot be read, the wrong module style)") \
    X(KVPXI_ERROR_KEY_MISSING, -313322, "an INI section or key is missing") \
    X(KVPXI_ERROR_YES_NO_VALUE, -313323, "a Yes/No value is neither Yes nor No") \
    X(KVPXI_ERROR_INVALID_TEXT, -313325, "invalid argument or text (empty file name, text not convertible, the wrong module style)") \
    X(KVPXI_ERROR_SEARCH_PATTERN, -313326, "the file search pattern is null or empty") \
    X(KVPXI_ERROR_SEARCH_FAILED, -313327, "the description folder cannot be searched (it does not exist)") \
    X(KVPXI_ERROR_CONVERSION_FAILED, -313328, "text conversion failed, or the description database does not exist") \
    X(KVPXI_ERROR_REGISTRY_KEY, -313329, "the registry key naming the description folder cannot be opened") \
    X(KVPXI_ERROR_KIND_MISSING, -313330, "a description kind has no entry in the description database") \
    X(KVPXI_ERROR_NO_DESCRIPTION, -313331, "no description of that vendor and model") \
    X(KVPXI_ERROR_FOLDER_DENIED, -313332, "the description folder exists but cannot be listed: permission denied") \
    X(KVPXI_ERROR_FOLDER_NO_DESCRIPTORS, -313333, "the description folder cannot be listed now: the process or system has no file descriptor free") \
    X(KVPXI_WARNING_SMBIOS_STRING_UNSET, 240050, "warning: the SMBIOS product name is not set") \
    X(KVPXI_ERROR_SMBIOS_BUFFER_TOO_SMALL, -240051, "the buffer is too small for the SMBIOS string") \
    X(KVPXI_ERROR_SMBIOS_NOT_PRESENT, -240052, "the SMBIOS structure or field is not present") \
    X(KVPXI_ERROR_SMBIOS_MALFORMED, -240053, "the SMBIOS table is malformed") \
    X(KVPXI_ERROR_COM_INIT, -240054, "COM could not be initialised") \
    X(KVPXI_ERROR_WMI_LOCATOR, -240055, "the WMI locator could not be created") \
    X(KVPXI_ERROR_WMI_CONNECT, -240056, "the WMI namespace could not be connected") \
    X(KVPXI_ERROR_WMI_SECURITY, -240057, "the WMI security blanket could not be set") \
    X(KVPXI_ERROR_WMI_NEXT, -240058, "fetching the next WMI object failed") \
    X(KVPXI_ERROR_WMI_ENUMERATE, -240059, "the WMI class instances could not be enumerated") \
    X(KVPXI_ERROR_WMI_PROPERTY_READ, -240060, "the SMBIOS tables cannot be read (a WMI property, or on Linux the SMBIOS folder)") \
    X(KVPXI_ERROR_WMI_PROPERTY_TYPE, -240061, "the SMBIOS tables have an unexpected form (a WMI property type, or on Linux the entry point)") \
    KVPXI_HARDWARE_STATUS_CODES(X)

/* Codes -72001 to -72099 belong to the Linux hardware libraries libkvsmbus.so (i2c-dev)
 * and libkvpxibaf.so (PCI sysfs); the library passes them through unchanged. */
#define KVPXI_HARDWARE_STATUS_CODES(X) \
    X(KVPXI_HW_ERROR_NO_ACKNOWLEDGE, -72001, "hardware: no device acknowledged at that SMBus address") \
    X(KVPXI_HW_ERROR_BUS_BUSY, -72002, "hardware: the SMBus is busy, arbitration was lost, or a kernel driver holds the address") \
    X(KVPXI_HW_ERROR_TIMEOUT, -72003, "hardware: the SMBus transaction timed out") \
    X(KVPXI_HW_ERROR_NOT_SUPPORTED, -72004, "hardware: the SMBus adapter does not support this transaction or packet error checking") \
    X(KVPXI_HW_ERROR_PERMISSION, -72005, "hardware: permission denied: /dev/i2c-N needs read-write access (the udev rule 99-kvpxi-i2c.rules gives it to group i2c: usermod -aG i2c USER)") \
    X(KVPXI_HW_ERROR_NO_DEVICE_NODE, -72006, "hardware: the adapter has no /dev/i2c-N device node (load the i2c-dev kernel module)") \
    X(KVPXI_HW_ERROR_PEC, -72007, "hardware: packet error checking found a corrupted SMBus message") \
    X(KVPXI_HW_ERROR_PROTOCOL, -72008, "hardware: the device broke the SMBus protocol (an invalid block count)") \
    X(KVPXI_HW_ERROR_IO, -72009, "hardware: an I/O error on the SMBus, or another kernel error") \
    X(KVPXI_HW_ERROR_BLOCK_TOO_LONG, -72010, "hardware: an SMBus block holds at most 32 bytes") \
    X(KVPXI_HW_ERROR_UNKNOWN_HANDLE, -72011, "hardware: not a controller list, controller or connection this library handed out") \
    X(KVPXI_HW_ERROR_UNKNOWN_CONTROLLER, -72012, "hardware: no SMBus controller of that name") \
    X(KVPXI_HW_ERROR_INVALID_ARGUMENT, -72013, "hardware: a null pointer, an unknown attribute, or an EEPROM range past 256 bytes") \
    X(KVPXI_HW_ERROR_CONFIGURATION, -72014, "hardware: the configuration file (KVPXI_HARDWARE_CONFIG) is unreadable or its EEPROM address is not a 7-bit address") \
    X(KVPXI_HW_ERROR_OUT_OF_MEMORY, -72015, "hardware: out of memory") \
    X(KVPXI_HW_ERROR_NO_DRIVER, -72016, "hardware: no driver or adapter answers behind the /dev/i2c-N node (ENXIO, ENODEV: load i2c-dev, or the adapter was removed)") \
    X(KVPXI_HW_ERROR_NOT_I2C_NODE, -72017, "hardware: /dev/i2c-N is not an i2c-dev character device (ENOTTY)") \
    X(KVPXI_HW_ERROR_I2C_SYSFS_UNREADABLE, -72018, "hardware: the i2c sysfs folder (KVPXI_I2C_SYSFS, default /sys/bus/i2c) /devices cannot be read") \
    X(KVPXI_HW_ERROR_NO_EEPROM_TRANSACTIONS, -72019, "hardware: the adapter offers neither SMBus Read Byte nor I2C Block Read, so it cannot read a chassis EEPROM (kvpxi smbus funcs shows what it offers)") \
    X(KVPXI_HW_ERROR_PCI_UNAVAILABLE, -72020, "hardware: the PCI sysfs tree (KVPXI_PCI_SYSFS) cannot be read") \
    X(KVPXI_HW_ERROR_PCI_NOT_OPEN, -72021, "hardware: a PCI call without an open session") \
    X(KVPXI_HW_ERROR_PCI_NO_NODE, -72022, "hardware: no such PCI bus, function or node") \
    X(KVPXI_HW_ERROR_PCI_NO_PARENT, -72023, "hardware: the PCI node has no parent (a root bus)") \
    X(KVPXI_HW_ERROR_PCI_NOT_BRIDGE, -72024, "hardware: the PCI function is not a bridge and has no secondary bus") \
    X(KVPXI_HW_ERROR_PCI_NO_EXPRESS, -72025, "hardware: the PCI node has no PCI Express capability, so no link width") \
    X(KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE, -72026, "hardware: the PCI configuration space cannot be read (past its header it needs root)") \
    X(KVPXI_HW_ERROR_PCI_DOMAIN, -72027, "hardware: refused, so that no answer comes from another PCI domain: the link path's domain cannot be told (several have its bus and no open connection to the module's SMBus controller names one) or is not in the PCI tree")

/* Codes -71001 to -71099 belong to the simulators of the two closed libraries, which this
 * project builds; their control header kvsim_control.h makes its enum KvsimStatusCode of
 * this list. They are no codes of the library (KVPXI_StatusCode leaves them out), but the
 * name and text helpers below know them. */
#define KVPXI_SIMULATOR_STATUS_CODES(X) \
    X(KVSIM_ERROR_NO_CHASSIS, -71001, "simulator: KVSIM_CHASSIS unset or no file") \
    X(KVSIM_ERROR_CHASSIS_UNREADABLE, -71002, "simulator: not JSON, or not a chassis") \
    X(KVSIM_ERROR_INVALID_ARGUMENT, -71003, "simulator: a null pointer where one is needed") \
    X(KVSIM_ERROR_UNKNOWN_HANDLE, -71004, "simulator: not a controller handle the simulator handed out") \
    X(KVSIM_ERROR_UNKNOWN_CONTROLLER, -71005, "simulator: no controller of that name") \
    X(KVSIM_ERROR_UNKNOWN_CONNECTION, -71006, "simulator: not an open connection") \
    X(KVSIM_ERROR_UNKNOWN_LIST, -71007, "simulator: not a controller list the simulator handed out") \
    X(KVSIM_ERROR_UNKNOWN_ATTRIBUTE, -71008, "simulator: an attribute id the call lacks") \
    X(KVSIM_ERROR_NO_VALUE, -71009, "simulator: the chassis gives no value") \
    X(KVSIM_ERROR_NO_DEVICE, -71010, "simulator: no device answers at the address") \
    X(KVSIM_ERROR_NO_REGISTER, -71011, "simulator: the device lacks that register") \
    X(KVSIM_ERROR_NO_EEPROM, -71012, "simulator: the controller has no EEPROM") \
    X(KVSIM_ERROR_OUT_OF_RANGE, -71013, "simulator: EEPROM offset and length past 256") \
    X(KVSIM_ERROR_NOT_OPEN, -71014, "simulator: bridge call without an open session") \
    X(KVSIM_ERROR_NO_NODE, -71015, "simulator: no such node in the PCI hierarchy") \
    X(KVSIM_ERROR_OUT_OF_MEMORY, -71016, "simulator: out of memory") \
    X(KVSIM_ERROR_INTERNAL, -71017, "simulator: an unexpected failure inside")

#define KVPXI_KNOWN_STATUS_CODES(X) KVPXI_STATUS_CODES(X) KVPXI_SIMULATOR_STATUS_CODES(X)

#define KVPXI_STATUS_ENUM_ENTRY(name, value, text) name = (value),
enum KVPXI_StatusCode { KVPXI_STATUS_CODES(KVPXI_STATUS_ENUM_ENTRY) };
#undef KVPXI_STATUS_ENUM_ENTRY

/* The symbolic name of a status code, or NULL for a code neither table lists. */
static inline const char* KVPXI_StatusName(int32_t code) {
#define KVPXI_STATUS_NAME_CASE(name, value, text) \
    case (value):                                  \
        return #name;
    switch (code) { KVPXI_KNOWN_STATUS_CODES(KVPXI_STATUS_NAME_CASE) }
#undef KVPXI_STATUS_NAME_CASE
    return NULL;
}

/* A short sentence on a status code; "unknown status code" for a code not listed. */
static inline const char* KVPXI_StatusText(int32_t code) {
#define KVPXI_STATUS_TEXT_CASE(name, value, text) \
    case (value):                                  \
        return text;
    switch (code) { KVPXI_KNOWN_STATUS_CODES(KVPXI_STATUS_TEXT_CASE) }
#undef KVPXI_STATUS_TEXT_CASE
    return "unknown status code";
}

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

/* The C contract.
 *
 * Texts are NUL-terminated 8-bit strings. A vendor and model pair names a description
 * (its ModuleId Vendor and Model); module and SMBus controller names are the texts
 * PXISA_SystemModule_GetName hands out. All of them compare exactly, with letter case.
 *
 * Calling order: PXISA_SystemModule_GetCount for a vendor and model (or
 * KVPXI_SystemModule_UpdateCache for every described pair), then
 * PXISA_SystemModule_GetName for the positions 1 to the count, then the module exports
 * with the names obtained. Nothing is discovered when the library loads. A module keeps
 * its name until the next discovery of its pair or until the library is unloaded.
 *
 * Arguments: no pointer may be null, except the buffers of
 * PXISA_SystemModule_SMBusOperation that its operation does not use. A null pointer,
 * like any other argument the checks refuse, returns KVPXI_ERROR_INVALID_ARGUMENT before
 * any work, with nothing written.
 *
 * Threads: every export except PXISA_SystemModule_SMBusOperation takes one process-wide
 * lock, waiting without a time limit, for the whole of its work, so calls from any number
 * of threads are safe and run one after another. PXISA_SystemModule_SMBusOperation takes
 * no lock and may run beside any call, each call with its own SMBus connection.
 * No export is async-signal-safe: none may be called from a signal handler, which could
 * wait forever on the lock the interrupted thread holds. After fork() in a process where
 * another thread may have been inside an export, the child must not call the exports
 * (only async-signal-safe functions until it calls exec). */

/* Discovers the modules of a vendor and model afresh (reading the description folder
 * when it has changed, the SMBus controllers and, for an embedded description that
 * names an SMBIOS product, the SMBIOS tables) and replaces those held for the pair.
 * *count: always written once the arguments are accepted, the number of modules found;
 * 0 after an error that stops the discovery (for example KVPXI_ERROR_NO_DESCRIPTION). */
KVPXI_API int32_t PXISA_SystemModule_GetCount(const char* vendor, const char* model,
                                              uint32_t* count);

/* The names of the module at `index` among those the last discovery of the pair found.
 * `index` is 1-based: 1 to the count; anything else, and every index before a
 * discovery, returns KVPXI_ERROR_INVALID_ARGUMENT. Does not discover.
 * moduleName, smbusName: each must hold KVPXI_NAME_BUFFER_SIZE bytes; the module name
 * ("<vendor> <model> (<controller>)") and the SMBus controller name are copied with
 * their NUL. The library takes no module whose names would not fit. Written only on
 * success: on failure both buffers are left as they were. */
KVPXI_API int32_t PXISA_SystemModule_GetName(const char* vendor, const char* model,
                                             int32_t index, char* moduleName,
                                             char* smbusName);

/* A standard information attribute of a module (PXISA_ATTR_...): attributes 0 to 5 the
 * description's maximum link widths, 100 the link count (2 or 4), 101 to 108 two values
 * of the PCI hierarchy per link. The module is found by moduleName; smbusName must not
 * be null but is not used. The first query of a module reads its chassis EEPROM and
 * walks its links; a query that fails there tries again next time.
 * *value: always written once the arguments are accepted; 0xFFFFFFFF when the call
 * fails (an unknown module name included). Links 3 and 4 of a two-link module return
 * KVPXI_ERROR_NOT_SUPPORTED. */
KVPXI_API int32_t PXISA_SystemModule_GetInformation(const char* moduleName,
                                                    const char* smbusName,
                                                    uint32_t attribute, uint32_t* value);

/* The module's 256-byte chassis EEPROM image, read once and checked (signature,
 * checksum, link configuration). eeprom: room for 256 bytes. Left as it was when the
 * module is not found or its construction failed; otherwise all 256 bytes are written even
 * when the call fails, with the image as last read (all zero if it never was), so that
 * a caller can look at an image whose checksum failed. Check the status first. */
KVPXI_API int32_t PXISA_SystemModule_GetChassisEEPROM(const char* moduleName,
                                                      const char* smbusName,
                                                      uint8_t* eeprom /* 256 bytes */);

/* One SMBus transaction (PXISA_SMBUS_...) on the controller named smbusName, the second
 * text of PXISA_SystemModule_GetName. moduleName must not be null but is not used.
 * address: the 8-bit address byte, the 7-bit device address shifted left by one; bit 0
 * is the read/write bit, which gives a quick command its direction. Only the low 8 bits
 * of address and of command are used. options goes unchanged to the SMBus access
 * library (a quick command takes none).
 * Writes: writeData must not be null; send byte and write byte take writeLength 1,
 * write word and process call 2 (low byte first); block write sends the low 8 bits of
 * writeLength as its count, so at most 255 bytes.
 * Reads: readLength and readData must not be null; receive byte and read byte leave 1
 * byte at readData, read word and process call 2 (low byte first); block read leaves up
 * to 255 bytes, so readData must hold 255, and writes their number to *readLength, only
 * on success. No other operation writes *readLength. An operation outside 0 to 9
 * returns KVPXI_ERROR_NOT_SUPPORTED, arguments it cannot use
 * KVPXI_ERROR_INVALID_ARGUMENT; neither runs a transaction.
 * Takes no lock: safe on any thread, beside any other call. */
KVPXI_API int32_t PXISA_SystemModule_SMBusOperation(
    const char* moduleName, const char* smbusName, int32_t operation, uint32_t address,
    uint32_t command, uint32_t options, uint32_t writeLength, const uint8_t* writeData,
    uint32_t* readLength, uint8_t* readData);

/* The vendor information attribute: KVPXI_ATTR_MODULE_STYLE (0) only; any other id
 * returns KVPXI_ERROR_NOT_SUPPORTED. Needs no SMBus traffic. Arguments and *value as for
 * PXISA_SystemModule_GetInformation. */
KVPXI_API int32_t KVPXI_SystemModule_GetInformation(const char* moduleName,
                                                    const char* smbusName,
                                                    uint32_t attribute, uint32_t* value);

/* Whether, behind an embedded module, the PCI function `first` reaches `second`
 * peer-to-peer, from the description's table for the chassis's link count. first,
 * second: three numbers each, bus (0 to 255), device (0 to 31), function (0 to 7).
 * *supported: 1 or 0, written only on success. A remote module returns
 * KVPXI_ERROR_NOT_SUPPORTED; an address the table does not list,
 * KVPXI_ERROR_INVALID_ARGUMENT. */
KVPXI_API int32_t KVPXI_SystemModule_GetEmbeddedP2PSupport(const char* moduleName,
                                                           const char* smbusName,
                                                           const uint32_t* first,
                                                           const uint32_t* second,
                                                           uint32_t* supported);

/* Discovers every described vendor and model pair afresh, with one SMBus controller
 * enumeration for all. After a pair that fails, the pairs after it are left without
 * modules, and that pair's code is returned. KVPXI_ERROR_NO_CACHE only when the library
 * holds no cache, which never happens while it is loaded. */
KVPXI_API int32_t KVPXI_SystemModule_UpdateCache(void);

/* The number of modules held for the pair since its last discovery, without
 * discovering: no SMBus traffic, no file read ("no cache" means no cache refresh).
 * *count: always written once the arguments are accepted. */
KVPXI_API int32_t KVPXI_SystemModule_GetCount_NoCache(const char* vendor, const char* model,
                                                      uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif
