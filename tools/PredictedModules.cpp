// Module names as discovery would give them, held without building modules.
#include "PredictedModules.h"

#include "source/ModuleName.h"

namespace kvclient {

namespace core = nKvPxieSM_4_0_1;

// The returned pointer refers to built_, which the next Build or Discard changes, so Keep has to
// run before either of them.
const core::tString* PredictedModules::Build(const char* vendor, const char* model,
                                             uint64_t controller, core::iPxiDeviceIni*,
                                             core::tStatus& status) {
    const char* controllerName = nullptr;
    core::KvReadControllerName(smbus_, controller, controllerName, status);
    core::KvComposeModuleName(vendor, model, controllerName, built_, status);
    // On an error the caller gets null, yet built_ may still hold something; the status decides,
    // not the content of built_.
    return status.IsError() ? nullptr : &built_;
}

bool PredictedModules::Held(const char* moduleName) const {
    for (const core::tString& name : held_) {
        if (name.Equals(moduleName)) return true;
    }
    return false;
}

bool PredictedModules::Keep(core::tStatus& status) {
    held_.PushBack(built_);
    core::KvCheckAllocation(held_, status);
    return !status.IsError();
}

}  // namespace kvclient
