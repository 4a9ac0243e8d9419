// The system module's reads of its description: values whose failure is the module's
// own -26902, and the number formats of link paths, link widths and port lists.
#pragma once

#include <cstdint>

#include "protons/status/tStatus.h"
#include "pxiHardwareDatabase/iPxiDeviceIni.h"
#include "quarks/memory/containers.h"
#include "source/tPXIeSystemModule.h"

namespace nKvPxieSM_4_0_1 {

// Reads one value. A missing or unreadable value replaces the reader's code with -26902;
// running out of memory stays -52000, since that says nothing about the description.
void KvReadDescriptionValue(iPxiDeviceIni& description, const char* section, const char* key,
                            tString& value, tStatus& status);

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
// and is skipped. An allocation failure records -52000.
void KvParsePortList(const char* text, tVector<uint32_t>& ports, tStatus& status);

}  // namespace nKvPxieSM_4_0_1
