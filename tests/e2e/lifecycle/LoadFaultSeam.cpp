// Built only into the test copy of the library: arms the allocation hook or the lock
// creation failure from the environment before the loader's attach runs, so that a test
// can make the load itself fail. The product library reads no such variable.
#include <cstdlib>

#include "quarks/memory/memory.h"
#include "quarks/synchronization/tMutex.h"

namespace {

// Priority 101 runs before the library's own load routine (default priority).
__attribute__((constructor(101))) void ArmLoadFaults() {
    using namespace nKvPxieSM_4_0_1;
    if (const char* nth = std::getenv("KVTEST_FAIL_ALLOCATION_AT")) {
        KvFailAllocationAt(std::strtoull(nth, nullptr, 10));
    }
    const char* lock = std::getenv("KVTEST_FAIL_LOCK_CREATION");
    KvFailMutexCreation(lock != nullptr && lock[0] == '1');
}

}  // namespace
