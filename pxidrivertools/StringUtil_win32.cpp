// Windows: the conversions on the system's code-page functions (code page 65001, UTF-8).
#include <windows.h>

#include "pxidrivertools/StringUtilPlatform.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

// The casts below pass char16_t buffers as WCHAR, so both units must be equally large.
static_assert(sizeof(WCHAR) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

int ConvertUtf8ToUtf16(const char* text, char16_t* out, int outUnits, uint32_t& error) {
    // Length -1 includes the terminating zero in the count, so "A" gives 2; outUnits 0 only
    // returns the size needed.
    const int written = MultiByteToWideChar(CP_UTF8, 0, text, -1, reinterpret_cast<LPWSTR>(out), outUnits);
    // On success `error` keeps its earlier value.
    if (written == 0) error = GetLastError();
    return written;
}

int ConvertUtf16ToUtf8(const char16_t* text, char* out, int outBytes, uint32_t& error) {
    // With CP_UTF8 the last two arguments must be null, or the call fails.
    const int written = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWCH>(text), -1, out,
                                            outBytes, nullptr, nullptr);
    if (written == 0) error = GetLastError();
    return written;
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
