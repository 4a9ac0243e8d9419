// The general heap behind the allocation hook.
#include "quarks/memory/memory.h"

#include <atomic>
#include <cstdlib>

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = ".\\kvorra\\quarks\\memory";

std::atomic<uint64_t> gFailAt{0};
std::atomic<uint64_t> gCount{0};

}  // namespace

void* KvAllocateRaw(size_t bytes) {
    const uint64_t index = gCount.fetch_add(1, std::memory_order_relaxed) + 1;
    if (index == gFailAt.load(std::memory_order_relaxed)) return nullptr;
    // malloc(0) may return null, which KvAllocate would record as out of memory, so an empty
    // request asks for one byte.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void KvFreeRaw(void* memory) { std::free(memory); }

void* KvAllocate(size_t bytes, tStatus& status) {
    // Returning before KvAllocateRaw also leaves the count alone, so calls skipped under an error
    // do not shift which allocation fails.
    if (status.IsError()) return nullptr;
    void* memory = KvAllocateRaw(bytes);
    if (memory == nullptr) KV_RECORD(status, kStatusOutOfMemory);
    return memory;
}

void KvFailAllocationAt(uint64_t nth) {
    // Restarting the count makes nth relative to this call: after ten allocations, arming with 2
    // refuses the twelfth.
    gCount.store(0, std::memory_order_relaxed);
    gFailAt.store(nth, std::memory_order_relaxed);
}

uint64_t KvAllocationsSinceArm() { return gCount.load(std::memory_order_relaxed); }

}  // namespace nKvPxieSM_4_0_1
