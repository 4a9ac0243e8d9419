// Discovery of one vendor and model pair, with the verdict on every step: the steps and
// the closed-library calls are the ones the module cache has always made, in its order.
#include "source/SystemModuleDiscovery.h"

#include <utility>

#include "pxiHardwareDatabase/DescriptionValues.h"
#include "pxiHardwareDatabase/cPxieEmbeddedControllerIni.h"
#include "smbios/cKvSmBiosProvider.h"
#include "source/ModuleName.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = ".\\source\\SystemModuleDiscovery";

constexpr uint32_t kProductNameBufferSize = 1024;

// "ModuleId" "SMBUSVIDPID": vendor ID in the high 16 bits, product ID in the low 16.
void ReadVidPid(iPxiDeviceIni& description, tPairVerdict& verdict, tStatus& status) {
    if (status.IsError()) return;
    description.GetString("ModuleId", "SMBUSVIDPID", verdict.vidPidText, status);
    if (status.IsError()) return;
    if (!KvParseHexNumber(verdict.vidPidText.CStr(), verdict.vidPid)) {
        KV_REPLACE(status, kStatusDescriptionValue);
    }
}

// Whether the description is meant for this computer: an embedded description that
// names an SMBIOS product applies only where the computer's product name is the same.
bool DescriptionApplies(iPxiDeviceIni& description, tPairVerdict& verdict, tStatus& status) {
    if (status.IsError()) return false;
    description.GetString("ModuleParams", "ModuleStyle", verdict.style, status);
    if (status.IsError()) {
        // Running out of memory says nothing about the description: it stays -52000.
        if (status.code != kStatusOutOfMemory) KV_REPLACE(status, kStatusKeyMissing);
        verdict.outcome = tPairOutcome::kStyleMissing;
        return false;
    }
    if (!verdict.style.Equals(cPxieEmbeddedControllerIni::kModuleStyle)) return true;

    description.GetString("ModuleId", "SMBIOSProduct", verdict.describedProduct, status);
    if (status.code == kStatusOutOfMemory) return false;
    if (status.IsError()) {
        status.Clear();  // no product named: the description fits every computer
        verdict.describedProduct.Clear();
        return true;
    }
    char productName[kProductNameBufferSize] = {};
    uint32_t size = kProductNameBufferSize;
    KV_RECORD(status, nKVSMBIOS_1_1::KvSmBiosProvider().GetSystemProductName(productName, &size));
    if (status.IsError()) {
        verdict.outcome = tPairOutcome::kProductUnreadable;
        return false;
    }
    productName[kProductNameBufferSize - 1] = '\0';  // the comparison must stop in the buffer
    verdict.computerProduct.Assign(productName);
    if (verdict.describedProduct.Equals(productName)) return true;
    verdict.outcome = tPairOutcome::kProductDiffers;
    return false;
}

// Whether the controller is enabled and carries the description's vendor and product
// IDs; the verdict says which read or comparison failed.
bool ControllerMatches(const tSmbusLibrary& smbus, uint64_t controller, uint32_t vidPid,
                       tControllerVerdict& verdict, tStatus& status) {
    uint32_t enabled = 0;
    const int32_t read = smbus.getControllerAttribute(controller, kSmbusAttributeEnabled, &enabled);
    KV_RECORD(status, read);
    if (status.IsError()) {
        verdict.outcome = tControllerOutcome::kLibraryFailed;
        verdict.code = read;
        return false;
    }
    if (enabled == 0) {
        verdict.outcome = tControllerOutcome::kDisabled;
        return false;
    }
    for (auto [attribute, id] : {std::pair{kSmbusAttributeVendorId, &verdict.vendorId},
                                 std::pair{kSmbusAttributeProductId, &verdict.productId}}) {
        const int32_t result = smbus.getControllerAttribute(controller, attribute, id);
        if (result < 0) {
            KV_RECORD(status, result);
            verdict.outcome = tControllerOutcome::kLibraryFailed;
            verdict.code = result;
            return false;
        }
    }
    if (verdict.vendorId == (vidPid >> 16) && verdict.productId == (vidPid & 0xFFFF)) return true;
    verdict.outcome = tControllerOutcome::kOtherIds;
    return false;
}

