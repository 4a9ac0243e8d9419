// Turns a container's allocation-failed flag into the out-of-memory code.
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {
namespace {
const char kStatusFile[] = ".\\kvorra\\quarks\\containerStatus";
}

void KvCheckAllocation(const tAllocationFlag& container, tStatus& status) {
    if (container.AllocationFailed()) KV_RECORD(status, kStatusOutOfMemory);
}

}  // namespace nKvPxieSM_4_0_1
