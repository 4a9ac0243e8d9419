// POSIX loader entry: the shared object's constructor and destructor stand in for
// process attach and detach. A shared object cannot refuse to load, so a failed
// attach leaves both process-wide objects empty and every export answers as without
// a cache object.
#include "source/LibraryLifecycle.h"

__attribute__((constructor)) static void KvSharedObjectLoaded() {
    nKvPxieSM_4_0_1::KvLibraryAttach();
}

__attribute__((destructor)) static void KvSharedObjectUnloaded() {
    nKvPxieSM_4_0_1::KvLibraryDetach();
}
