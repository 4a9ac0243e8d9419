// In-process control of the simulated closed libraries, exported by name for tests, and
// the status codes the simulators return of their own. C99 and C++ alike.
//
// The chassis file named by KVSIM_CHASSIS is looked at by the controller enumeration (481)
// and when a connection (401) or session (1023) opens: a change is seen by the next
// enumeration or connection. The other calls answer from the chassis seen last, so a call
// on a connection opened before a change may answer from the chassis of its open. A file
// that could not be opened or read is tried again at the next look.
//
// The chassis file (KVSIM_CHASSIS), beside examples/chassis.json:
//   controllers[].eeprom   one of {"links": 2|4}, {"hex": "<512 digits>"},
//                          {"file": "x.bin"} (256 bytes, beside the chassis file) or
//                          {"bytes": [256 numbers]}, then "set" and "recomputeChecksum"
//   controllers[].faults   {"ORDINAL": CODE}, "421:ATTRIBUTE" for one attribute
//   pci[].faults           calls on that node only: "1012" (its parent), "1022:ATTRIBUTE"
//   faults                 every call of an ordinal; "421:ATTRIBUTE", "1022:ATTRIBUTE",
//                          "1006:BUS" (the node of that bus) and "1002:BUS:DEVICE:FUNCTION"
//                          (the node of that function) for one argument
// A negative CODE fails the call before its work, a positive one is a warning returned
// after it. kvpxi capture writes a computer's set-up in this form: each failure it met as
// a fault of the call that gave it.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define KVSIM_API
#else
#define KVSIM_API __attribute__((visibility("default")))
#endif

// The simulators' own codes, apart from every code of the library itself.
#define KVSIM_STATUS_CODES(X) \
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

#define KVSIM_STATUS_ENUM_ENTRY(name, value, text) name = value,
enum KvsimStatusCode { KVSIM_STATUS_CODES(KVSIM_STATUS_ENUM_ENTRY) };
#undef KVSIM_STATUS_ENUM_ENTRY

#ifdef __cplusplus
extern "C" {
#endif

// kvsmbus: takes `json` as the chassis in place of the file named by KVSIM_CHASSIS until
// reset; returns 0 or the code every call then returns (unreadable text stays in place).
// An EEPROM "file" of such a text is found from the current folder.
KVSIM_API int32_t kvsim_smbus_LoadChassisText(const char* json);
// Forgets a chassis loaded from text and every change written to the simulated devices,
// every call count, open connection and unreleased controller list.
KVSIM_API void kvsim_smbus_Reset(void);
// Calls of `ordinal` since the last reset, failed calls included.
KVSIM_API uint32_t kvsim_smbus_CallCount(uint32_t ordinal);
// Connections opened (401) and not yet closed (402).
KVSIM_API uint32_t kvsim_smbus_OpenConnections(void);
// Controller lists handed out (481) and not yet released (482).
KVSIM_API uint32_t kvsim_smbus_OpenLists(void);

// kvpxibaf: the same for the bridge access library.
KVSIM_API int32_t kvsim_pxibaf_LoadChassisText(const char* json);
KVSIM_API void kvsim_pxibaf_Reset(void);
KVSIM_API uint32_t kvsim_pxibaf_CallCount(uint32_t ordinal);
// Sessions opened (1023) and not yet closed (1024).
KVSIM_API uint32_t kvsim_pxibaf_OpenSessions(void);
#ifdef __cplusplus
}
#endif
