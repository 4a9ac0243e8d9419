// Text conversion between UTF-8 and UTF-16: the buffer protocol and the mapping of
// failures to status codes, over the platform's conversion calls.
#include "pxidrivertools/StringUtil.h"

#include <climits>
#include <cstring>

#include "pxidrivertools/StringUtilPlatform.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {
namespace {

const char kStatusFile[] = "StringUtil";

// The factor of the last room ToNarrowString tries: 8 bytes per UTF-16 unit.
constexpr size_t kLargestRoomFactor = 4;

size_t WideLength(const char16_t* text) {
    size_t length = 0;
    while (text[length] != u'\0') ++length;
    return length;
}

// The platform calls count in int; a larger room is offered only in part.
int RoomForCall(size_t units) { return units > INT_MAX ? INT_MAX : static_cast<int>(units); }

// The bytes of the well-formed UTF-8 sequence at `p` (not at the terminator), or 0 when
// none starts there. The terminator is no continuation byte, so nothing past it is read.
size_t Utf8SequenceLength(const unsigned char* p) {
    const unsigned char lead = p[0];
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (p[i] < low || p[i] > high) return 0;
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

void RecordConversionFailure(uint32_t error, tStatus& status) {
    KV_RECORD(status, error == kConversionNoMapping ? kStatusInvalidText : kStatusConversionFailed);
}

}  // namespace

void ToWideString(const char* text, tWideString& out, tStatus& status) {
    if (status.IsError()) return;
    if (text == nullptr) {
        KV_RECORD(status, kStatusInvalidText);
        return;
    }
    // Every UTF-8 byte gives at most one UTF-16 unit, so this room always suffices.
    const size_t units = std::strlen(text) + 1;
    auto* room = static_cast<char16_t*>(KvAllocate(units * sizeof(char16_t), status));
    if (room == nullptr) return;
    uint32_t error = 0;
    const int written = ConvertUtf8ToUtf16(text, room, RoomForCall(units), error);
    if (written == 0) {
        RecordConversionFailure(error, status);
    } else if (!out.Assign(room, static_cast<size_t>(written) - 1)) {
        KvCheckAllocation(out, status);
    }
    KvFreeRaw(room);
}

void ToNarrowString(const char16_t* text, tString& out, tStatus& status) {
    if (status.IsError()) return;
    if (text == nullptr) {
        KV_RECORD(status, kStatusInvalidText);
        return;
    }
    const size_t units = WideLength(text) + 1;
    // The room grows from 2 to 4 to 8 bytes per unit, each time the last was too small.
    for (size_t factor = 1;; factor *= 2) {
        const size_t bytes = units * factor * 2;
        char* room = static_cast<char*>(KvAllocate(bytes, status));
        if (room == nullptr) return;
        uint32_t error = 0;
        const int written = ConvertUtf16ToUtf8(text, room, RoomForCall(bytes), error);
        if (written == 0 && error == kConversionInsufficientBuffer && factor < kLargestRoomFactor) {
            KvFreeRaw(room);
            continue;
        }
        if (written == 0) {
            RecordConversionFailure(error, status);
        } else if (!out.Assign(room, static_cast<size_t>(written) - 1)) {
            KvCheckAllocation(out, status);
        }
        KvFreeRaw(room);
        return;
    }
}

bool IsValidUtf8(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        const size_t length = Utf8SequenceLength(p);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

void EscapeInvalidUtf8(const char* text, tString& out, tStatus& status) {
    if (status.IsError()) return;
    static const char kHexDigits[] = "0123456789ABCDEF";
    out.Clear();
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        const size_t length = Utf8SequenceLength(p);
        if (length != 0) {
            out.Append(reinterpret_cast<const char*>(p), length);
            p += length;
            continue;
        }
        const char escaped[] = {'\\', 'x', kHexDigits[*p >> 4], kHexDigits[*p & 0xF]};
        out.Append(escaped, sizeof escaped);
        ++p;
    }
    KvCheckAllocation(out, status);
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
