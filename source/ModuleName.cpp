// A module's name from its vendor, model and controller.
#include "source/ModuleName.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = ".\\source\\ModuleName";

}  // namespace

void KvReadControllerName(const tSmbusLibrary& smbus, uint64_t controller, const char*& name,
                          tStatus& status) {
    if (status.IsError()) return;
    // Cleared before the call, so that a null afterwards shows that the library supplied no name.
    name = nullptr;
    KV_RECORD(status, smbus.getControllerAttribute(controller, kSmbusAttributeName, &name));
    // A call that succeeds without giving a name becomes an error, so a status without error means
    // name is not null.
    if (!status.IsError() && name == nullptr) KV_RECORD(status, kStatusResultAbsent);
}

void KvComposeModuleName(const char* vendor, const char* model, const char* controller,
                         tString& name, tStatus& status) {
    if (status.IsError()) return;
    // Assign drops any earlier content. "V", "M" and "C" give "V M (C)", 7 characters, as
    // KvModuleNameLength(1, 1, 1) computes.
    name.Assign(vendor);
    name.Append(' ');
    name.Append(model);
    name.Append(" (");
    name.Append(controller);
    name.Append(')');
    KvCheckAllocation(name, status);
}

}  // namespace nKvPxieSM_4_0_1
