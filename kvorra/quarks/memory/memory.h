// Allocation with status: every allocation of the library goes through here, so that a
// test can make the Nth one fail and prove the cleanup paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "protons/status/tStatus.h"

namespace nKvPxieSM_4_0_1 {

// The allocation hook: null when the heap (or the hook) refuses.
void* KvAllocateRaw(size_t bytes);
void KvFreeRaw(void* memory);

// Allocates nothing when the status holds an error; records -52000 when the heap refuses.
void* KvAllocate(size_t bytes, tStatus& status);

// Test seam: counting from the next allocation, the `nth` (1-based) fails once;
// 0 turns failures off. Returns nothing; the count of allocations made since the last
// call is in KvAllocationsSinceArm.
void KvFailAllocationAt(uint64_t nth);
uint64_t KvAllocationsSinceArm();

// Constructs a T in memory from KvAllocate; null (and nothing constructed) on failure.
template <class T, class... Args>
T* KvNew(tStatus& status, Args&&... args) {
    void* memory = KvAllocate(sizeof(T), status);
    return memory == nullptr ? nullptr : new (memory) T(std::forward<Args>(args)...);
}

template <class T>
void KvDelete(T* object) {
    if (object == nullptr) return;
    object->~T();
    KvFreeRaw(object);
}

}  // namespace nKvPxieSM_4_0_1
