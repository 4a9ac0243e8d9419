// Load and unload of the library: the cache (with the global lock) and the description
// database come into being at attach and go, with all they hold, at detach.
#include "source/LibraryLifecycle.h"

#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "quarks/memory/memory.h"
#include "source/tPXIeSystemModuleCache.h"

namespace nKvPxieSM_4_0_1 {

tPXIeSystemModuleCache* gSystemModuleCache = nullptr;

namespace {

void Teardown() {
    if (gSystemModuleCache != nullptr) KvDelete(gSystemModuleCache);
    if (gDeviceDbManager != nullptr) {
        KvDelete(gDeviceDbManager);  // through its virtual destructor
        gDeviceDbManager = nullptr;
    }
    gSystemModuleCache = nullptr;
    // A later load of the library starts afresh from the registry.
    ResetDescriptionBaseFolder();
}

}  // namespace

bool KvLibraryAttach() {
    tStatus status;
    gSystemModuleCache = KvNew<tPXIeSystemModuleCache>(status, status);
    if (!status.IsError() && gDeviceDbManager == nullptr) {
        gDeviceDbManager = KvNew<cPxiVoDeviceDbManager>(status);
    }
    if (!status.IsError()) return true;
    Teardown();
    return false;
}

void KvLibraryDetach() { Teardown(); }

}  // namespace nKvPxieSM_4_0_1
