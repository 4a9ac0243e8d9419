// Abstract base of every hardware description class: an INI file that its class loads,
// checks and keeps what the rest of the library needs from.
#pragma once

#include "pxidrivertools/inifile/cIniFile.h"

namespace nKvPxieSM_4_0_1 {

class iPxiDeviceIni : public nKvPxiDriverTools_1_0::cIniFile {
public:
    ~iPxiDeviceIni() override = default;

    // Slots 1 and 2: load with the class's own option bits, then Parse.
    void Load(const char* path, uint32_t options, tStatus& status) override;
    void Load(const char16_t* path, uint32_t options, tStatus& status) override;

    // Loads bytes already read from `path`, then Parse, exactly as slot 1 would.
    void LoadText(const char* path, const char* bytes, size_t length, uint32_t options,
                  tStatus& status);

    virtual void GetVendor(tString& vendor, tStatus& status) = 0;
    virtual void GetModel(tString& model, tStatus& status) = 0;
    virtual bool SupportsSysMon();
    virtual void Parse(tStatus& status) = 0;
    virtual bool WantsLoadOption1();
    virtual bool WantsExactCaseNames();

    // Where Parse refused the file: the section and key whose value it could not take.
    // Both are empty when the file was accepted or could not be read at all.
    const char* RefusedSection() const { return refusedSection_; }
    const char* RefusedKey() const { return refusedKey_; }

protected:
    // Names `section` and `key` as where the file is refused when `status` holds an error
    // and no place is named yet: Parse calls it after each read, so the first read that
    // fails is named.
    void NoteRefusal(const char* section, const char* key, const tStatus& status);

private:
    // The caller's option bits with the two lowest replaced by the class's choice.
    uint32_t EffectiveOptions(uint32_t options);
    void ForgetRefusal();

    const char* refusedSection_ = "";
    const char* refusedKey_ = "";
};

}  // namespace nKvPxieSM_4_0_1
