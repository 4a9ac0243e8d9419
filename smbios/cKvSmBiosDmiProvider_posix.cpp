// POSIX: reads the raw SMBIOS table and its version from the files the firmware exports,
// in place of the WMI class of the Windows build.
#include "smbios/cKvSmBiosDmiProvider.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "smbios/KvPlatformSmBiosProvider.h"

namespace nKvPxieSM_4_0_1 {
namespace nKVSMBIOS_1_1 {
namespace {

const char kStatusFile[] = "cKvSmBiosDmiProvider";

const char kDefaultFolder[] = "/sys/firmware/dmi/tables";

// Long enough for either entry point form; only the anchor and version bytes are read.
constexpr size_t kEntryPointBytes = 32;

cKvSmBiosDmiProvider gProcessProvider;

// The file `name` in the SMBIOS folder.
void TablesFilePath(const char* name, tString& path, tStatus& status) {
    if (status.IsError()) return;
    const char* folder = std::getenv("KVPXI_SMBIOS_DIR");
    path.Assign(folder == nullptr || folder[0] == '\0' ? kDefaultFolder : folder);
    path.Append('/');
    path.Append(name);
    KvCheckAllocation(path, status);
}

// Reads at most `capacity` bytes of the file and returns how many it got. The files take
// the place of WMI properties, so a file that cannot be opened or read is a property
// that could not be read (-240060).
size_t ReadFileStart(const tString& path, uint8_t* buffer, size_t capacity, tStatus& status) {
    if (status.IsError()) return 0;
    const int file = open(path.CStr(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        KV_RECORD(status, kStatusWmiPropertyRead);
        return 0;
    }
    size_t count = 0;
    while (count < capacity) {
        const ssize_t got = read(file, buffer + count, capacity - count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            KV_RECORD(status, kStatusWmiPropertyRead);
            break;
        }
        if (got == 0) break;
        count += static_cast<size_t>(got);
    }
    close(file);
    return count;
}

// The version bytes of a 32-bit ("_SM_") or 64-bit ("_SM3_") entry point. Any other
// content is a property of an unexpected type (-240061).
void ReadVersion(uint8_t& major, uint8_t& minor, tStatus& status) {
    tString path;
    TablesFilePath("smbios_entry_point", path, status);
    uint8_t entry[kEntryPointBytes];
    const size_t length = ReadFileStart(path, entry, sizeof entry, status);
    if (status.IsError()) return;
    if (length >= 9 && std::memcmp(entry, "_SM3_", 5) == 0) {
        major = entry[7];
        minor = entry[8];
    } else if (length >= 8 && std::memcmp(entry, "_SM_", 4) == 0) {
        major = entry[6];
        minor = entry[7];
    } else {
        KV_RECORD(status, kStatusWmiPropertyType);
    }
}

}  // namespace

cKvSmBiosProvider& KvPlatformSmBiosProvider() { return gProcessProvider; }

void cKvSmBiosDmiProvider::ReadTable(tStatus& status) {
    if (status.IsError()) return;
    FreeTable();
    uint8_t major = 0;
    uint8_t minor = 0;
    ReadVersion(major, minor, status);
    StoreVersion(major, minor, status);

    tString path;
    TablesFilePath("DMI", path, status);
    // One byte more than a table may hold tells a table that is too large.
    uint8_t* bytes = static_cast<uint8_t*>(KvAllocate(kMaxSmBiosTableSize + 1, status));
    if (bytes == nullptr) return;
    const size_t size = ReadFileStart(path, bytes, kMaxSmBiosTableSize + 1, status);
    StoreTable(bytes, size, status);
    KvFreeRaw(bytes);
}

}  // namespace nKVSMBIOS_1_1
}  // namespace nKvPxieSM_4_0_1
