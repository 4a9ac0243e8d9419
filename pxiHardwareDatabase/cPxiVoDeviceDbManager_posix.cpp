// POSIX: the base folder of the descriptions from the registry file, which stands in for
// the Windows registry. It is INI text: the full key name is the section and the value
// name the key, e.g.
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Kalvern\KV-MORVIX\CurrentVersion]
//   Path = /opt/kvpxi/descriptions/
// Values are INI strings, so escapes apply: a backslash in a value is written doubled.
// Names match without regard to case, as the registry's do. A relative Path is taken
// from the registry file's own folder, so that a folder of examples works from anywhere.
#include <cstdlib>
#include <cstring>

#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "pxidrivertools/inifile/IniReader.h"
#include "pxidrivertools/winlap/PosixFile.h"

namespace nKvPxieSM_4_0_1 {
namespace {

using namespace nKvPxiDriverTools_1_0;

const char kStatusFile[] = "cPxiVoDeviceDbManager";

const char kRegistryFileVariable[] = "KVPXI_REGISTRY";
const char kDefaultRegistryFile[] = "/etc/kvpxi/registry.ini";
const char kRegistryKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion";
const char kRegistryValue[] = "Path";
// As on Windows: the value with its NUL must fit 261 bytes, and 259 characters are kept.
constexpr size_t kLongestValue = 260;
constexpr size_t kKeptCharacters = 259;

const char* RegistryFile() {
    const char* path = std::getenv(kRegistryFileVariable);
    return path != nullptr && path[0] != '\0' ? path : kDefaultRegistryFile;
}

// The registry file is a few lines; one far larger is no registry file, and reading
// it would hold the first query (and the global lock) for long.
constexpr size_t kLargestRegistryFile = size_t{1} << 20;

// Parses the registry file; false (with the code recorded) when it cannot be read. A
// file that is not a regular one (a FIFO, a device) is as unreadable as a missing one.
bool LoadRegistry(tIniDocument& document, tStatus& status) {
    tFileBytes bytes;
    tStatus read;
    ReadPosixFile(RegistryFile(), kLargestRegistryFile, true, bytes, read);
    if (read.IsError()) {
        KV_RECORD(status, read.code == kStatusOutOfMemory ? kStatusOutOfMemory : kStatusRegistryKey);
        return false;
    }
    const int parsed = IniParseMemory(&document, bytes.Data(), bytes.Size());
    if (parsed < 0) {
        KV_RECORD(status,
                  parsed == kIniResultOutOfMemory ? kStatusOutOfMemory : kStatusRegistryKey);
        return false;
    }
    return true;
}

// The value of the key as the registry would deliver it, or null (code recorded).
const char* ReadValue(tIniDocument& document, tStatus& status) {
    if (!LoadRegistry(document, status)) return nullptr;
    // Only the reader tells a missing section (the key) from a missing value.
    if (IniFindSection(&document, kRegistryKey) == nullptr) {
        KV_RECORD(status, kStatusRegistryKey);
        return nullptr;
    }
    const char* text = nullptr;
    const int found = IniGetString(&document, kRegistryKey, kRegistryValue, &text);
    if (found < 0) {
        KV_RECORD(status, kStatusOutOfMemory);
        return nullptr;
    }
    if (found == 0 || std::strlen(text) > kLongestValue) {
        KV_RECORD(status, kStatusRegistryValue);
        return nullptr;
    }
    return text;
}

}  // namespace

void ReadDescriptionBaseFolder(tString& folder, tStatus& status) {
    if (status.IsError()) return;
    tIniDocument* document = IniCreateDocument();
    if (document == nullptr) {
        KV_RECORD(status, kStatusOutOfMemory);
        return;
    }
    if (const char* value = ReadValue(*document, status)) {
        const size_t length = std::strlen(value);
        const size_t kept = length < kKeptCharacters ? length : kKeptCharacters;
        const char* file = RegistryFile();
        const char* lastSlash = std::strrchr(file, '/');
        const size_t fileFolder = value[0] != '/' && value[0] != '\0' && lastSlash != nullptr
                                      ? static_cast<size_t>(lastSlash - file) + 1
                                      : 0;
        // "./" adds nothing after the registry file's folder; dropped, paths read plainly.
        size_t skipped = 0;
        while (fileFolder > 0 && value[skipped] == '.' && value[skipped + 1] == '/') skipped += 2;
        if (skipped > kept) skipped = kept;
        folder.Assign(file, fileFolder);
        folder.Append(value + skipped, kept - skipped);
        KvCheckAllocation(folder, status);
    }
    IniFreeDocument(document);
}

}  // namespace nKvPxieSM_4_0_1
