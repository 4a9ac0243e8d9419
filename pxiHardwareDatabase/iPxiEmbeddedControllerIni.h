// Abstract embedded system-module description: what an embedded controller's
// description offers beyond every description.
#pragma once

#include "pxiHardwareDatabase/iPxiDeviceIni.h"

namespace nKvPxieSM_4_0_1 {

class iPxiEmbeddedControllerIni : public iPxiDeviceIni {
public:
    ~iPxiEmbeddedControllerIni() override = default;

    // Replaces `interfaces` with the interface names that are not on the backplane.
    virtual void GetSupportedNonBackplaneInterfaces(tVector<tString>& interfaces,
                                                    tStatus& status) = 0;
    virtual void SupportsTempCRC(bool& supported, tStatus& status) = 0;
    virtual void GetCpuName(tString& cpuName, tStatus& status) = 0;
};

}  // namespace nKvPxieSM_4_0_1
