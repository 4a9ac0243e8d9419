// Reads the hardware bridge library's extras, resolved by name in the loaded library.
#include "HardwareNotes.h"

#include <algorithm>

#include "KVPXIeSMu.h"
#include "loader/KvpxiLibrary.h"

namespace kvclient {
namespace {

using TextFn = int32_t (*)(char*, uint32_t, uint32_t*);
using FailureFn = int32_t (*)(char*, uint32_t, uint32_t*, uint32_t*);

// A text of the extras: asked for its size, then read (what fits, should it grow).
template <typename Read>
std::string ReadText(Read&& read) {
    // `needed` counts the NUL, so 1 or less means an empty text. "abc" needs 4 bytes, and the
    // result is cut back to 3 at the NUL.
    uint32_t needed = 0;
    if (read(nullptr, 0, &needed) < 0 || needed <= 1) return "";
    std::string text(needed, '\0');
    if (read(&text[0], needed, &needed) < 0) return "";
    text.resize(text.find('\0'));
    return text;
}

}  // namespace

// The codes run downwards: KVPXI_HW_ERROR_PCI_UNAVAILABLE is the highest of the range and
// KVPXI_HW_ERROR_PCI_DOMAIN the lowest, both included.
bool IsPciCode(int32_t code) {
    return code <= KVPXI_HW_ERROR_PCI_UNAVAILABLE && code >= KVPXI_HW_ERROR_PCI_DOMAIN;
}

std::string LinkFailureNote() {
    const kvloader::DynamicLibrary bridge(kvloader::LibraryFileName("kvpxibaf"));
    if (!bridge.IsOpen()) return "";
    const auto failure = reinterpret_cast<FailureFn>(bridge.Symbol("kvhw_pxibaf_LastFailure"));
    if (failure == nullptr) return "";
    // Filled by the bridge library through the lambda during ReadText, so it may be read only
    // afterwards.
    uint32_t link = 0;
    const std::string text = ReadText([&](char* buffer, uint32_t size, uint32_t* needed) {
        return failure(buffer, size, needed, &link);
    });
    if (text.empty()) return "";
    return "link " + std::to_string(link) + ": " + text;
}

std::vector<std::string> SkippedPciFunctions() {
    const kvloader::DynamicLibrary bridge(kvloader::LibraryFileName("kvpxibaf"));
    std::vector<std::string> lines;
    if (!bridge.IsOpen()) return lines;
    const auto skipped = reinterpret_cast<TextFn>(bridge.Symbol("kvhw_pxibaf_SkippedFunctions"));
    if (skipped == nullptr) return lines;
    const std::string text = ReadText(skipped);
    for (size_t start = 0; start < text.size();) {
        // A last line without a newline ends at the text's end, and empty lines are dropped:
        // "a\n\nb" gives "a" and "b".
        const size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace kvclient
