// Description of an embedded PXI Express system module: a system-module description
// whose ModuleStyle is "Embedded".
#pragma once

#include "pxiHardwareDatabase/iPxiEmbeddedControllerIni.h"

namespace nKvPxieSM_4_0_1 {

class cPxieEmbeddedControllerIni : public iPxiEmbeddedControllerIni {
public:
    // The ModuleStyle of the files this class accepts.
    static constexpr char kModuleStyle[] = "Embedded";

    cPxieEmbeddedControllerIni() = default;
    ~cPxieEmbeddedControllerIni() override = default;

    void GetVendor(tString& vendor, tStatus& status) override;
    void GetModel(tString& model, tStatus& status) override;
    // SupportsSysMon in ModuleId: false when absent, 0 or not a number.
    bool SupportsSysMon() override;
    void Parse(tStatus& status) override;

    void GetSupportedNonBackplaneInterfaces(tVector<tString>& interfaces,
                                            tStatus& status) override;
    // SupportsTempCRC and CpuName in SysMon; an absent key records -313322.
    void SupportsTempCRC(bool& supported, tStatus& status) override;
    void GetCpuName(tString& cpuName, tStatus& status) override;

private:
    tString vendor_;
    tString model_;
    tVector<tString> supportedNonBackplaneInterfaces_;
};

}  // namespace nKvPxieSM_4_0_1
