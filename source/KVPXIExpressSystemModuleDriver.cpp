// The vendor exports of the system-module interface.
#include "KVPXIeSMu.h"
#include "protons/status/tStatus.h"
#include "source/ExportFrame.h"

using namespace nKvPxieSM_4_0_1;

namespace {

const char kStatusFile[] = ".\\source\\KVPXIExpressSystemModuleDriver";

// These limits are inclusive and follow PCI addressing: 8 bits of bus, 5 of device and 3 of
// function.
constexpr uint32_t kLastBus = 255;
constexpr uint32_t kLastDevice = 31;
constexpr uint32_t kLastFunction = 7;

// A PCI address as bus, device and function, each within its range.
bool IsPciAddress(const uint32_t* address) {
    // The caller must pass a non-null pointer to three elements. They are unsigned, so upper
    // bounds are enough: {3, 31, 7} passes and {3, 32, 0} does not.
    return address[0] <= kLastBus && address[1] <= kLastDevice && address[2] <= kLastFunction;
}

}  // namespace

extern "C" KVPXI_API int32_t KVPXI_SystemModule_GetInformation(const char* moduleName,
                                                               const char* smbusName,
                                                               uint32_t attribute,
                                                               uint32_t* value) {
    // Made before anything else and so destroyed last, which keeps the cache from being torn down
    // until the export has returned.
    tExportCall call;
    tStatus status;
    // The SMBus name only has to be present; the module is looked up by moduleName alone. A
    // refusal here leaves *value unwritten.
    if (!KvModuleArgumentsValid(call, moduleName, smbusName, value)) {
        KV_RECORD(status, kStatusInvalidArgument);
        return status.code;
    }
    return KvRunInformationQuery(status, moduleName, value,
                                 [attribute](tPXIeSystemModule& module, tStatus& query) {
                                     return module.GetVendorAttribute(attribute, query);
                                 });
}

extern "C" KVPXI_API int32_t KVPXI_SystemModule_GetEmbeddedP2PSupport(const char* moduleName,
                                                                      const char* smbusName,
                                                                      const uint32_t* first,
                                                                      const uint32_t* second,
                                                                      uint32_t* supported) {
    tExportCall call;
    tStatus status;
    // The order matters: the null tests short-circuit before IsPciAddress dereferences either
    // address.
    if (!KvModuleArgumentsValid(call, moduleName, smbusName, supported) || first == nullptr ||
        second == nullptr || !IsPciAddress(first) || !IsPciAddress(second)) {
        KV_RECORD(status, kStatusInvalidArgument);
        return status.code;
    }
    // Keeps a defined value if the module is not found and the query never runs.
    int32_t answer = -1;
    KvRunModuleQuery(status, moduleName, [&](tPXIeSystemModule& module) {
        answer = module.GetEmbeddedP2PSupport(first[0], first[1], first[2], second[0],
                                              second[1], second[2], status);
    });
    // On an error *supported keeps what the caller had in it, unlike the information export, which
    // writes all ones.
    if (!status.IsError()) *supported = static_cast<uint32_t>(answer);
    return status.code;
}

extern "C" KVPXI_API int32_t KVPXI_SystemModule_UpdateCache() {
    tExportCall call;
    if (call.Cache() == nullptr) return KVPXI_ERROR_NO_CACHE;
    tStatus status;
    return KvRunLocked(status, [&](tPXIeSystemModuleCache& cache) {
        // KvRunLocked ignores what the work returns and hands back status.code, so the result of
        // the rebuild has to be recorded in status to reach the caller.
        KV_RECORD(status, cache.Rebuild());
    });
}

extern "C" KVPXI_API int32_t KVPXI_SystemModule_GetCount_NoCache(const char* vendor,
                                                                 const char* model,
                                                                 uint32_t* count) {
    tExportCall call;
    tStatus status;
    // The pointers are checked apart from the cache, because the branch for an absent cache still
    // writes through count.
    if (vendor == nullptr || model == nullptr || count == nullptr) {
        KV_RECORD(status, kStatusInvalidArgument);
        return status.code;
    }
    if (call.Cache() == nullptr) {
        *count = 0;
        KV_RECORD(status, kStatusResultAbsent);
        return status.code;
    }
    // CountHeld is given no status, so once the lock is taken this path records no error, and a
    // count of zero is a plain answer.
    return KvRunLocked(status, [&](tPXIeSystemModuleCache& cache) {
        *count = cache.CountHeld(vendor, model);
    });
}
