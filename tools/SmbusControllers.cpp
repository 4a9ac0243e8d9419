// The SMBus controllers, read through the SMBus access library loaded at run time.
#include "SmbusControllers.h"

#include "KVPXIeSMu.h"
#include "bridgeaccess/kvsmbus.h"

namespace kvclient {

namespace {

// Windows imports the closed library by ordinal; elsewhere it exports names.
void* Resolve(const kvloader::DynamicLibrary& library, const char* name, uint16_t ordinal) {
    return kvloader::PlatformHasOrdinals() ? library.Ordinal(ordinal) : library.Symbol(name);
}

}  // namespace

SmbusControllers::SmbusControllers() : library_(kvloader::LibraryFileName("kvsmbus")) {
    if (!library_.IsOpen()) return;
    listControllers_ = reinterpret_cast<ListFn>(Resolve(library_, "kvsmbus_ListControllers", 481));
    releaseList_ =
        reinterpret_cast<ReleaseFn>(Resolve(library_, "kvsmbus_ReleaseControllerList", 482));
    attribute_ =
        reinterpret_cast<AttributeFn>(Resolve(library_, "kvsmbus_GetControllerAttribute", 421));
    if (releaseList_ == nullptr || attribute_ == nullptr) listControllers_ = nullptr;
}

bool SmbusControllers::Simulated() const {
    return library_.IsOpen() && library_.Symbol("kvsim_smbus_LoadChassisText") != nullptr;
}

std::vector<SmbusController> SmbusControllers::List(int32_t& status) const {
    std::vector<SmbusController> result;
    uint32_t count = 0;
    status = 0;
    uint64_t* handles = listControllers_(&count, &status);
    if (handles == nullptr) return result;
    for (uint32_t i = 0; status >= 0 && i < count; ++i) result.push_back(Describe(handles[i]));
    releaseList_(count, handles);
    return result;
}

SmbusController SmbusControllers::Describe(uint64_t handle) const {
    SmbusController controller;
    const char* name = nullptr;
    controller.nameStatus = attribute_(handle, kSmbusAttributeName, &name);
    controller.hasName = controller.nameStatus >= 0 && name != nullptr;
    if (controller.hasName) controller.name = name;
    controller.enabledStatus = attribute_(handle, kSmbusAttributeEnabled, &controller.enabled);
    controller.idStatus = attribute_(handle, kSmbusAttributeVendorId, &controller.vendorId);
    if (controller.idStatus >= 0) {
        controller.idStatus = attribute_(handle, kSmbusAttributeProductId, &controller.productId);
    }
    controller.busStatus = attribute_(handle, kSmbusAttributeBus, &controller.bus);
    return controller;
}

nKvPxieSM_4_0_1::tSmbusBackend SmbusControllers::Backend() const {
    if (Available()) return {listControllers_, releaseList_, attribute_};
    return {[](uint32_t* count, int32_t* status) -> uint64_t* {
                *count = 0;
                *status = KVPXI_ERROR_RESULT_ABSENT;
                return nullptr;
            },
            nullptr, nullptr};
}

}  // namespace kvclient
