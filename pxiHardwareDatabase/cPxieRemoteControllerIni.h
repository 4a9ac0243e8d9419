// Description of a remote PXI Express system module, the chassis end of the link to an
// external host: a system-module description whose ModuleStyle is "Remote".
#pragma once

#include "pxiHardwareDatabase/iPxiDeviceIni.h"

namespace nKvPxieSM_4_0_1 {

class cPxieRemoteControllerIni : public iPxiDeviceIni {
public:
    // The ModuleStyle of the files this class accepts.
    static constexpr char kModuleStyle[] = "Remote";

    cPxieRemoteControllerIni() = default;
    ~cPxieRemoteControllerIni() override = default;

    void GetVendor(tString& vendor, tStatus& status) override;
    void GetModel(tString& model, tStatus& status) override;
    void Parse(tStatus& status) override;

    // What Parse kept, for inspection; nothing in the library needs them.
    bool IsIntegrated() const { return integrated_; }
    const tVector<tString>& PossibleLinkTypes() const { return possibleLinkTypes_; }
    const tVector<tString>& UnsupportedLinkTypes() const { return unsupportedLinkTypes_; }

private:
    // Exactly "Yes" or "No"; absent gives false.
    void ReadYesNo(const char* section, const char* key, bool& value, tStatus& status);

    tString vendor_;
    tString model_;
    bool integrated_ = false;
    tVector<tString> possibleLinkTypes_;
    tVector<tString> unsupportedLinkTypes_;
};

}  // namespace nKvPxieSM_4_0_1
