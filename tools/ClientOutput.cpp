// Status names, the one output shape, tables and hex dumps of the command-line client.
#include "ClientOutput.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <new>

#include "KVPXIeSMu.h"
#include "pxidrivertools/StringUtil.h"

namespace kvclient {

namespace {

// The header's helpers know the simulators' codes as well as the library's.
const char* StatusName(int32_t code) { return KVPXI_StatusName(code); }

}  // namespace

// A code without a listed name gives the bare number, so DescribeStatus never builds a string from
// a null name.
std::string DescribeStatus(int32_t code) {
    const char* name = StatusName(code);
    return std::to_string(code) + (name == nullptr ? "" : std::string(" (") + name + ")");
}

std::string StatusText(int32_t code) {
    // The name lookup decides whether the code is listed; KVPXI_StatusText is asked only about
    // listed codes, and all others share the general sentence.
    return KVPXI_StatusName(code) != nullptr ? KVPXI_StatusText(code)
                                             : "a code of the SMBus or bridge access library";
}

nlohmann::json StatusJson(int32_t code) {
    const char* name = StatusName(code);
    // The null name is turned into a JSON null here because a json value cannot be built from a
    // null char pointer.
    return {{"code", code},
            {"name", name == nullptr ? nlohmann::json() : nlohmann::json(name)},
            {"text", StatusText(code)}};
}

std::string ShownText(const std::string& text) {
    namespace tools = nKvPxieSM_4_0_1::nKvPxiDriverTools_1_0;
    // The NUL test must come first: IsValidUtf8 gets a C string and would see only the part before
    // an embedded NUL. Text that passes both tests is returned unchanged, so text already made
    // showable can go through again, as table cells do in Render and then in Print.
    if (text.find('\0') == std::string::npos && tools::IsValidUtf8(text.c_str())) return text;
    // The library's escape works on C strings: each NUL ends a piece and is shown as \x00.
    std::string shown;
    size_t start = 0;
    for (;;) {
        // find gives npos after the last NUL, and min turns that into the end of the text. For
        // "a", NUL, "b" the pieces end at 1 and 3, giving a\x00b. A trailing NUL leaves start
        // equal to the size, where substr still yields an empty piece.
        const size_t end = std::min(text.find('\0', start), text.size());
        nKvPxieSM_4_0_1::tString escaped;
        nKvPxieSM_4_0_1::tStatus status;
        tools::EscapeInvalidUtf8(text.substr(start, end - start).c_str(), escaped, status);
        if (status.IsError()) throw std::bad_alloc();
        shown.append(escaped.CStr(), escaped.Length());
        if (end == text.size()) return shown;
        shown += "\\x00";
        start = end + 1;
    }
}

namespace {

// Code points that take no column (combining marks) or two (East Asian wide and full-width
// forms, emoji), as terminals show them.
int ColumnsOf(uint32_t point) {
    // Both ends of a range belong to it.
    struct Range {
        uint32_t first, last;
    };
    static const Range kZero[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},
                                  {0x0610, 0x061A}, {0x064B, 0x065F}, {0x200B, 0x200F},
                                  {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
    static const Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
                                  {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
                                  {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
                                  {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
                                  {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
    for (const Range& range : kZero) {
        if (point >= range.first && point <= range.last) return 0;
    }
    for (const Range& range : kWide) {
        if (point >= range.first && point <= range.last) return 2;
    }
    return 1;
}

}  // namespace

// Expects well-formed UTF-8, such as ShownText returns: the lead byte alone decides the length of
// a sequence.
size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two,
        // three or four bytes. E4 B8 AD starts with 4, becomes 0x138, then 0x4E2D, which counts as
        // two columns.
        uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length && i + k < text.size(); ++k) {
            point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        width += static_cast<size_t>(ColumnsOf(point));
        i += length;
    }
    return width;
}

void Outcome::Fail(int32_t code, std::string message) {
    // The status is tested before the flag is set, so later failures add their messages but leave
    // the first code in place.
    if (!failed) status = code;
    failed = true;
    messages.push_back(std::move(message));
}

namespace {

// The strings of a JSON value, keys included, as ShownText shows them: dump() refuses
// text that is not UTF-8.
nlohmann::json ShownJson(const nlohmann::json& value) {
    if (value.is_string()) return ShownText(value.get_ref<const std::string&>());
    if (value.is_array()) {
        // Starting from an explicit array keeps an empty one as []; a default json value would
        // come out as null. The object below does the same.
        nlohmann::json shown = nlohmann::json::array();
        for (const nlohmann::json& element : value) shown.push_back(ShownJson(element));
        return shown;
    }
    if (value.is_object()) {
        nlohmann::json shown = nlohmann::json::object();
        for (const auto& [key, element] : value.items()) shown[ShownText(key)] = ShownJson(element);
        return shown;
    }
    // Numbers, booleans and null hold no text and pass through as they are.
    return value;
}

// Everything the client prints passes here, so no text that is not UTF-8 reaches the
// user or breaks the JSON.
int Print(bool json, const std::string& command, int exit, const nlohmann::json& status,
          const std::vector<std::string>& messages, const nlohmann::json& result,
          const std::string& text) {
    // Messages go to standard error in both modes; with JSON they also appear inside the object.
    for (const std::string& message : messages) std::cerr << "kvpxi: " << ShownText(message) << "\n";
    if (json) {
        const nlohmann::json object = {
            {"command", command.empty() ? nlohmann::json() : nlohmann::json(command)},
            {"exit", exit},
            {"status", status},
            {"messages", messages},
            {"result", result}};
        std::cout << ShownJson(object).dump(2) << "\n";
    } else {
        // No newline is added, so the text must bring its own, as Render and HexDump do for each
        // line.
        std::cout << ShownText(text);
    }
    return exit;
}

}  // namespace

int Emit(bool json, const std::string& command, const Outcome& outcome) {
    // The exit status follows the failed flag alone: a nonzero status without a call to Fail still
    // exits with 0.
    const int exit = outcome.failed ? kExitFailure : kExitSuccess;
    return Print(json, command, exit, StatusJson(outcome.status), outcome.messages, outcome.result,
                 outcome.text);
}

int EmitUsage(bool json, const std::string& command, const std::string& message) {
    // Status and result are JSON null, and the empty text leaves standard output empty when JSON
    // is off.
    return Print(json, command, kExitUsage, nullptr, {message}, nullptr, "");
}

std::string Table::Render() const {
    // Cells are measured as they will be shown: escaped, in terminal columns.
    std::vector<std::vector<std::string>> shown;
    std::vector<size_t> widths;
    for (const auto& row : rows_) {
        shown.emplace_back();
        // Rows may differ in length; the widths grow to the longest one, so a row may hold more
        // cells than the header.
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t i = 0; i < row.size(); ++i) {
            shown.back().push_back(ShownText(row[i]));
            widths[i] = std::max(widths[i], DisplayWidth(shown.back()[i]));
        }
    }
    std::string out;
    for (const auto& row : shown) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Padding is counted in terminal columns, not bytes. A cell of 2 columns in a column 6
            // wide gets 6 - 2 + 2 = 6 spaces, two of them the gap. The last cell gets none, so
            // padding never trails a line. The subtraction cannot wrap, since the width is the
            // maximum over these same cells.
            if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}

// The digits are a minimum: 0x1A with 4 gives 0x001A, while 0x123 with 2 keeps all three digits.
// The buffer has room for up to 13 digits after the prefix.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string HexDump(const uint8_t* bytes, size_t length) {
    std::string out;
    for (size_t offset = 0; offset < length; offset += 16) {
        // A full line with a four-digit offset takes 5 + 16 * 3 = 53 characters, and even a
        // 16-digit offset fits.
        char line[96];
        int used = std::snprintf(line, sizeof line, "%04zX ", offset);
        std::string printable;
        for (size_t i = offset; i < offset + 16 && i < length; ++i) {
            used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %02X",
                                  bytes[i]);
            // Only 0x20 to 0x7E are shown as themselves, so the dump stays plain ASCII whatever
            // the bytes are.
            printable += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
        }
        out += std::string(line) + "  " + printable + "\n";
    }
    return out;
}

}  // namespace kvclient
