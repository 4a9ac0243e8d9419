// The number and path formats of system-module description values, read as the
// queries read them: the SMBus IDs, the six link widths, link paths and port lists.
// The description check reads the same values through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protons/status/tStatus.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {

constexpr int32_t kMaximumLinkWidthCount = 6;

// One number as "%x" reads it from the start of `text`: blanks, a sign, an optional 0x,
// hexadecimal digits; a minus negates modulo 2^32. False when no number stands there or
// when it does not fit 32 bits. What follows the number is left alone.
bool KvParseHexNumber(const char* text, uint32_t& number);

// Six decimal numbers as "%d,%d,%d,%d,%d,%d" reads them: each may have leading blanks and
// a sign, the commas follow the numbers directly, text after the sixth is ignored. False
// unless all six are read and fit 32 bits; `widths` is written only on success.
bool KvParseLinkWidths(const char* text, int32_t (&widths)[kMaximumLinkWidthCount]);

// Appends the ports of a comma-separated list. Each element is read as "%04X": optional
// leading blanks, then at most four hexadecimal digits; what follows them is ignored. An
// element with no digit there (an empty value, a doubled or trailing comma) names no port
// and is skipped. An allocation failure records -52000. Returns the elements skipped.
size_t KvParsePortList(const char* text, tVector<uint32_t>& ports, tStatus& status);

// One step of a link path. A step is recognised by its first letters as they stand:
// "smbus", "pop", or "push" followed by a hexadecimal device-function number.
struct tPathStep {
    enum tKind { kSmbus, kPop, kPush, kUnknown };
    tKind kind = kUnknown;
    bool hasNumber = false;  // push: whether "push%x" read a number
    uint32_t number = 0;
};
// `step` runs from the step's first letter to the end of the path, so a push number
// ends at the next comma.
tPathStep KvParsePathStep(const char* step);
// The step after `step`: the text after its comma, or null when it is the last. Steps
// are taken as they stand: a blank after a comma belongs to the next step.
const char* KvNextPathStep(const char* step);

}  // namespace nKvPxieSM_4_0_1
