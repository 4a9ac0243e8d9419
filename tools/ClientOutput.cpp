// Status names, tables and hex dumps of the command-line client.
#include "ClientOutput.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "KVPXIeSMu.h"
#include "simulators/kvsim_control.h"

namespace kvclient {

namespace {

struct NamedCode {
    int32_t code;
    const char* name;
};

#define KV_NAMED_CODE(name, value, ...) {value, #name},
const NamedCode kNamedCodes[] = {KVPXI_STATUS_CODES(KV_NAMED_CODE) KVSIM_STATUS_CODES(KV_NAMED_CODE)};
#undef KV_NAMED_CODE

}  // namespace

std::string StatusName(int32_t code) {
    for (const NamedCode& named : kNamedCodes) {
        if (named.code == code) return named.name;
    }
    return "";
}

std::string DescribeStatus(int32_t code) {
    const std::string name = StatusName(code);
    return std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
}

nlohmann::json StatusJson(int32_t code) {
    const std::string name = StatusName(code);
    return {{"code", code}, {"name", name.empty() ? nlohmann::json() : nlohmann::json(name)}};
}

int PrintResult(bool json, const nlohmann::json& result, const std::string& text, bool failed) {
    if (json) {
        std::cout << result.dump(2) << "\n";
    } else {
        std::cout << text;
    }
    return failed ? 1 : 0;
}

std::string Table::Render() const {
    std::vector<size_t> widths;
    for (const auto& row : rows_) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::string out;
    for (const auto& row : rows_) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string HexDump(const uint8_t* bytes, size_t length) {
    std::string out;
    for (size_t offset = 0; offset < length; offset += 16) {
        char line[96];
        int used = std::snprintf(line, sizeof line, "%04zX ", offset);
        std::string printable;
        for (size_t i = offset; i < offset + 16 && i < length; ++i) {
            used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %02X",
                                  bytes[i]);
            printable += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
        }
        out += std::string(line) + "  " + printable + "\n";
    }
    return out;
}

}  // namespace kvclient
