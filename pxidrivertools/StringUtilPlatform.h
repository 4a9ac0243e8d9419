// The platform half of StringUtil, completed by StringUtil_win32.cpp or
// StringUtil_posix.cpp; included by the StringUtil units only.
#pragma once

#include <cstdint>

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

// Reasons a conversion fails, as the Windows code-page functions report them.
enum : uint32_t {
    kConversionInsufficientBuffer = 122,
    kConversionNoMapping = 1113,
};

// Both convert the whole text up to and including its terminator, as the Windows
// code-page functions do for UTF-8 with flags 0: ill-formed input becomes U+FFFD.
// Result: the units written, terminator included; 0 with the reason in `error`.
int ConvertUtf8ToUtf16(const char* text, char16_t* out, int outUnits, uint32_t& error);
int ConvertUtf16ToUtf8(const char16_t* text, char* out, int outBytes, uint32_t& error);

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
