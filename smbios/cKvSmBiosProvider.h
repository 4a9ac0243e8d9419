// The SMBIOS provider: the raw structure table, read once, and the system product name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protons/status/tStatus.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {
namespace nKVSMBIOS_1_1 {

// Field identifiers: bits 0-7 offset, bits 8-15 structure type, bits 16-19 width code.
constexpr uint32_t kFieldSystemProductName = 261;

// The largest table a provider keeps.
constexpr size_t kMaxSmBiosTableSize = 65535;

class cKvSmBiosProvider {
public:
    cKvSmBiosProvider() = default;
    virtual ~cKvSmBiosProvider();
    cKvSmBiosProvider(const cKvSmBiosProvider&) = delete;
    cKvSmBiosProvider& operator=(const cKvSmBiosProvider&) = delete;

    // Fetches the table; leaves no table on failure.
    virtual void ReadTable(tStatus& status) = 0;

    // The product name of the first type 1 structure into `buffer` of `*size` bytes.
    int32_t GetSystemProductName(char* buffer, uint32_t* size);

    // The first structure of `type` in the held table; null with -240052 when none.
    const uint8_t* FindStructure(uint8_t type, tStatus& status);
    // Whether the structure's header and the field lie inside the table and its formatted area.
    void CheckField(const uint8_t* structure, uint32_t field, tStatus& status);
    // The string a string-number field of the first structure of the field's type names;
    // reads the table first when none is held.
    void GetFieldString(uint32_t field, tString& value, tStatus& status);

    bool HasTable() const { return table_ != nullptr; }
    uint32_t TableSize() const { return tableSize_; }
    // "major.minor" of the table's SMBIOS version; empty until a read stored it.
    const tString& Version() const { return version_; }

protected:
    // Takes a copy of `size` bytes as the table; above 65535 bytes nothing is stored.
    void StoreTable(const uint8_t* bytes, size_t size, tStatus& status);
    void StoreVersion(uint8_t major, uint8_t minor, tStatus& status);
    void FreeTable();

private:
    uint8_t* table_ = nullptr;
    uint32_t tableSize_ = 0;
    tString version_;
};

// The process-wide provider (WMI on Windows, the firmware's DMI files elsewhere);
// tests may put another in its place (null restores it).
cKvSmBiosProvider& KvSmBiosProvider();
void KvSetSmBiosProvider(cKvSmBiosProvider* provider);

}  // namespace nKVSMBIOS_1_1
}  // namespace nKvPxieSM_4_0_1
