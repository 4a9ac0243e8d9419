// What the library would hold for the described pairs, kept as module names only: the
// client's own run of discovery, which explains what the exports answer.
#pragma once

#include "bridgeaccess/tSmbusLibrary.h"
#include "source/SystemModuleDiscovery.h"

namespace kvclient {

class PredictedModules : public nKvPxieSM_4_0_1::iModuleKeeper {
public:
    explicit PredictedModules(const nKvPxieSM_4_0_1::tSmbusLibrary& smbus) : smbus_(smbus) {}
    const nKvPxieSM_4_0_1::tString* Build(const char* vendor, const char* model,
                                          uint64_t controller,
                                          nKvPxieSM_4_0_1::iPxiDeviceIni* description,
                                          nKvPxieSM_4_0_1::tStatus& status) override;
    bool Held(const char* moduleName) const override;
    bool Keep(nKvPxieSM_4_0_1::tStatus& status) override;
    void Discard() override { built_.Clear(); }

private:
    const nKvPxieSM_4_0_1::tSmbusLibrary& smbus_;
    nKvPxieSM_4_0_1::tString built_;
    nKvPxieSM_4_0_1::tVector<nKvPxieSM_4_0_1::tString> held_;
};

}  // namespace kvclient
