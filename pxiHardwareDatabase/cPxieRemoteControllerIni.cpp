// Remote system-module descriptions: the style check, vendor and model, the integrated
// flag and the lists of possible and unsupported link types.
#include "pxiHardwareDatabase/cPxieRemoteControllerIni.h"

#include "pxiHardwareDatabase/DescriptionReading.h"

namespace nKvPxieSM_4_0_1 {
namespace {

// Parse checks the module style first, then keeps vendor, model, the integrated flag and the link
// type lists for the getters. After each read it notes the section and key, so a refused file can
// be traced to the first value that failed.
const char kStatusFile[] = "cPxieRemoteControllerIni";

// A file of another style is of another kind; the database reads this code that way.
constexpr int32_t kStatusNotRemote = kStatusInvalidText;

}  // namespace

void cPxieRemoteControllerIni::Parse(tStatus& status) {
    if (status.IsError()) return;
    tString style;
    GetString("ModuleParams", "ModuleStyle", style, status);
    // Recorded before NoteRefusal so that a wrong style is named too; a failed read keeps its own
    // code.
    if (!status.IsError() && !style.Equals(kModuleStyle)) KV_RECORD(status, kStatusNotRemote);
    NoteRefusal("ModuleParams", "ModuleStyle", status);
    if (status.IsError()) return;
    GetString("ModuleId", "Vendor", vendor_, status);
    NoteRefusal("ModuleId", "Vendor", status);
    GetString("ModuleId", "Model", model_, status);
    NoteRefusal("ModuleId", "Model", status);
    if (status.IsError()) return;
    ReadYesNo("ModuleParams", "Integrated", integrated_, status);
    NoteRefusal("ModuleParams", "Integrated", status);
    if (status.IsError()) return;
    GetStringList("ModuleParams", "UnsupportedLinkTypes", unsupportedLinkTypes_, status);
    // Must precede NoteRefusal: a place once named stays until the next load and would hide a
    // failure in PossibleLinkTypes.
    AcceptMissingKey(status);
    NoteRefusal("ModuleParams", "UnsupportedLinkTypes", status);
    GetStringList("ModuleParams", "PossibleLinkTypes", possibleLinkTypes_, status);
    NoteRefusal("ModuleParams", "PossibleLinkTypes", status);
}

void cPxieRemoteControllerIni::ReadYesNo(const char* section, const char* key, bool& value,
                                         tStatus& status) {
    if (status.IsError()) return;
    tString text;
    GetString(section, key, text, status);
    // The check on entry ensures that the error cleared here came from this read, not an earlier
    // one.
    if (status.code == kStatusKeyMissing) {
        status.Clear();
        value = false;
        return;
    }
    if (status.IsError()) return;
    if (text.Equals("Yes")) {
        value = true;
    } else if (text.Equals("No")) {
        value = false;
    } else {
        // Other text, such as "1", is an error and leaves `value` untouched.
        KV_RECORD(status, kStatusYesNoValue);
    }
}

// Works from what Parse kept, so a load must come first.
void cPxieRemoteControllerIni::GetVendor(tString& vendor, tStatus& status) {
    CopyKeptText(vendor_, vendor, status);
}

void cPxieRemoteControllerIni::GetModel(tString& model, tStatus& status) {
    CopyKeptText(model_, model, status);
}

}  // namespace nKvPxieSM_4_0_1
