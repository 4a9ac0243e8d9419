// The SMBus controllers, read through the SMBus access library loaded at run time.
#include "SmbusControllers.h"

#include <algorithm>

#include "KVPXIeSMu.h"
#include "bridgeaccess/kvsmbus.h"
#include "hardware/kvhw_smbus_extras.h"

namespace kvclient {

namespace {

// What an enumeration finds when the library cannot be reached: nothing, and why.
uint64_t* NoControllers(uint32_t* count, int32_t* status) {
    *count = 0;
    *status = KVPXI_ERROR_RESULT_ABSENT;
    return nullptr;
}

}  // namespace

SmbusControllers::SmbusControllers() : library_(kvloader::LibraryFileName("kvsmbus")) {
    const char* missing = nullptr;
    // Two failures are told apart here: a library that did not open leaves `missing` null, while
    // one that opened but lacks a function leaves that name in it. Either makes the object
    // unavailable, and error_ is worded accordingly.
    if (library_.IsOpen()) {
        // Windows imports the closed library by ordinal; elsewhere it exports names.
        missing = nKvPxieSM_4_0_1::KvResolveSmbusLibrary(
            [this](const char* name, uint16_t ordinal) {
                return kvloader::PlatformHasOrdinals() ? library_.Ordinal(ordinal)
                                                       : library_.Symbol(name);
            },
            table_);
    }
    available_ = library_.IsOpen() && missing == nullptr;
    if (!available_) {
        error_ = library_.IsOpen() ? library_.FilePath() + " lacks " + missing : library_.Error();
        // Whatever the resolver left in the table is dropped, so only listControllers can be
        // called. NoControllers returns null handles, and List stops on null before it would reach
        // the empty releaseControllerList.
        table_ = {};
        table_.listControllers = NoControllers;
        return;
    }
    // These functions are optional: a null result here does not make the library unavailable, and
    // each caller tests its pointer first.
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
    // The first call passes no buffer and only asks for the size. A size of 1 is just the
    // terminator, so the replayed reasons are then returned alone.
    if (absenceReasons_ == nullptr || absenceReasons_(nullptr, 0, &needed) < 0 || needed <= 1) {
        return reasons;
    }
    // The survey runs again for the text, which may have grown in between: read what fits.
    std::string text(needed, '\0');
    if (absenceReasons_(&text[0], needed, &needed) < 0) return reasons;
    text.resize(text.find('\0'));
    // Splits at line breaks and drops empty lines. For "a\n\nb", start 0 gives "a", start 2 finds
    // an empty line, start 3 runs to the end and gives "b", and start 5 ends the loop.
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
    uint64_t* handles = table_.listControllers(&count, &status);
    if (handles == nullptr) return result;
    for (uint32_t i = 0; status >= 0 && i < count; ++i) result.push_back(Describe(handles[i]));
    // This is reached with a negative status too: the loop is then skipped, but a non-null list
    // still goes back to the library.
    table_.releaseControllerList(count, handles);
    return result;
}

SmbusController SmbusControllers::Describe(uint64_t handle) const {
    SmbusController controller;
    const auto attribute = table_.getControllerAttribute;
    const char* name = nullptr;
    controller.nameStatus = attribute(handle, kSmbusAttributeName, &name);
    controller.hasName = controller.nameStatus >= 0 && name != nullptr;
    if (controller.hasName) controller.name = name;
    controller.enabledStatus = attribute(handle, kSmbusAttributeEnabled, &controller.enabled);
    controller.idStatus = attribute(handle, kSmbusAttributeVendorId, &controller.vendorId);
    // idStatus covers two reads, so the product ID is asked for only after the vendor ID succeeds;
    // otherwise a later success would hide the first failure.
    if (controller.idStatus >= 0) {
        controller.idStatus = attribute(handle, kSmbusAttributeProductId, &controller.productId);
    }
    controller.busStatus = attribute(handle, kSmbusAttributeBus, &controller.bus);
    uint32_t number = 0;
    if (adapterOf_ != nullptr && adapterOf_(handle, &number) >= 0) {
        controller.adapter = "i2c-" + std::to_string(number);
    }
    return controller;
}

}  // namespace kvclient
