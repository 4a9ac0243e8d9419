// Load and unload of the library: the cache (with the global lock) and the description
// database come into being at attach and go, with all they hold, at detach.
#include "source/LibraryLifecycle.h"

#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "quarks/memory/memory.h"
#include "smbios/KvPlatformSmBiosProvider.h"
#include "source/tPXIeSystemModuleCache.h"

namespace nKvPxieSM_4_0_1 {

tPXIeSystemModuleCache* gSystemModuleCache = nullptr;

namespace {

tCallGate gExportGate;
// Whether this thread's fork preparation holds the global lock, and the export gate's
// stripe it entered by.
thread_local bool tForkHoldsLock = false;
thread_local unsigned tForkStripe = 0;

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
    gExportGate.Open();
    tStatus status;
    gSystemModuleCache = KvNew<tPXIeSystemModuleCache>(status, status);
    if (!status.IsError() && gDeviceDbManager == nullptr) {
        gDeviceDbManager = KvNew<cPxiVoDeviceDbManager>(status);
    }
    if (!status.IsError()) return true;
    Teardown();
    return false;
}

void KvLibraryDetach() {
    if (!gExportGate.Close()) return;
    Teardown();
    // And from the firmware. (A failed attach leaves it alone: it runs before the
    // provider's static initialisation.)
    nKVSMBIOS_1_1::KvEmptyPlatformSmBiosProvider();
}

tCallGate& KvExportGate() { return gExportGate; }

// After the detach, the cache is still there only when calls were inside.
bool KvLibraryLeftInUse() { return gSystemModuleCache != nullptr; }

void KvLibraryBeforeFork() {
    tForkHoldsLock = false;
    if (!gExportGate.Enter(tForkStripe)) return;
    if (gSystemModuleCache == nullptr) {
        gExportGate.Leave(tForkStripe);
        return;
    }
    gSystemModuleCache->Lock().Acquire();
    tForkHoldsLock = true;
}

void KvLibraryAfterForkInParent() {
    if (!tForkHoldsLock) return;
    tForkHoldsLock = false;
    gSystemModuleCache->Lock().Release();
    gExportGate.Leave(tForkStripe);
}

void KvLibraryAfterForkInChild() {
    if (tForkHoldsLock) {
        tForkHoldsLock = false;
        gSystemModuleCache->Lock().Release();
    }
    gExportGate.ForgetOtherThreads();
}

}  // namespace nKvPxieSM_4_0_1
