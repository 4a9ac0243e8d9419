// POSIX: opens an INI file by UTF-16 path, which goes back to UTF-8 with either
// separator turned into a slash.
#include <cstdio>

#include "pxidrivertools/StringUtil.h"
#include "pxidrivertools/inifile/IniReader.h"
#include "pxidrivertools/winlap/PosixPath.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

int IniOpenFile(const char16_t* path, FILE** stream) {
    tStatus status;
    tString narrowPath;
    ToNarrowString(path, narrowPath, status);
    if (status.code == kStatusOutOfMemory) return kIniResultOutOfMemory;
    if (status.IsError()) return kIniResultCannotOpen;
    tString posixPath;
    if (!KvToPosixPath(narrowPath.CStr(), posixPath)) return kIniResultOutOfMemory;
    *stream = std::fopen(posixPath.CStr(), "rb");
    return *stream == nullptr ? kIniResultCannotOpen : kIniResultOk;
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
