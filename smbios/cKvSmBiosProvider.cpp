// Walks the raw SMBIOS structure table a platform provider read, and answers the system
// product name from it. Every position is checked against the table before it is read.
#include "smbios/cKvSmBiosProvider.h"

#include <cstdio>
#include <cstring>

#include "smbios/KvPlatformSmBiosProvider.h"

namespace nKvPxieSM_4_0_1 {
namespace nKVSMBIOS_1_1 {
namespace {

const char kStatusFile[] = "cKvSmBiosProvider";

constexpr size_t kMaxStringLength = 128;

cKvSmBiosProvider* gReplacement = nullptr;

uint8_t FieldOffset(uint32_t field) { return static_cast<uint8_t>(field & 0xFF); }
uint8_t FieldStructureType(uint32_t field) { return static_cast<uint8_t>((field >> 8) & 0xFF); }

// Bytes of the field for its width code; 0 for a code with no width.
size_t FieldWidth(uint32_t field) {
    switch ((field >> 16) & 0xF) {
        case 0:
        case 1: return 1;
        case 2: return 2;
        case 3: return 4;
        case 4: return 8;
        default: return 0;
    }
}

// One past the first pair of NULs at or after `from`, or `size` when none lies in the table.
size_t EndOfStringSet(const uint8_t* table, size_t size, size_t from) {
    for (size_t i = from; i + 1 < size; ++i) {
        if (table[i] == 0 && table[i + 1] == 0) return i + 2;
    }
    return size;
}

}  // namespace

cKvSmBiosProvider::~cKvSmBiosProvider() { FreeTable(); }

int32_t cKvSmBiosProvider::GetSystemProductName(char* buffer, uint32_t* size) {
    if (size == nullptr) return kStatusInvalidArgument;
    tStatus status;
    tString name;
    GetFieldString(kFieldSystemProductName, name, status);
    if (status.IsError()) return status.code;
    const uint32_t needed = static_cast<uint32_t>(name.Length()) + 1;
    if (*size < needed) {
        *size = needed;
        return kStatusSmbiosBufferTooSmall;
    }
    if (buffer == nullptr) return kStatusInvalidArgument;
    std::memcpy(buffer, name.CStr(), needed);
    return status.code;
}

const uint8_t* cKvSmBiosProvider::FindStructure(uint8_t type, tStatus& status) {
    if (status.IsError()) return nullptr;
    // Positions only move forward, so the walk cannot go before the table's start. It
    // does not stop at an end-of-table structure: the data may go on after one.
    size_t position = 0;
    while (tableSize_ - position >= 2) {
        if (table_[position] == type) return table_ + position;
        position = EndOfStringSet(table_, tableSize_, position + table_[position + 1]);
    }
    KV_RECORD(status, kStatusSmbiosNotPresent);
    return nullptr;
}

void cKvSmBiosProvider::CheckField(const uint8_t* structure, uint32_t field, tStatus& status) {
    if (status.IsError()) return;
    // Compared as addresses, so that a pointer from anywhere is judged without arithmetic on it.
    const uintptr_t start = reinterpret_cast<uintptr_t>(table_);
    const uintptr_t address = reinterpret_cast<uintptr_t>(structure);
    if (table_ == nullptr || address < start || address - start + 1 >= tableSize_) {
        KV_RECORD(status, kStatusSmbiosMalformed);
        return;
    }
    const uint8_t length = structure[1];
    if (address - start + length >= tableSize_) {
        KV_RECORD(status, kStatusSmbiosMalformed);
        return;
    }
    const size_t width = FieldWidth(field);
    if (width == 0) {
        KV_RECORD(status, kStatusSmbiosMalformed);
        return;
    }
    // Past the formatted area: the field is newer than the structure's SMBIOS version.
    if (FieldOffset(field) + width > length) KV_RECORD(status, kStatusSmbiosNotPresent);
}

void cKvSmBiosProvider::GetFieldString(uint32_t field, tString& value, tStatus& status) {
    if (status.IsError()) return;
    if (!HasTable()) ReadTable(status);
    if (status.IsError()) return;
    const uint8_t* structure = FindStructure(FieldStructureType(field), status);
    CheckField(structure, field, status);
    if (status.IsError()) return;

    const uint8_t number = structure[FieldOffset(field)];
    if (number == 0) {
        value.Clear();
        KV_RECORD(status, kStatusSmbiosStringUnset);
        return;
    }
    // Strings are numbered from 1; a NUL where a string should start ends the set early.
    size_t position = static_cast<size_t>(structure - table_) + structure[1];
    for (uint8_t current = 1;; ++current) {
        if (position >= tableSize_ || table_[position] == 0) {
            KV_RECORD(status, kStatusSmbiosMalformed);
            return;
        }
        if (current == number) break;
        const void* end = std::memchr(table_ + position, 0, tableSize_ - position);
        position = end == nullptr ? tableSize_ : static_cast<const uint8_t*>(end) - table_ + 1;
    }
    const size_t searched =
        tableSize_ - position < kMaxStringLength + 1 ? tableSize_ - position : kMaxStringLength + 1;
    const void* end = std::memchr(table_ + position, 0, searched);
    if (end == nullptr) {
        KV_RECORD(status, kStatusSmbiosMalformed);
        return;
    }
    value.Assign(reinterpret_cast<const char*>(table_ + position),
                 static_cast<const uint8_t*>(end) - (table_ + position));
    KvCheckAllocation(value, status);
}

void cKvSmBiosProvider::StoreTable(const uint8_t* bytes, size_t size, tStatus& status) {
    if (status.IsError()) return;
    FreeTable();
    if (size > kMaxSmBiosTableSize) {
        KV_RECORD(status, kStatusSmbiosMalformed);
        return;
    }
    uint8_t* copy = static_cast<uint8_t*>(KvAllocate(size, status));
    if (copy == nullptr) return;
    if (size != 0) std::memcpy(copy, bytes, size);
    table_ = copy;
    tableSize_ = static_cast<uint32_t>(size);
}

void cKvSmBiosProvider::StoreVersion(uint8_t major, uint8_t minor, tStatus& status) {
    if (status.IsError()) return;
    char text[256];
    std::snprintf(text, sizeof text, "%u.%u", static_cast<unsigned>(major),
                  static_cast<unsigned>(minor));
    // The version text lives as long as the provider: a failure of an earlier read must
    // not stay in its flag.
    version_.ResetAllocationFlag();
    version_.Assign(text);
    KvCheckAllocation(version_, status);
}

void cKvSmBiosProvider::FreeTable() {
    KvFreeRaw(table_);
    table_ = nullptr;
    tableSize_ = 0;
}

cKvSmBiosProvider& KvSmBiosProvider() {
    return gReplacement != nullptr ? *gReplacement : KvPlatformSmBiosProvider();
}

void KvSetSmBiosProvider(cKvSmBiosProvider* provider) { gReplacement = provider; }

}  // namespace nKVSMBIOS_1_1
}  // namespace nKvPxieSM_4_0_1
