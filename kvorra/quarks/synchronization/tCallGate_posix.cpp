// POSIX: the threads' stripes given out in turn at each thread's first call, so that up to
// as many threads as a gate has stripes each have one of their own. The number lives in
// the thread's own storage, which needs nothing at the thread's end, so a library that
// holds it can unload while its callers live on.
#include <atomic>

#include "tCallGate.h"

namespace nKvPxieSM_4_0_1 {

unsigned KvCallerStripe() {
    static std::atomic<unsigned> given{0};
    thread_local const unsigned stripe = given.fetch_add(1, std::memory_order_relaxed);
    return stripe;
}

}  // namespace nKvPxieSM_4_0_1
