// POSIX: reads the raw SMBIOS table and its version from the files the firmware exports,
// in place of the WMI class of the Windows build.
#include "smbios/cKvSmBiosDmiProvider.h"

#include <cstdlib>
#include <cstring>

#include "pxidrivertools/winlap/PosixFile.h"
#include "smbios/KvPlatformSmBiosProvider.h"

namespace nKvPxieSM_4_0_1 {
namespace nKVSMBIOS_1_1 {
namespace {

using nKvPxiDriverTools_1_0::ReadPosixFile;
using nKvPxiDriverTools_1_0::tFileBytes;

const char kStatusFile[] = "cKvSmBiosDmiProvider";

const char kDefaultFolder[] = "/sys/firmware/dmi/tables";

// Long enough for every entry point form; the file is read no further.
constexpr size_t kEntryPointBytes = 32;

// No table is read beyond this: one byte more than a table may hold, so that a table
// announced (and present) beyond 65535 bytes is told apart and refused.
constexpr size_t kLargestTableRead = kMaxSmBiosTableSize + 1;

tLastingProvider<cKvSmBiosDmiProvider> gProcessProvider;

// The file `name` in the SMBIOS folder.
void TablesFilePath(const char* name, tString& path, tStatus& status) {
    if (status.IsError()) return;
    const char* folder = std::getenv("KVPXI_SMBIOS_DIR");
    path.Assign(folder == nullptr || folder[0] == '\0' ? kDefaultFolder : folder);
    path.Append('/');
    path.Append(name);
    KvCheckAllocation(path, status);
}

// Reads at most `limit` bytes of the file. The files take the place of WMI properties, so
// a file that cannot be opened or read, or is no regular file, is a property that could
// not be read (-240060).
void ReadFileStart(const tString& path, size_t limit, tFileBytes& bytes, tStatus& status) {
    if (status.IsError()) return;
    tStatus read;
    ReadPosixFile(path.CStr(), limit, false, bytes, read);
    if (read.IsError()) {
        KV_RECORD(status, read.code == kStatusOutOfMemory ? kStatusOutOfMemory
                                                          : kStatusWmiPropertyRead);
    }
}

uint16_t Word(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t DoubleWord(const uint8_t* at) {
    return static_cast<uint32_t>(Word(at)) | static_cast<uint32_t>(Word(at + 2)) << 16;
}

struct tEntryPoint {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint32_t tableLength = 0;  // the table's length, or for the 64-bit form its largest size
};

// The version and table length of a 64-bit ("_SM3_"), 32-bit ("_SM_") or legacy
// ("_DMI_", whose revision byte is BCD: 0x26 is 2.6) entry point. Any other content, or
// one cut short, is a property of an unexpected type (-240061).
void ReadEntryPoint(tEntryPoint& entry, tStatus& status) {
    tString path;
    TablesFilePath("smbios_entry_point", path, status);
    tFileBytes bytes;
    ReadFileStart(path, kEntryPointBytes, bytes, status);
    if (status.IsError()) return;
    const auto* at = reinterpret_cast<const uint8_t*>(bytes.Data());
    const size_t length = bytes.Size();
    if (length >= 0x10 && std::memcmp(at, "_SM3_", 5) == 0) {
        entry = {at[7], at[8], DoubleWord(at + 0x0C)};
    } else if (length >= 0x18 && std::memcmp(at, "_SM_", 4) == 0) {
        entry = {at[6], at[7], Word(at + 0x16)};
    } else if (length >= 0x0F && std::memcmp(at, "_DMI_", 5) == 0) {
        entry = {static_cast<uint8_t>(at[0x0E] >> 4), static_cast<uint8_t>(at[0x0E] & 0x0F),
                 Word(at + 0x06)};
    } else {
        KV_RECORD(status, kStatusWmiPropertyType);
    }
}

}  // namespace

cKvSmBiosProvider& KvPlatformSmBiosProvider() { return gProcessProvider.Get(); }

void KvEmptyPlatformSmBiosProvider() { gProcessProvider.Empty(); }

void cKvSmBiosDmiProvider::ReadTable(tStatus& status) {
    if (status.IsError()) return;
    FreeTable();
    tEntryPoint entry;
    ReadEntryPoint(entry, status);
    StoreVersion(entry.major, entry.minor, status);

    tString path;
    TablesFilePath("DMI", path, status);
    // No more than the entry point announces: the table file may hold more.
    const size_t limit = entry.tableLength < kLargestTableRead ? entry.tableLength : kLargestTableRead;
    tFileBytes bytes;
    ReadFileStart(path, limit, bytes, status);
    StoreTable(reinterpret_cast<const uint8_t*>(bytes.Data()), bytes.Size(), status);
}

}  // namespace nKVSMBIOS_1_1
}  // namespace nKvPxieSM_4_0_1
