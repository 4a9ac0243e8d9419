// Output of the command-line client: status names, tables for people, and one JSON
// object of the same shape for every subcommand:
//   {"command": "list", "exit": 0, "status": {"code", "name", "text"} or null,
//    "messages": ["..."], "result": ... or null}
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kvclient {

// "-52005 (KVPXI_ERROR_INVALID_ARGUMENT)", the name left out for a code not listed.
std::string DescribeStatus(int32_t code);
// The short sentence on a code of the library or of the simulators.
std::string StatusText(int32_t code);
// {"code": -52005, "name": "KVPXI_ERROR_INVALID_ARGUMENT", "text": "..."}; name null if unknown.
nlohmann::json StatusJson(int32_t code);

// `text` as it is printed: every byte that is no part of well-formed UTF-8 (and NUL) shown
// as \xNN, so that output is always UTF-8 and JSON can always be written.
std::string ShownText(const std::string& text);
// Terminal columns of UTF-8 text: wide characters take two, combining marks none.
size_t DisplayWidth(const std::string& text);

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// What one subcommand has to say.
struct Outcome {
    int32_t status = 0;                 // the status the subcommand reports
    bool failed = false;                // exit 1
    nlohmann::json result;              // null when there is nothing to show
    std::string text;                   // standard output for people
    std::vector<std::string> messages;  // standard error, one line each

    // Records a failure with its message; the first failure's code is the status.
    void Fail(int32_t code, std::string message);
};

// Prints the outcome (JSON or text on standard output, messages on standard error) and
// returns the exit status.
int Emit(bool json, const std::string& command, const Outcome& outcome);
// A usage error: the message on standard error, a JSON error object with --json; exit 2.
int EmitUsage(bool json, const std::string& command, const std::string& message);

// A table with a header row, columns padded to their widest cell as a terminal shows it.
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
