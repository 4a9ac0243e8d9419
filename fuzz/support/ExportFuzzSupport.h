// What the export fuzz targets share: a private installation (description folder and
// registry file in a temporary folder), the library loaded as a client loads it, texts
// placed against a guard page, and export calls that check, around each call, the
// properties that must always hold. A broken property prints what broke and aborts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loader/KvpxiLibrary.h"

namespace exportfuzz {

void Require(bool condition, const char* what);

// A description folder named by a registry file, both in a fresh temporary folder
// removed at the end; the SMBIOS folder named there is empty.
class Installation {
public:
    Installation();
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Adding or removing a file changes the folder's time, so the library reads it again.
    void WriteDescription(const std::string& fileName, const std::string& text) const;
    void RemoveDescription(const std::string& fileName) const;

private:
    std::string base_;
    std::string folder_;
};

// Two descriptions the targets start from: an embedded module with four links and a
// peer-to-peer table (SMBus IDs 1AB4:0201) and a remote one (1AB4:0301).
std::string EmbeddedDescription(const std::string& vendor, const std::string& model);
std::string RemoteDescription(const std::string& vendor, const std::string& model);

// One page followed by an inaccessible one: a text placed in it ends at the guard, so
// reading one byte past its end (or past its last byte when it has no NUL) faults.
class GuardedText {
public:
    GuardedText();
    ~GuardedText();
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    // `text` (cut to fit) with its NUL, or without one for an argument the export must
    // not read.
    const char* Place(const std::string& text, bool terminated);

private:
    char* page_ = nullptr;
    size_t size_ = 0;
};

struct ModuleName {
    std::string module;
    std::string smbus;
};

// The library and its exports, each called with outputs preset to a pattern and checked:
// argument errors write nothing, a failed information call stores all ones, a
// successful EEPROM read is a checked image, the cached count is the discovered one,
// and nothing stays open after any call.
class CheckedLibrary {
public:
    CheckedLibrary();
    // In a child process, unloads the library, checks that nothing it opened stays open,
    // and loads it again. The library stays loaded here: the fuzzer keeps the coverage
    // counters of every library it saw and reads them after each input.
    void CheckUnload();
    // Set when the chassis may inject the code of an unknown module into closed-library
    // calls, so that a module just named may answer as unknown.
    void SetUnknownModuleCodeInjected(bool injected) { unknownModuleCodeInjected_ = injected; }
    // Set when the chassis may make closing a connection, releasing a controller list or
    // closing a bridge session fail: the simulator then still counts it as open although
    // the library asked to close it.
    void SetReleaseFailuresInjected(bool injected) { releaseFailuresInjected_ = injected; }

    // GetCount, then GetCount_NoCache for the same pair, which must agree.
    uint32_t Count(const char* vendor, const char* model);
    // GetName at every position 1 to `count` (each must give "vendor model (smbus)" and
    // answer a query at once) and at positions outside it (which write nothing).
    std::vector<ModuleName> Names(const char* vendor, const char* model, uint32_t count);
    void Information(const char* module, const char* smbus, uint32_t attribute, bool vendorGetter);
    void ChassisEeprom(const char* module, const char* smbus);
    void P2PSupport(const char* module, const char* smbus, const uint32_t first[3],
                    const uint32_t second[3]);
    void SmbusOperation(const char* module, const char* smbus, int32_t operation, uint32_t address,
                        uint32_t command, uint32_t options, uint32_t writeLength,
                        const uint8_t* writeData, bool withReadLength, bool withReadData);
    int32_t UpdateCache();
    // Every export with a null where it needs a pointer: -52005 and nothing written.
    void ArgumentErrors(const char* module, const char* smbus);

private:
    void NothingOpen() const;

    kvloader::KvpxiLibrary* library_;  // unloaded by an exit handler
    bool unknownModuleCodeInjected_ = false;
    bool releaseFailuresInjected_ = false;
};

}  // namespace exportfuzz
