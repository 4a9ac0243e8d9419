// Text conversion between UTF-8 and UTF-16.
#pragma once

#include "protons/status/tStatus.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

void ToWideString(const char* text, tWideString& out, tStatus& status);
void ToNarrowString(const char16_t* text, tString& out, tStatus& status);

// Whether `text` is well-formed UTF-8 (no overlong form, surrogate or code point above
// U+10FFFF).
bool IsValidUtf8(const char* text);
// `text` with each byte that is no part of a well-formed UTF-8 sequence written as \xNN,
// so that a name that is not UTF-8 can be shown.
void EscapeInvalidUtf8(const char* text, tString& out, tStatus& status);

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
