// Portable part of the lock: the creation-failure seam.
#include "quarks/synchronization/tMutex.h"

#include <atomic>

namespace nKvPxieSM_4_0_1 {
namespace {
std::atomic<bool> gFailCreation{false};
}

void KvFailMutexCreation(bool fail) { gFailCreation.store(fail); }
bool KvMutexCreationShouldFail() { return gFailCreation.load(); }

}  // namespace nKvPxieSM_4_0_1
