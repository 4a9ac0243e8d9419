// The process-local lock that serialises the library's exports.
#pragma once

#include "protons/status/tStatus.h"

namespace nKvPxieSM_4_0_1 {

class tMutex {
public:
    // Creates the lock unnamed and not owned; a lock that cannot be created records -52000.
    explicit tMutex(tStatus& status);
    ~tMutex();
    tMutex(const tMutex&) = delete;
    tMutex& operator=(const tMutex&) = delete;

    bool IsValid() const { return handle_ != nullptr; }
    // Waits without time limit.
    void Acquire();
    void Release();

private:
    void* handle_ = nullptr;
};

// Holds the lock for one scope.
class tMutexGuard {
public:
    explicit tMutexGuard(tMutex& mutex) : mutex_(mutex) { mutex_.Acquire(); }
    ~tMutexGuard() { mutex_.Release(); }
    tMutexGuard(const tMutexGuard&) = delete;
    tMutexGuard& operator=(const tMutexGuard&) = delete;

private:
    tMutex& mutex_;
};

// Test seam: the next lock creations fail while set.
void KvFailMutexCreation(bool fail);
bool KvMutexCreationShouldFail();

}  // namespace nKvPxieSM_4_0_1
