// Output of the command-line client: status names, tables for people, JSON for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kvclient {

// The symbolic name of a code of the library or of the simulators, or "" if unknown.
std::string StatusName(int32_t code);
// "-52005 (KVPXI_ERROR_INVALID_ARGUMENT)".
std::string DescribeStatus(int32_t code);
// {"code": -52005, "name": "KVPXI_ERROR_INVALID_ARGUMENT"}.
nlohmann::json StatusJson(int32_t code);

// Prints a subcommand's result: JSON for scripts, the text for people. Returns the exit
// status, 1 when `failed`.
int PrintResult(bool json, const nlohmann::json& result, const std::string& text, bool failed);

// A table with a header row, columns padded to their widest cell.
class Table {
public:
    explicit Table(std::vector<std::string> header) : rows_{std::move(header)} {}
    void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    std::string Render() const;

private:
    std::vector<std::vector<std::string>> rows_;
};

std::string Hex(uint32_t value, int digits);
// 16 bytes a line: offset, hex bytes, printable characters.
std::string HexDump(const uint8_t* bytes, size_t length);

}  // namespace kvclient
