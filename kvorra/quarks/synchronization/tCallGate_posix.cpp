// POSIX: the processor the caller runs on, which the C library reads from memory the
// kernel keeps up to date for the thread. A caller that moves on meanwhile still leaves
// by the stripe it entered by.
#include <sched.h>

#include "tCallGate.h"

namespace nKvPxieSM_4_0_1 {

unsigned KvCallerStripe() {
    const int processor = sched_getcpu();
    return processor < 0 ? 0u : static_cast<unsigned>(processor);
}

}  // namespace nKvPxieSM_4_0_1