// Builds and keeps the module of one controller when its IDs match. A controller that
// cannot be used is skipped; nothing of its failure reaches the caller, so one bad
// controller does not hide the others.
void JudgeController(const tSmbusLibrary& smbus, uint64_t controller, const char* vendor,
                     const char* model, iPxiDeviceIni* description, uint32_t vidPid,
                     iModuleKeeper& keeper, tControllerVerdict& verdict) {
    tStatus controllerStatus;
    if (!ControllerMatches(smbus, controller, vidPid, verdict, controllerStatus)) return;
    const tString* name = keeper.Build(vendor, model, controller, description, controllerStatus);
    if (name == nullptr || controllerStatus.IsError()) {
        verdict.outcome = tControllerOutcome::kLibraryFailed;
        verdict.code = controllerStatus.code;
        return;
    }
    // Callers receive names into buffers without a size: a name that would not fit is
    // refused like a name already held.
    verdict.moduleName.Assign(*name);
    if (!KvNameFits(name->Length())) {
        verdict.outcome = tControllerOutcome::kNameTooLong;
    } else if (keeper.Held(name->CStr())) {
        verdict.outcome = tControllerOutcome::kNameHeld;
    } else if (!keeper.Keep(controllerStatus)) {
        verdict.outcome = tControllerOutcome::kLibraryFailed;
        verdict.code = kStatusOutOfMemory;
        return;
    } else {
        verdict.outcome = tControllerOutcome::kTaken;
        return;
    }
    keeper.Discard();
}

}  // namespace

void tControllerList::Enumerate() {
    Release();
    count_ = 0;
    status_ = 0;
    handles_ = smbus_.listControllers(&count_, &status_);
    enumerated_ = true;
}

void tControllerList::Release() {
    if (handles_ != nullptr) smbus_.releaseControllerList(count_, handles_);
    handles_ = nullptr;
    count_ = 0;
    status_ = 0;
    enumerated_ = false;
}

void KvDiscoverPair(cPxiVoDeviceDbManager& database, tControllerList& controllers,
                    const char* vendor, const char* model, iModuleKeeper& keeper,
                    tPairVerdict& verdict, tStatus& status) {
    database.FindDescription(kSystemModuleKinds, vendor, model, &verdict.description, status);
    verdict.outcome = tPairOutcome::kNoDescription;
    if (status.IsError() || verdict.description == nullptr) {
        verdict.status = status.code;
        return;
    }
    verdict.outcome = tPairOutcome::kControllersJudged;
    if (DescriptionApplies(*verdict.description, verdict, status)) {
        ReadVidPid(*verdict.description, verdict, status);
        if (status.IsError()) verdict.outcome = tPairOutcome::kVidPidMalformed;
    }
    if (status.IsError() || verdict.outcome != tPairOutcome::kControllersJudged) {
        verdict.status = status.code;
        return;
    }

    controllers.EnsureEnumerated();
    const int32_t enumeration = controllers.Status();
    if (enumeration < 0 || controllers.Count() == 0) {
        // No controller is no error; a warning of the enumeration is never reported.
        verdict.outcome = tPairOutcome::kNoControllers;
        if (enumeration < 0 && enumeration != kStatusNoControllers) {
            KV_RECORD(status, enumeration);
            verdict.outcome = tPairOutcome::kEnumerationFailed;
        }
        verdict.status = status.code;
        return;
    }
    for (uint32_t i = 0; i < controllers.Count(); ++i) {
        tControllerVerdict controller;
        controller.index = i;
        JudgeController(controllers.Smbus(), controllers.Handle(i), vendor, model,
                        verdict.description, verdict.vidPid, keeper, controller);
        if (controller.outcome == tControllerOutcome::kTaken) ++verdict.taken;
        verdict.controllers.PushBack(std::move(controller));
    }
    verdict.status = status.code;
}

}  // namespace nKvPxieSM_4_0_1
