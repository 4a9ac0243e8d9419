// Crafted SMBIOS tables for the tests, and a provider that serves a given table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "smbios/cKvSmBiosProvider.h"

namespace smbiostest {

using Bytes = std::vector<uint8_t>;

// One structure: type, formatted length, handle 0, then `formatted` (the bytes after the
// four-byte header, zero-filled or cut to the length), then the string set.
inline Bytes Structure(uint8_t type, uint8_t length, const Bytes& formatted,
                       const std::vector<std::string>& strings) {
    Bytes bytes = {type, length, 0x00, 0x00};
    for (size_t i = 4; i < length; ++i) bytes.push_back(i - 4 < formatted.size() ? formatted[i - 4] : 0);
    for (const std::string& text : strings) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    if (strings.empty()) bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// System Information (type 1): manufacturer is string 1, the product name string
// `product`; the formatted area is `length` bytes long.
inline Bytes SystemInformation(uint8_t product, const std::vector<std::string>& strings,
                               uint8_t length = 8) {
    return Structure(1, length, {1, product}, strings);
}

inline Bytes BiosInformation() { return Structure(0, 0x12, {1, 2, 0, 0xF0}, {"Firmware Co.", "1.07"}); }
inline Bytes EndOfTable() { return Structure(127, 4, {}, {}); }

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

inline std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Serves `table` from ReadTable, or fails with `failure` when it is set; counts the reads.
class ServedTableProvider : public nKvPxieSM_4_0_1::nKVSMBIOS_1_1::cKvSmBiosProvider {
public:
    explicit ServedTableProvider(Bytes served = {}) : table(std::move(served)) {}

    void ReadTable(nKvPxieSM_4_0_1::tStatus& status) override {
        ++reads;
        if (status.IsError()) return;
        FreeTable();
        if (failure != 0) {
            status.Record(failure, "test", "ServedTableProvider", 1);
            return;
        }
        StoreTable(table.data(), table.size(), status);
    }

    Bytes table;
    int32_t failure = 0;
    int reads = 0;
};

}  // namespace smbiostest
