// Windows: the thread's identifier, read from the thread's own block without a call into
// the system. Identifiers are multiples of four given out mostly in turn, so threads made
// together get neighbouring stripes.
#include <windows.h>

#include "tCallGate.h"

namespace nKvPxieSM_4_0_1 {

unsigned KvCallerStripe() { return static_cast<unsigned>(GetCurrentThreadId() >> 2); }

}  // namespace nKvPxieSM_4_0_1
