// Embedded system-module descriptions: the style check, vendor and model, the
// non-backplane interfaces, and the system-monitoring keys read on demand.
#include "pxiHardwareDatabase/cPxieEmbeddedControllerIni.h"

#include "pxiHardwareDatabase/DescriptionReading.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = "cPxieEmbeddedControllerIni";

// A file of another style is of another kind; the database reads this code that way.
constexpr int32_t kStatusNotEmbedded = kStatusValueInvalid;

}  // namespace

void cPxieEmbeddedControllerIni::Parse(tStatus& status) {
    if (status.IsError()) return;
    tString style;
    GetString("ModuleParams", "ModuleStyle", style, status);
    if (!status.IsError() && !style.Equals(kModuleStyle)) KV_RECORD(status, kStatusNotEmbedded);
    NoteRefusal("ModuleParams", "ModuleStyle", status);
    if (status.IsError()) return;
    GetString("ModuleId", "Vendor", vendor_, status);
    NoteRefusal("ModuleId", "Vendor", status);
    GetString("ModuleId", "Model", model_, status);
    NoteRefusal("ModuleId", "Model", status);
    if (status.IsError()) return;
    GetStringList("ModuleParams", "SupportedNonBackplaneInterfaces",
                  supportedNonBackplaneInterfaces_, status);
    AcceptMissingKey(status);
    NoteRefusal("ModuleParams", "SupportedNonBackplaneInterfaces", status);
}

void cPxieEmbeddedControllerIni::GetVendor(tString& vendor, tStatus& status) {
    CopyKeptText(vendor_, vendor, status);
}

void cPxieEmbeddedControllerIni::GetModel(tString& model, tStatus& status) {
    CopyKeptText(model_, model, status);
}

bool cPxieEmbeddedControllerIni::SupportsSysMon() {
    // Never reports: an absent key and a value that is no number both mean no.
    tStatus local;
    uint32_t value = 0;
    GetUInt("ModuleId", "SupportsSysMon", value, local);
    return local.code != kStatusKeyMissing && value != 0;
}

void cPxieEmbeddedControllerIni::GetSupportedNonBackplaneInterfaces(tVector<tString>& interfaces,
                                                                    tStatus& status) {
    CopyKeptList(supportedNonBackplaneInterfaces_, interfaces, status);
}

void cPxieEmbeddedControllerIni::SupportsTempCRC(bool& supported, tStatus& status) {
    if (status.IsError()) return;
    uint32_t value = 0;
    GetUInt("SysMon", "SupportsTempCRC", value, status);
    supported = !status.IsError() && value != 0;
}

void cPxieEmbeddedControllerIni::GetCpuName(tString& cpuName, tStatus& status) {
    if (status.IsError()) return;
    GetString("SysMon", "CpuName", cpuName, status);
}

}  // namespace nKvPxieSM_4_0_1
