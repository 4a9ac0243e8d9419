// The encodings an INI file may be saved in besides UTF-8: UTF-16 with its byte-order
// mark, as Windows editors save "Unicode" text, is read as its UTF-8 text.
#pragma once

#include <cstddef>

#include "protons/status/tStatus.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

// Whether `bytes` start with the UTF-16 byte-order mark FF FE (little-endian) or FE FF
// (big-endian). FF FE 00 00 is UTF-32's mark and is no UTF-16 text here.
bool IsUtf16Text(const char* bytes, size_t length);

// The UTF-16 text after its mark as UTF-8, without a mark. A unit without its surrogate
// partner, or a last odd byte, becomes U+FFFD, as the system's conversion does. Records
// -52000 when memory runs out.
void Utf16TextToUtf8(const char* bytes, size_t length, tString& text, tStatus& status);

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
