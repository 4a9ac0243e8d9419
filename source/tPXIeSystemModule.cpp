// Construction of a system module (its names, style and controller bus) and the
// opening that every query of a module shares.
#include "source/tPXIeSystemModule.h"

#include "bridgeaccess/tSmbusLibrary.h"
#include "source/DescriptionText.h"
#include "source/ModuleName.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = ".\\source\\tPXIeSystemModule";

// Names the module "<vendor> <model> (<controller>)" after the controller's own name.
void TakeControllerName(tPXIeSystemModule& module, uint64_t controller, tStatus& status) {
    const char* controllerName = nullptr;
    KvReadControllerName(KvLinkedSmbusLibrary(), controller, controllerName, status);
    KvComposeModuleName(module.vendor.CStr(), module.model.CStr(), controllerName, module.name,
                        status);
    if (status.IsError()) return;
    module.smbusName.Assign(controllerName);
    KvCheckAllocation(module.smbusName, status);
}

// A style that is missing or neither text is the description's fault: -26902.
void ReadModuleStyle(tPXIeSystemModule& module, tStatus& status) {
    if (status.IsError()) return;
    tString style;
    KvReadDescriptionValue(*module.description, "ModuleParams", "ModuleStyle", style, status);
    if (status.IsError()) return;
    module.moduleStyle = KvModuleStyleOf(style.CStr());
    if (module.moduleStyle == kModuleStyleNone) KV_RECORD(status, kStatusDescriptionValue);
}

void ReadControllerBus(tPXIeSystemModule& module, uint64_t controller, tStatus& status) {
    if (status.IsError()) return;
    uint16_t bus = 0;
    KV_RECORD(status,
              KvLinkedSmbusLibrary().getControllerAttribute(controller, kSmbusAttributeBus, &bus));
    if (!status.IsError()) module.controllerBus = bus;
}

}  // namespace

tPXIeSystemModule::tPXIeSystemModule(const char* vendorName, const char* modelName,
                                     uint64_t controller, iPxiDeviceIni* moduleDescription,
                                     tStatus& callerStatus)
    : description(moduleDescription) {
    vendor.Assign(vendorName);
    model.Assign(modelName);
    KvCheckAllocation(vendor, callerStatus);
    KvCheckAllocation(model, callerStatus);
    TakeControllerName(*this, controller, callerStatus);
    // Without a name the module cannot be found: the cache drops it on this error.
    if (callerStatus.IsError()) return;

    // From here on a failure is kept in the module, which stays cached and named, so
    // that every later query on it reports why it cannot answer.
    ReadModuleStyle(*this, callerStatus);
    ReadControllerBus(*this, controller, callerStatus);
    status.Merge(callerStatus);
    callerStatus.Clear();
}

void tPXIeSystemModule::QueryPrologue(tStatus& callerStatus) const {
    if (status.IsError()) callerStatus.Merge(status);
}

}  // namespace nKvPxieSM_4_0_1
