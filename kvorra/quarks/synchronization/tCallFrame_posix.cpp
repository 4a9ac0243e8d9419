// POSIX: a fork waits until no call is inside and keeps new ones waiting until it is
// done, so the child gets every lock of the library free. Calls pay one look at a flag.
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "tCallFrame.h"
#include "tCallGate.h"

namespace nKvPxieSM_4_0_1 {
namespace {

tCallGate gCalls;
// Held by the forking thread from before the fork until after it, in parent and child:
// calls arriving meanwhile wait on it.
pthread_mutex_t gForkMutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> gForking{false};

// Admits a call unless the library is unloaded, waiting out a fork in progress. A call
// either sees the fork's flag or is counted before the fork looks (both sequentially
// consistent), so no call is inside when the fork happens.
bool Enter(unsigned& stripe) {
    for (;;) {
        if (!gCalls.Enter(stripe)) return false;
        if (!gForking.load()) return true;
        gCalls.Leave(stripe);
        pthread_mutex_lock(&gForkMutex);
        pthread_mutex_unlock(&gForkMutex);
    }
}

void BeforeFork() {
    pthread_mutex_lock(&gForkMutex);
    gForking.store(true);
    const timespec pause{0, 50000};
    while (!gCalls.Idle()) nanosleep(&pause, nullptr);
}

void AfterFork() {
    gForking.store(false);
    pthread_mutex_unlock(&gForkMutex);
}

}  // namespace

tCallFrame::tCallFrame() : admitted_(Enter(stripe_)) {}

tCallFrame::~tCallFrame() {
    if (admitted_) gCalls.Leave(stripe_);
}

void KvRegisterCallForkHandlers() { pthread_atfork(BeforeFork, AfterFork, AfterFork); }

bool KvCloseCalls() { return gCalls.Close(); }

}  // namespace nKvPxieSM_4_0_1
