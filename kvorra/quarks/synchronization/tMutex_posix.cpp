// POSIX lock: a pthread mutex in memory from the allocation hook.
#include <pthread.h>

#include "quarks/memory/memory.h"
#include "quarks/synchronization/tMutex.h"

namespace nKvPxieSM_4_0_1 {
namespace {
const char kStatusFile[] = "./kvorra/quarks/synchronization";
}

tMutex::tMutex(tStatus& status) {
    // KvAllocate refuses under an error, so a status of its own lets the lock be created even when
    // the caller's already holds one.
    tStatus local;
    void* memory = KvMutexCreationShouldFail() ? nullptr : KvAllocate(sizeof(pthread_mutex_t), local);
    // A mutex that failed to initialise must not be destroyed; the null handle makes the
    // destructor skip it.
    if (memory != nullptr && pthread_mutex_init(static_cast<pthread_mutex_t*>(memory), nullptr) != 0) {
        KvFreeRaw(memory);
        memory = nullptr;
    }
    handle_ = memory;
    if (handle_ == nullptr) KV_RECORD(status, kStatusOutOfMemory);
}

tMutex::~tMutex() {
    if (handle_ == nullptr) return;
    pthread_mutex_destroy(static_cast<pthread_mutex_t*>(handle_));
    KvFreeRaw(handle_);
}

// Needs a valid handle, and with default attributes a thread must not acquire again while holding
// the lock.
void tMutex::Acquire() { pthread_mutex_lock(static_cast<pthread_mutex_t*>(handle_)); }

void tMutex::Release() { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(handle_)); }

}  // namespace nKvPxieSM_4_0_1
