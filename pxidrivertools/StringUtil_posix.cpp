// POSIX: our own UTF-8 / UTF-16 converter, behaving as the Windows code-page functions
// do for UTF-8 with flags 0: each maximal ill-formed subpart becomes one U+FFFD, a lone
// surrogate too, and a room too small fails with "insufficient buffer".
#include "pxidrivertools/StringUtilPlatform.h"

#include <cstddef>

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the sequence at `p` (not at the terminator) into `codePoint` and returns the
// bytes it takes. The terminator is never a valid continuation byte, so nothing past it
// is read.
size_t DecodeUtf8(const unsigned char* p, char32_t& codePoint) {
    const unsigned char lead = p[0];
    size_t continuations = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        codePoint = kReplacement;
        return 1;
    }
    for (size_t i = 1; i <= continuations; ++i) {
        if (p[i] < low || p[i] > high) {
            codePoint = kReplacement;
            return i;
        }
        codePoint = (codePoint << 6) | (p[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return continuations + 1;
}

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int Insufficient(uint32_t& error) {
    error = kConversionInsufficientBuffer;
    return 0;
}

}  // namespace

int ConvertUtf8ToUtf16(const char* text, char16_t* out, int outUnits, uint32_t& error) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int written = 0;
    for (;;) {
        char32_t codePoint = 0;
        const size_t taken = *p == 0 ? 1 : DecodeUtf8(p, codePoint);
        const int units = codePoint >= 0x10000 ? 2 : 1;
        if (written > outUnits - units) return Insufficient(error);
        if (units == 2) {
            out[written++] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
            out[written++] = static_cast<char16_t>(codePoint);
        }
        if (codePoint == 0) return written;
        p += taken;
    }
}

int ConvertUtf16ToUtf8(const char16_t* text, char* out, int outBytes, uint32_t& error) {
    const char16_t* p = text;
    int written = 0;
    for (;;) {
        char32_t codePoint = *p++;
        if (IsHighSurrogate(codePoint) && IsLowSurrogate(*p)) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*p++ - 0xDC00);
        } else if (IsHighSurrogate(codePoint) || IsLowSurrogate(codePoint)) {
            codePoint = kReplacement;
        }
        const int bytes = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        if (written > outBytes - bytes) return Insufficient(error);
        if (bytes == 1) {
            out[written++] = static_cast<char>(codePoint);
        } else {
            static const unsigned char kLeadBits[] = {0, 0, 0xC0, 0xE0, 0xF0};
            const int shift = 6 * (bytes - 1);
            out[written++] = static_cast<char>(kLeadBits[bytes] | (codePoint >> shift));
            for (int s = shift - 6; s >= 0; s -= 6) {
                out[written++] = static_cast<char>(0x80 | ((codePoint >> s) & 0x3F));
            }
        }
        if (codePoint == 0) return written;
    }
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
