// Windows: opens an INI file by UTF-16 path with the wide C runtime call.
#include <cstdio>

#include "pxidrivertools/inifile/IniReader.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

int IniOpenFile(const char16_t* path, FILE** stream) {
    *stream = _wfopen(reinterpret_cast<const wchar_t*>(path), L"rb");
    return *stream == nullptr ? kIniResultCannotOpen : kIniResultOk;
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
