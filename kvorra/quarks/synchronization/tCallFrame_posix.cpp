// POSIX: every call holds the fork lock shared; a fork waits for the calls inside and
// keeps new ones out, so the child gets every lock of the library free.
#include <pthread.h>

#include "tCallFrame.h"
#include "tCallGate.h"

namespace nKvPxieSM_4_0_1 {
namespace {

tCallGate gCalls;
// Writers first, so that a fork is not starved by threads calling without pause.
pthread_rwlock_t gForkLock = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;

void BeforeFork() { pthread_rwlock_wrlock(&gForkLock); }

void AfterForkInParent() { pthread_rwlock_unlock(&gForkLock); }

void AfterForkInChild() {
    // The writer recorded is the parent's thread: the child starts the lock afresh.
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&gForkLock, &attributes);
    pthread_rwlockattr_destroy(&attributes);
    gCalls.ForgetOtherThreads();
}

}  // namespace

tCallFrame::tCallFrame() : admitted_(gCalls.Enter()) {
    if (admitted_) pthread_rwlock_rdlock(&gForkLock);
}

tCallFrame::~tCallFrame() {
    if (!admitted_) return;
    pthread_rwlock_unlock(&gForkLock);
    gCalls.Leave();
}

void KvRegisterCallForkHandlers() { pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); }

bool KvCloseCalls() { return gCalls.Close(); }

}  // namespace nKvPxieSM_4_0_1
