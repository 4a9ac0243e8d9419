// The SMBus controllers, read through the SMBus access library loaded at run time.
#include "SmbusControllers.h"

#include <algorithm>

#include "KVPXIeSMu.h"
#include "bridgeaccess/kvsmbus.h"
#include "hardware/kvhw_smbus_extras.h"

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
    absenceReasons_ = reinterpret_cast<AbsenceFn>(library_.Symbol("kvhw_smbus_AbsenceReasons"));
    adapterOf_ = reinterpret_cast<AdapterFn>(library_.Symbol("kvhw_smbus_ControllerAdapter"));
    functionality_ = reinterpret_cast<FunctionalityFn>(library_.Symbol("kvhw_smbus_Functionality"));
}

int32_t SmbusControllers::Functionality(const std::string& name, uint64_t& funcs) const {
    funcs = 0;
    return functionality_ != nullptr ? functionality_(name.c_str(), &funcs) : KVPXI_ERROR_NOT_SUPPORTED;
}

std::vector<std::string> SmbusControllers::AbsenceReasons() const {
    std::vector<std::string> reasons = replayed_;
    uint32_t needed = 0;
    if (absenceReasons_ == nullptr || absenceReasons_(nullptr, 0, &needed) < 0 || needed <= 1) {
        return reasons;
    }
    // The survey runs again for the text, which may have grown in between: read what fits.
    std::string text(needed, '\0');
    if (absenceReasons_(&text[0], needed, &needed) < 0) return reasons;
    text.resize(text.find('\0'));
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) reasons.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return reasons;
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
    uint32_t number = 0;
    if (adapterOf_ != nullptr && adapterOf_(handle, &number) >= 0) {
        controller.adapter = "i2c-" + std::to_string(number);
    }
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
