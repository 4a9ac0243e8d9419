// UTF-16 INI text decoded to UTF-8, the same on both platforms.
#include "pxidrivertools/inifile/IniTextEncoding.h"

#include <cstdint>

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {
namespace {

// Turns UTF-16 text, recognised by its byte-order mark, into UTF-8. A caller asks IsUtf16Text
// first, since Utf16TextToUtf8 relies on the mark being there and takes the byte order from it.
// The decoder walks the 16-bit units, joins surrogate pairs into one code point and hands each
// result to AppendUtf8.
const char kStatusFile[] = "IniTextEncoding";

constexpr uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The lead byte carries the length and the top bits, each later byte six more: U+20AC becomes E2
// 82 AC. Callers replace lone surrogates beforehand.
void AppendUtf8(uint32_t point, tString& text) {
    char bytes[4];
    size_t count = 1;
    if (point < 0x80) {
        bytes[0] = static_cast<char>(point);
    } else if (point < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (point >> 6));
        bytes[1] = static_cast<char>(0x80 | (point & 0x3F));
        count = 2;
    } else if (point < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (point >> 12));
        bytes[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (point & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (point >> 18));
        bytes[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (point & 0x3F));
        count = 4;
    }
    text.Append(bytes, count);
}

}  // namespace

bool IsUtf16Text(const char* bytes, size_t length) {
    if (bytes == nullptr || length < 2) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    if (b[0] == 0xFE && b[1] == 0xFF) return true;
    if (b[0] != 0xFF || b[1] != 0xFE) return false;
    // With fewer than four bytes the UTF-32 mark cannot be present, so a bare FF FE counts as
    // empty UTF-16 text.
    return length < 4 || b[2] != 0 || b[3] != 0;
}

void Utf16TextToUtf8(const char* bytes, size_t length, tString& text, tStatus& status) {
    if (status.IsError()) return;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    const bool bigEndian = b[0] == 0xFE;
    // Needs length of at least 2, or the subtraction wraps. An odd last byte is left out here and
    // handled after the loop.
    const size_t units = (length - 2) / 2;
    auto unitAt = [&](size_t i) -> uint32_t {
        const unsigned char first = b[2 + 2 * i];
        const unsigned char second = b[3 + 2 * i];
        return bigEndian ? (uint32_t{first} << 8) | second : (uint32_t{second} << 8) | first;
    };
    text.Clear();
    for (size_t i = 0; i < units; ++i) {
        const uint32_t unit = unitAt(i);
        if (IsHighSurrogate(unit) && i + 1 < units && IsLowSurrogate(unitAt(i + 1))) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step of i skips the
            // low half.
            AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00), text);
            ++i;
        } else {
            AppendUtf8(IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacement : unit, text);
        }
    }
    if ((length - 2) % 2 != 0) AppendUtf8(kReplacement, text);
    KvCheckAllocation(text, status);
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
