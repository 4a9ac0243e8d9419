// Serves the input as the SMBIOS table and asks for the product name with buffers of
// several exact sizes; a read outside the table, a write past a buffer or a broken
// buffer rule ends the run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "smbios/cKvSmBiosProvider.h"

using namespace nKvPxieSM_4_0_1;
using namespace nKvPxieSM_4_0_1::nKVSMBIOS_1_1;

namespace {

class InputTableProvider : public cKvSmBiosProvider {
public:
    InputTableProvider(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    void ReadTable(tStatus& status) override {
        if (status.IsError()) return;
        FreeTable();
        StoreTable(data_, size_, status);
    }

private:
    const uint8_t* data_;
    size_t size_;
};

void Require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputTableProvider provider(data, size);
    uint32_t needed = 0;
    const int32_t first = provider.GetSystemProductName(nullptr, &needed);
    if (first != KVPXI_ERROR_SMBIOS_BUFFER_TOO_SMALL) {
        // No name to size: the walk's verdict, the same on every ask.
        Require(first == KVPXI_ERROR_SMBIOS_NOT_PRESENT || first == KVPXI_ERROR_SMBIOS_MALFORMED);
        Require(needed == 0);
        uint32_t again = 64;
        char buffer[64];
        Require(provider.GetSystemProductName(buffer, &again) == first && again == 64);
        return 0;
    }
    Require(needed >= 1 && needed <= 129);

    const uint32_t capacities[] = {1, needed - 1, needed, needed + 1, 129, 1024};
    for (uint32_t capacity : capacities) {
        if (capacity == 0) continue;
        std::vector<char> buffer(capacity, 'Z');  // exact size: an overrun is caught
        uint32_t asked = capacity;
        const int32_t code = provider.GetSystemProductName(buffer.data(), &asked);
        if (capacity < needed) {
            Require(code == KVPXI_ERROR_SMBIOS_BUFFER_TOO_SMALL && asked == needed);
            Require(buffer[0] == 'Z');
        } else {
            Require(code == 0 || code == KVPXI_WARNING_SMBIOS_STRING_UNSET);
            Require(asked == capacity);
            Require(std::strlen(buffer.data()) + 1 == needed);
            Require((code == KVPXI_WARNING_SMBIOS_STRING_UNSET) == (needed == 1));
        }
    }
    return 0;
}
