// The file-system fault seam: every open, read, stat and directory read of the library's
// platform layer asks here first, so that a test can make the Nth one fail and prove
// that nothing is lost to a transient error.
#pragma once

#include <cstdint>

namespace nKvPxieSM_4_0_1 {

// Test seam: counting from the next file-system operation, the `nth` (1-based) fails
// once; 0 turns failures off. The count of operations made since the last call is in
// KvFileOperationsSinceArm.
void KvFailFileOperationAt(uint64_t nth);
uint64_t KvFileOperationsSinceArm();

// Called by the platform layer just before each open, read, stat or directory read:
// true when this one must fail as the operating system would fail it.
bool KvFileOperationFails();

}  // namespace nKvPxieSM_4_0_1
