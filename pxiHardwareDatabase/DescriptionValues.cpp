// Number and path formats of system-module description values. The parses keep the
// meaning of the scanf conversions the formats are written in, without their undefined
// behaviour on numbers too large to hold.
#include "pxiHardwareDatabase/DescriptionValues.h"

#include <cstring>

namespace nKvPxieSM_4_0_1 {
namespace {

// The blanks scanf skips before a number, independent of the locale.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* SkipBlanks(const char* text) {
    while (IsBlank(*text)) ++text;
    return text;
}

// Reads an optional sign; returns whether it was a minus.
bool ReadSign(const char*& text) {
    if (*text != '+' && *text != '-') return false;
    return *text++ == '-';
}

// One "%d" number at `text`; on success moves `text` past it.
bool ParseDecimal(const char*& text, int32_t& number) {
    const char* p = SkipBlanks(text);
    const bool negative = ReadSign(p);
    if (*p < '0' || *p > '9') return false;
    // The magnitude is held in 64 bits and checked at each digit, so it cannot overflow.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) return false;
    }
    number = static_cast<int32_t>(negative ? -magnitude : magnitude);
    text = p;
    return true;
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

bool KvParseHexNumber(const char* text, uint32_t& number) {
    const char* p = SkipBlanks(text);
    const bool negative = ReadSign(p);
    // "0x" is only a prefix when a digit follows it; scanf fails on a bare "0x".
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (HexDigitValue(p[2]) < 0) return false;
        p += 2;
    }
    if (HexDigitValue(*p) < 0) return false;
    uint64_t value = 0;
    for (int digit; (digit = HexDigitValue(*p)) >= 0; ++p) {
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFu) return false;
    }
    const uint32_t magnitude = static_cast<uint32_t>(value);
    number = negative ? 0u - magnitude : magnitude;
    return true;
}

bool KvParseLinkWidths(const char* text, int32_t (&widths)[kMaximumLinkWidthCount]) {
    int32_t read[kMaximumLinkWidthCount] = {};
    const char* p = text;
    for (int32_t i = 0; i < kMaximumLinkWidthCount; ++i) {
        if (i > 0 && *p++ != ',') return false;
        if (!ParseDecimal(p, read[i])) return false;
    }
    for (int32_t i = 0; i < kMaximumLinkWidthCount; ++i) widths[i] = read[i];
    return true;
}

size_t KvParsePortList(const char* text, tVector<uint32_t>& ports, tStatus& status) {
    size_t skipped = 0;
    if (status.IsError()) return skipped;
    const char* element = text;
    for (;;) {
        const char* p = SkipBlanks(element);
        uint32_t port = 0;
        int digits = 0;
        for (int digit; digits < 4 && (digit = HexDigitValue(*p)) >= 0; ++digits, ++p) {
            port = port * 16 + static_cast<uint32_t>(digit);
        }
        if (digits > 0) {
            ports.ResetAllocationFlag();
            ports.PushBack(port);
            KvCheckAllocation(ports, status);
            if (status.IsError()) return skipped;
        } else {
            ++skipped;
        }
        while (*p != '\0' && *p != ',') ++p;
        if (*p == '\0') return skipped;
        element = p + 1;
    }
}

tPathStep KvParsePathStep(const char* step) {
    tPathStep parsed;
    if (StartsWith(step, "smbus")) {
        parsed.kind = tPathStep::kSmbus;
    } else if (StartsWith(step, "pop")) {
        parsed.kind = tPathStep::kPop;
    } else if (StartsWith(step, "push")) {
        parsed.kind = tPathStep::kPush;
        parsed.hasNumber = KvParseHexNumber(step + std::strlen("push"), parsed.number);
    }
    return parsed;
}

const char* KvNextPathStep(const char* step) {
    const char* comma = std::strchr(step, ',');
    return comma == nullptr ? nullptr : comma + 1;
}

}  // namespace nKvPxieSM_4_0_1
