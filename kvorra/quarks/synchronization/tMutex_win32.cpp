// Windows lock: an unnamed mutex, not initially owned, with default security.
#include <windows.h>

#include "quarks/synchronization/tMutex.h"

namespace nKvPxieSM_4_0_1 {
namespace {
const char kStatusFile[] = ".\\kvorra\\quarks\\synchronization";
}

tMutex::tMutex(tStatus& status) {
    if (!KvMutexCreationShouldFail()) handle_ = CreateMutexW(nullptr, FALSE, nullptr);
    if (handle_ == nullptr) KV_RECORD(status, kStatusOutOfMemory);
}

tMutex::~tMutex() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

void tMutex::Acquire() { WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE); }

void tMutex::Release() { ReleaseMutex(static_cast<HANDLE>(handle_)); }

}  // namespace nKvPxieSM_4_0_1
