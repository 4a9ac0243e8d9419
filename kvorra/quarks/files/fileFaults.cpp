// The counter behind the file-system fault seam.
#include "quarks/files/fileFaults.h"

#include <atomic>

namespace nKvPxieSM_4_0_1 {
namespace {

std::atomic<uint64_t> gFailAt{0};
std::atomic<uint64_t> gCount{0};

}  // namespace

void KvFailFileOperationAt(uint64_t nth) {
    gCount.store(0, std::memory_order_relaxed);
    gFailAt.store(nth, std::memory_order_relaxed);
}

uint64_t KvFileOperationsSinceArm() { return gCount.load(std::memory_order_relaxed); }

bool KvFileOperationFails() {
    // fetch_add returns the count before this call, so adding 1 makes the index 1-based: armed
    // with 3, the third operation fails and the fourth, index 4, passes. Index 0 is not produced
    // after arming, so 0 matches nothing.
    const uint64_t index = gCount.fetch_add(1, std::memory_order_relaxed) + 1;
    return index == gFailAt.load(std::memory_order_relaxed);
}

}  // namespace nKvPxieSM_4_0_1
