// The process-wide provider of the platform the build targets; each platform's provider
// file makes it by static initialisation and never destroys it, so that a call still
// running while the process exits can use it. The library's teardown empties it.
#pragma once

#include <new>

#include "smbios/cKvSmBiosProvider.h"

namespace nKvPxieSM_4_0_1 {
namespace nKVSMBIOS_1_1 {

cKvSmBiosProvider& KvPlatformSmBiosProvider();
// Drops the table and all the provider holds; the provider stays usable.
void KvEmptyPlatformSmBiosProvider();

// Storage for a provider that static initialisation makes and nothing destroys.
template <typename Provider>
class tLastingProvider {
public:
    tLastingProvider() { new (storage_) Provider; }
    Provider& Get() { return *reinterpret_cast<Provider*>(storage_); }
    void Empty() {
        Get().~Provider();
        new (storage_) Provider;
    }

private:
    alignas(Provider) unsigned char storage_[sizeof(Provider)];
};

}  // namespace nKVSMBIOS_1_1
}  // namespace nKvPxieSM_4_0_1
