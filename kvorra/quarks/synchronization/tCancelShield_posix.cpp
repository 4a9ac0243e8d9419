// POSIX: cancellation disabled for the scope, the caller's state restored after.
#include "tCancelShield.h"

#include <pthread.h>

namespace nKvPxieSM_4_0_1 {

tCancelShield::tCancelShield() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_); }

tCancelShield::~tCancelShield() {
    int ignored = 0;
    pthread_setcancelstate(previous_, &ignored);
}

}  // namespace nKvPxieSM_4_0_1
