// The INI file class through which the whole library reads INI files: one parsed
// document per object, typed reads that report into a status record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protons/status/tStatus.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

struct tIniDocument;

// Load option bits.
enum : uint32_t {
    kIniLoadOption1 = 0x1,          // recorded, consulted by nothing
    kIniLoadExactCaseNames = 0x2,   // section and key names compare byte for byte
};

class cIniFile {
public:
    cIniFile();
    virtual ~cIniFile();
    cIniFile(const cIniFile&) = delete;
    cIniFile& operator=(const cIniFile&) = delete;

    // Slot 1: loads the file at a UTF-8 path.
    virtual void Load(const char* path, uint32_t options, tStatus& status);
    // Slot 2: converts the UTF-16 path and calls slot 1 through the virtual table.
    virtual void Load(const char16_t* path, uint32_t options, tStatus& status);

    // Loads a file whose bytes the caller has read already, by the rules of slot 1:
    // `path` is recorded as the file's path and nothing is opened.
    void LoadText(const char* path, const char* bytes, size_t length, uint32_t options,
                  tStatus& status);

    void GetString(const char* section, const char* key, tString& value, tStatus& status);
    void GetUInt(const char* section, const char* key, uint32_t& value, tStatus& status);
    // Appends the comma-separated pieces of the value, untrimmed.
    void GetStringList(const char* section, const char* key, tVector<tString>& list,
                       tStatus& status);

    const tString& Path() const { return path_; }

private:
    // Steps every load shares: the path checked and kept, a fresh document with the
    // option bits. False (code recorded) when the load cannot go on.
    bool StartLoad(const char* path, uint32_t options, tStatus& status);

    tString path_;
    tIniDocument* document_ = nullptr;
    uint8_t optionFlag_ = 0;
};

// Test counter: documents cIniFile has gone to load, from a file or from bytes read for
// it (or tried to), since the process started.
uint64_t KvIniFileLoadCount();

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
