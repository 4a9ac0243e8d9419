// Status names, the one output shape, tables and hex dumps of the command-line client.
#include "ClientOutput.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "KVPXIeSMu.h"

namespace kvclient {

namespace {

// The header's helpers know the simulators' codes as well as the library's.
const char* StatusName(int32_t code) { return KVPXI_StatusName(code); }

}  // namespace

std::string DescribeStatus(int32_t code) {
    const char* name = StatusName(code);
    return std::to_string(code) + (name == nullptr ? "" : std::string(" (") + name + ")");
}

std::string StatusText(int32_t code) {
    return KVPXI_StatusName(code) != nullptr ? KVPXI_StatusText(code)
                                             : "a code of the SMBus or bridge access library";
}

nlohmann::json StatusJson(int32_t code) {
    const char* name = StatusName(code);
    return {{"code", code},
            {"name", name == nullptr ? nlohmann::json() : nlohmann::json(name)},
            {"text", StatusText(code)}};
}

void Outcome::Fail(int32_t code, std::string message) {
    if (!failed) status = code;
    failed = true;
    messages.push_back(std::move(message));
}

namespace {

int Print(bool json, const std::string& command, int exit, const nlohmann::json& status,
          const std::vector<std::string>& messages, const nlohmann::json& result,
          const std::string& text) {
    for (const std::string& message : messages) std::cerr << "kvpxi: " << message << "\n";
    if (json) {
        const nlohmann::json object = {
            {"command", command.empty() ? nlohmann::json() : nlohmann::json(command)},
            {"exit", exit},
            {"status", status},
            {"messages", messages},
            {"result", result}};
        std::cout << object.dump(2) << "\n";
    } else {
        std::cout << text;
    }
    return exit;
}

}  // namespace

int Emit(bool json, const std::string& command, const Outcome& outcome) {
    const int exit = outcome.failed ? kExitFailure : kExitSuccess;
    return Print(json, command, exit, StatusJson(outcome.status), outcome.messages, outcome.result,
                 outcome.text);
}

int EmitUsage(bool json, const std::string& command, const std::string& message) {
    return Print(json, command, kExitUsage, nullptr, {message}, nullptr, "");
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
