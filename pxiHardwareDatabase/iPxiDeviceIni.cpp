// The load every description class shares: the class's own load options, then its Parse.
#include "pxiHardwareDatabase/iPxiDeviceIni.h"

namespace nKvPxieSM_4_0_1 {

using nKvPxiDriverTools_1_0::cIniFile;
using nKvPxiDriverTools_1_0::kIniLoadExactCaseNames;
using nKvPxiDriverTools_1_0::kIniLoadOption1;

uint32_t iPxiDeviceIni::EffectiveOptions(uint32_t options) {
    // The two lowest bits are the class's choice; the caller's other bits pass through.
    uint32_t effective = options & ~(kIniLoadOption1 | kIniLoadExactCaseNames);
    if (WantsLoadOption1()) effective |= kIniLoadOption1;
    if (WantsExactCaseNames()) effective |= kIniLoadExactCaseNames;
    return effective;
}

void iPxiDeviceIni::Load(const char* path, uint32_t options, tStatus& status) {
    if (status.IsError()) return;
    ForgetRefusal();
    cIniFile::Load(path, EffectiveOptions(options), status);
    // Runs after a failed load too: every read then does nothing.
    Parse(status);
}

void iPxiDeviceIni::LoadText(const char* path, const char* bytes, size_t length,
                             uint32_t options, tStatus& status) {
    if (status.IsError()) return;
    ForgetRefusal();
    cIniFile::LoadText(path, bytes, length, EffectiveOptions(options), status);
    Parse(status);
}

void iPxiDeviceIni::Load(const char16_t* path, uint32_t options, tStatus& status) {
    // The INI file class converts the path and comes back through the narrow Load above,
    // so there is one load and one Parse.
    cIniFile::Load(path, options, status);
}

void iPxiDeviceIni::NoteRefusal(const char* section, const char* key, const tStatus& status) {
    if (!status.IsError() || refusedKey_[0] != '\0') return;
    refusedSection_ = section;
    refusedKey_ = key;
}

void iPxiDeviceIni::ForgetRefusal() {
    refusedSection_ = "";
    refusedKey_ = "";
}

bool iPxiDeviceIni::SupportsSysMon() { return false; }

bool iPxiDeviceIni::WantsLoadOption1() { return true; }

bool iPxiDeviceIni::WantsExactCaseNames() { return true; }

}  // namespace nKvPxieSM_4_0_1
