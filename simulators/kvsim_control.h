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
#ifndef KVSIM_CONTROL_H
#define KVSIM_CONTROL_H

#include <stdint.h>

#include "KVPXIeSMu.h"

#if defined(_WIN32)
#define KVSIM_API
#else
#define KVSIM_API __attribute__((visibility("default")))
#endif

// The simulators' own codes, apart from every code of the library itself: the public
// header lists them, so that its status helpers know them without this header.
#define KVSIM_STATUS_CODES(X) KVPXI_SIMULATOR_STATUS_CODES(X)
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

#endif  // KVSIM_CONTROL_H
