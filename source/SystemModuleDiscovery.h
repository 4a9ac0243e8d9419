// The discovery decision of one vendor and model pair: the pair's description, whether
// it applies to this computer, and the verdict on every SMBus controller. The library's
// cache and the client run this same code; the closed SMBus library is reached through
// its table, filled by whoever linked or loaded it.
#pragma once

#include <cstdint>

#include "bridgeaccess/tSmbusLibrary.h"
#include "protons/status/tStatus.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "pxiHardwareDatabase/iPxiDeviceIni.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {

// One enumeration of the controllers, made on first need and shared by every pair
// discovered until it is released.
class tControllerList {
public:
    explicit tControllerList(const tSmbusLibrary& smbus) : smbus_(smbus) {}
    ~tControllerList() { Release(); }
    tControllerList(const tControllerList&) = delete;
    tControllerList& operator=(const tControllerList&) = delete;

    void Enumerate();
    void EnsureEnumerated() {
        if (!enumerated_) Enumerate();
    }
    void Release();

    bool Enumerated() const { return enumerated_; }
    uint32_t Count() const { return handles_ == nullptr ? 0 : count_; }
    uint64_t Handle(uint32_t index) const { return handles_[index]; }
    int32_t Status() const { return status_; }
    const tSmbusLibrary& Smbus() const { return smbus_; }

private:
    const tSmbusLibrary& smbus_;
    bool enumerated_ = false;
    uint64_t* handles_ = nullptr;
    uint32_t count_ = 0;
    int32_t status_ = 0;
};

// What discovery made of one controller for a pair. The verdicts explain; a verdict
// text that could not be allocated stays short and changes nothing of the discovery.
enum class tControllerOutcome {
    kTaken,
    kDisabled,
    kOtherIds,           // vendorId / productId differ from the description's
    kNameTooLong,        // moduleName would not fit the callers' buffers
    kNameHeld,           // a module of moduleName is held already
    kLibraryFailed,      // code: the SMBus access library's failure
};

struct tControllerVerdict {
    uint32_t index = 0;  // in the controller list
    tControllerOutcome outcome = tControllerOutcome::kDisabled;
    int32_t code = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    tString moduleName;
};

// What discovery made of the pair before it came to the controllers.
enum class tPairOutcome {
    kControllersJudged,   // the description applies: see the controllers' verdicts
    kNoDescription,       // the database has none (status says why)
    kStyleMissing,        // [ModuleParams] ModuleStyle cannot be read
    kProductUnreadable,   // the description names a computer; its name cannot be read
    kProductDiffers,      // the description names another computer
    kVidPidMalformed,     // [ModuleId] SMBUSVIDPID missing or not hexadecimal
    kNoControllers,       // the enumeration found none
    kEnumerationFailed,   // the enumeration failed (status)
};

struct tPairVerdict {
    tPairOutcome outcome = tPairOutcome::kNoDescription;
    int32_t status = 0;  // what discovery of the pair reports
    iPxiDeviceIni* description = nullptr;  // owned by the database
    tString style;
    tString describedProduct;  // the SMBIOS product an embedded description names
    tString computerProduct;
    tString vidPidText;
    uint32_t vidPid = 0;
    tVector<tControllerVerdict> controllers;
    uint32_t taken = 0;
};

// Whoever keeps what discovery takes: the cache builds and holds modules, the client's
// prediction only their names.
class iModuleKeeper {
public:
    virtual ~iModuleKeeper() = default;
    // Builds the module of a controller that matches; its name, held by the keeper until
    // Keep or Discard, or null with the failure in `status`.
    virtual const tString* Build(const char* vendor, const char* model, uint64_t controller,
                                 iPxiDeviceIni* description, tStatus& status) = 0;
    virtual bool Held(const char* moduleName) const = 0;
    // Keeps the module built last; false when it could not be kept.
    virtual bool Keep(tStatus& status) = 0;
    // Drops the module built last.
    virtual void Discard() = 0;
};

// Discovers the pair through `database`, enumerating `controllers` if it comes to them;
// the verdict says why each controller was or was not taken. The status is what the
// pair's discovery reports to a caller.
void KvDiscoverPair(cPxiVoDeviceDbManager& database, tControllerList& controllers,
                    const char* vendor, const char* model, iModuleKeeper& keeper,
                    tPairVerdict& verdict, tStatus& status);

}  // namespace nKvPxieSM_4_0_1
