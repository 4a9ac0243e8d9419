// In-process control of the simulated closed libraries, exported by name for tests.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define KVSIM_API
#else
#define KVSIM_API __attribute__((visibility("default")))
#endif

extern "C" {

// kvsmbus: takes `json` as the chassis in place of the file named by KVSIM_CHASSIS until
// reset; returns 0 or a simulator error code.
KVSIM_API int32_t kvsim_smbus_LoadChassisText(const char* json);
// Forgets a chassis loaded from text, every call count and open connection.
KVSIM_API void kvsim_smbus_Reset(void);
KVSIM_API uint32_t kvsim_smbus_CallCount(uint32_t ordinal);
KVSIM_API uint32_t kvsim_smbus_OpenConnections(void);

// kvpxibaf: the same for the bridge access library.
KVSIM_API int32_t kvsim_pxibaf_LoadChassisText(const char* json);
KVSIM_API void kvsim_pxibaf_Reset(void);
KVSIM_API uint32_t kvsim_pxibaf_CallCount(uint32_t ordinal);
// Sessions opened (1023) and not yet closed (1024).
KVSIM_API uint32_t kvsim_pxibaf_OpenSessions(void);
}
