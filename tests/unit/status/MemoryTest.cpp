// Allocation with status, the allocation hook and the owned containers' failure flag.
#include <gtest/gtest.h>

#include "quarks/memory/containers.h"
#include "quarks/memory/memory.h"
#include "quarks/synchronization/tMutex.h"

using namespace nKvPxieSM_4_0_1;

namespace {

// The destructor disarms the hook however the test ends, so an armed failure cannot reach the next
// test's allocations.
struct HookReset {
    ~HookReset() { KvFailAllocationAt(0); }
};

TEST(Allocation, UnderAnErrorAllocatesNothing) {
    tStatus status;
    status.Record(-9, "C", "f", 1);
    // Arming with 0 makes nothing fail but restarts the count, so the 0 expected below speaks for
    // this one KvAllocate call.
    KvFailAllocationAt(0);
    EXPECT_EQ(KvAllocate(16, status), nullptr);
    EXPECT_EQ(KvAllocationsSinceArm(), 0u);
    EXPECT_EQ(status.code, -9);
    EXPECT_STREQ(status.file, "f");
}

TEST(Allocation, RefusedAllocationRecordsOutOfMemory) {
    HookReset reset;
    tStatus status;
    KvFailAllocationAt(1);
    EXPECT_EQ(KvAllocate(16, status), nullptr);
    EXPECT_EQ(status.code, kStatusOutOfMemory);
    // The hook was set to refuse allocation 1 only, so this null comes from the error already in
    // the status, not from the hook.
    void* second = KvAllocate(16, status);
    EXPECT_EQ(second, nullptr) << "the guard holds after the error";
}

TEST(Allocation, OnlyTheNthAllocationFails) {
    HookReset reset;
    KvFailAllocationAt(2);
    void* first = KvAllocateRaw(4);
    void* second = KvAllocateRaw(4);
    void* third = KvAllocateRaw(4);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    KvFreeRaw(first);
    KvFreeRaw(third);
}

TEST(Containers, FailedAllocationSetsTheFlagInsteadOfThrowing) {
    HookReset reset;
    tString text;
    KvFailAllocationAt(1);
    EXPECT_FALSE(text.Assign("a text far too long for any small-string buffer of a library"));
    EXPECT_TRUE(text.AllocationFailed());
    tStatus status;
    // Assign takes no status and reports only through its result and the container's flag;
    // KvCheckAllocation turns that flag into a recorded code.
    KvCheckAllocation(text, status);
    EXPECT_EQ(status.code, kStatusOutOfMemory);
}

TEST(Containers, MapKeepsFirstValueOfAKey) {
    tMap<int, int> map;
    EXPECT_TRUE(map.Insert(1, 10));
    EXPECT_FALSE(map.Insert(1, 20));
    EXPECT_EQ(*map.Find(1), 10);
    // Insert also returns false for a duplicate key, so the flag is what tells a duplicate from a
    // failed allocation.
    EXPECT_FALSE(map.AllocationFailed());
}

TEST(Containers, StringsCompareAsUnsignedBytesShorterFirst) {
    tString a, b, c;
    a.Assign("ab");
    b.Assign("abc");
    // As an unsigned byte 0xC3 is 195 and sorts after 'a' (97); as a signed char it would be -61
    // and sort before it.
    c.Assign("\xC3");
    EXPECT_LT(a.Compare(b), 0);
    EXPECT_GT(c.Compare(a), 0) << "bytes above 0x7F sort after ASCII";
    EXPECT_TRUE(a.Equals("ab"));
    EXPECT_FALSE(a.Equals("ab "));
}

TEST(Lock, CreationFailureRecordsOutOfMemory) {
    KvFailMutexCreation(true);
    tStatus status;
    tMutex mutex(status);
    KvFailMutexCreation(false);
    EXPECT_FALSE(mutex.IsValid());
    EXPECT_EQ(status.code, kStatusOutOfMemory);
}

}  // namespace
