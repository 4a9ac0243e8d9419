// POSIX loader entry: the shared object's constructor and destructor stand in for
// process attach and detach. A shared object cannot refuse to load, so a failed
// attach leaves both process-wide objects empty and every export answers as without
// a cache object. The fork handlers are registered once per load; the C library drops
// them again when the shared object is unloaded.
#include <pthread.h>

#include "source/LibraryLifecycle.h"

__attribute__((constructor)) static void KvSharedObjectLoaded() {
    using namespace nKvPxieSM_4_0_1;
    if (KvLibraryAttach()) {
        pthread_atfork(KvLibraryBeforeFork, KvLibraryAfterForkInParent, KvLibraryAfterForkInChild);
    }
}

__attribute__((destructor)) static void KvSharedObjectUnloaded() {
    nKvPxieSM_4_0_1::KvLibraryDetach();
}
