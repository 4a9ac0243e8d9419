// The POSIX provider over table files in a temporary folder named by KVPXI_SMBIOS_DIR.
#include <gtest/gtest.h>

#include <string>

#include "smbios/cKvSmBiosDmiProvider.h"
#include "support/PathSwap_posix.h"
#include "support/TestSupport.h"
#include "unit/smbios/SmBiosTables.h"

using namespace nKvPxieSM_4_0_1;
using namespace nKvPxieSM_4_0_1::nKVSMBIOS_1_1;
using namespace smbiostest;

namespace {

// The vector must already reach at + width, since indexing does not grow it. The lowest byte goes
// first: 0x1234 with width 2 is stored as 34 12.
void PutLittleEndian(Bytes& bytes, size_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A 32-bit entry point: "_SM_", checksum, length, major, minor, ..., the table's length
// at 0x16.
std::string EntryPoint32(uint8_t major, uint8_t minor, uint16_t tableLength = 0xFFFF) {
    // The checksum byte stays 0 and does not balance the sum, so a provider that verified it would
    // need these builders to compute it. The default table length of 0xFFFF is more than kTable
    // holds, which also shows that a file shorter than announced is accepted.
    Bytes entry = {'_', 'S', 'M', '_', 0x00, 0x1F, major, minor};
    entry.resize(0x1F, 0);
    PutLittleEndian(entry, 0x16, tableLength, 2);
    return AsText(entry);
}

// A 64-bit entry point: "_SM3_", checksum, length, major, minor, ..., the table's largest
// size at 0x0C.
std::string EntryPoint64(uint8_t major, uint8_t minor, uint32_t largestTable = 0x10000) {
    // The five-character anchor puts the major version at offset 7 and the minor at offset 8; the
    // cut entry points further down depend on these places. The default of 0x10000 lies above
    // 65535, so an oversized table is not trimmed to the announced size before its own size is
    // judged.
    Bytes entry = {'_', 'S', 'M', '3', '_', 0x00, 0x18, major, minor};
    entry.resize(0x18, 0);
    PutLittleEndian(entry, 0x0C, largestTable, 4);
    return AsText(entry);
}

// The legacy 15-byte entry point: "_DMI_", checksum, table length, table address,
// number of structures, BCD revision.
std::string LegacyEntryPoint(uint8_t bcdRevision, uint16_t tableLength) {
    // This form has no separate major and minor bytes. The structure count at 0x0C stays zero, and
    // the revision is the last byte, at 0x0E, where 0x26 stands for 2.6.
    Bytes entry = {'_', 'D', 'M', 'I', '_', 0x00};
    entry.resize(0x0F, 0);
    PutLittleEndian(entry, 0x06, tableLength, 2);
    PutLittleEndian(entry, 0x08, 0x000F0000, 4);
    entry[0x0E] = bcdRevision;
    return AsText(entry);
}

// Defined ahead of the case arrays that use its size, because globals in one source file are
// initialized from top to bottom. It is 72 bytes long: 37 for the first structure, 29 for the
// second and 6 for the end marker.
const std::string kTable =
    AsText(Join({BiosInformation(), SystemInformation(2, {"Maker", "Controller D4"}), EndOfTable()}));

class DmiProvider : public testing::Test {
protected:
    // The folder is a member, so it exists before this runs and outlives TearDown; the variable
    // does not name a folder that is already gone.
    void SetUp() override { kvtest::SetEnv("KVPXI_SMBIOS_DIR", folder.Path().string().c_str()); }
    void TearDown() override { kvtest::SetEnv("KVPXI_SMBIOS_DIR", nullptr); }

    // Each call starts from a fresh status, because an error kept from an earlier read would stop
    // the next one.
    int32_t Read(cKvSmBiosDmiProvider& provider) {
        tStatus status;
        provider.ReadTable(status);
        return status.code;
    }

    kvtest::TempDir folder;
};

TEST_F(DmiProvider, LargestTableIsRead) {
    std::string table = kTable;
    // The zero padding brings the file to exactly the limit. The name is still found because the
    // type 1 structure comes before the padding.
    table.resize(kMaxSmBiosTableSize, '\0');
    folder.Write("smbios_entry_point", EntryPoint64(3, 0));
    folder.Write("DMI", table);
    cKvSmBiosDmiProvider provider;
    char buffer[64];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(provider.GetSystemProductName(buffer, &size), 0);
    EXPECT_STREQ(buffer, "Controller D4");
}

// The table swapped between a regular file and a link to a FIFO all the while it is read
// again and again: the FIFO is never opened.
TEST_F(DmiProvider, ATableSwappedForALinkToAFifoIsNeverOpened) {
    folder.Write("smbios_entry_point", EntryPoint64(3, 0));
    const auto table = folder.Write("DMI", kTable);
    unsigned read = 0;
    unsigned attempts = 0;
    kvtest::PathSwap swap(table, kTable);
    // Goes on while either count is below 3000, so a slow swapping thread lengthens the run
    // instead of weakening it.
    for (; attempts < 3000 || swap.Swaps() < 3000; ++attempts) {
        cKvSmBiosDmiProvider provider;
        read += Read(provider) == 0 ? 1 : 0;
    }
    EXPECT_FALSE(swap.FifoOpened()) << read << " of " << attempts << " reads";
    // Some reads must succeed and some must fail. If all went one way, the swaps would not have
    // met the reads and the FIFO check above would prove nothing.
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, attempts);
}

struct EntryPointCase {
    const char* name;
    std::string entryPoint;
    const char* version;
};

// The legacy form's version is its BCD revision byte.
const EntryPointCase kEntryPointCases[] = {
    {"32_bit", EntryPoint32(2, 8), "2.8"},
    {"64_bit", EntryPoint64(3, 4), "3.4"},
    {"legacy", LegacyEntryPoint(0x26, static_cast<uint16_t>(kTable.size())), "2.6"},
};

// WithParamInterface adds the parameter alone. TestWithParam would bring a second testing::Test
// base beside the one DmiProvider already has.
class DmiEntryPoint : public DmiProvider, public testing::WithParamInterface<EntryPointCase> {};

TEST_P(DmiEntryPoint, GivesTheVersionAndTheTable) {
    folder.Write("smbios_entry_point", GetParam().entryPoint);
    folder.Write("DMI", kTable);
    cKvSmBiosDmiProvider provider;
    char buffer[64];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(provider.GetSystemProductName(buffer, &size), 0);
    EXPECT_STREQ(buffer, "Controller D4");
    // Checked after the query, since it is the query that makes the provider read the entry point.
    EXPECT_STREQ(provider.Version().CStr(), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Forms, DmiEntryPoint, testing::ValuesIn(kEntryPointCases),
                         [](const testing::TestParamInfo<EntryPointCase>& info) {
                             return std::string(info.param.name);
                         });

// Bytes past the announced length are never read: here they would make the table too
// large.
TEST_F(DmiProvider, TableIsReadNoFurtherThanTheEntryPointAnnounces) {
    const uint16_t length = static_cast<uint16_t>(kTable.size());
    // Read to its end, the file would be 72 bytes over the limit and be refused as malformed;
    // status 0 together with the exact size shows that the read stopped at the announced length.
    const std::string beyond(kMaxSmBiosTableSize, '\x7F');
    for (const std::string& entry : {EntryPoint32(2, 8, length), EntryPoint64(3, 0, length),
                                     LegacyEntryPoint(0x21, length)}) {
        folder.Write("smbios_entry_point", entry);
        folder.Write("DMI", kTable + beyond);
        cKvSmBiosDmiProvider provider;
        EXPECT_EQ(Read(provider), 0);
        EXPECT_EQ(provider.TableSize(), kTable.size());
    }
}

// The contents are pointers so that a missing file (null) stays distinct from an empty one, which
// points to an empty string.
struct FailureCase {
    const char* name;
    const std::string* entryPoint;  // null: no file
    const std::string* table;       // null: no file
    int32_t code;
};

const std::string kEntry64 = EntryPoint64(3, 2);
const std::string kUnknownAnchor = AsText({'_', 'D', 'M', 'I', '_', 0x00, 0x0F, 0x03, 0x02, 0x00});
const std::string kNoBytes;
// Keeps offsets 0 to 7: the major version is there, the minor at offset 8 is not.
const std::string kShort64 = kEntry64.substr(0, 8);
// Keeps offsets 0 to 0x16, so just the low byte of the two-byte table length survives.
const std::string kShort32 = EntryPoint32(2, 7).substr(0, 0x17);
const std::string kShortLegacy = LegacyEntryPoint(0x26, 100).substr(0, 0x0E);
// One byte over the limit, the smallest size that must be refused.
const std::string kOversized(kMaxSmBiosTableSize + 1, '\x7F');

// The codes tell three failures apart: a file that cannot be read, an entry point that was read
// but cannot be used, and a table that is too large.
const FailureCase kFailureCases[] = {
    {"no_entry_point", nullptr, &kTable, KVPXI_ERROR_WMI_PROPERTY_READ},
    {"no_table", &kEntry64, nullptr, KVPXI_ERROR_WMI_PROPERTY_READ},
    {"unknown_anchor", &kUnknownAnchor, &kTable, KVPXI_ERROR_WMI_PROPERTY_TYPE},
    {"empty_entry_point", &kNoBytes, &kTable, KVPXI_ERROR_WMI_PROPERTY_TYPE},
    {"64_bit_entry_cut_before_minor", &kShort64, &kTable, KVPXI_ERROR_WMI_PROPERTY_TYPE},
    {"32_bit_entry_cut_in_the_table_length", &kShort32, &kTable, KVPXI_ERROR_WMI_PROPERTY_TYPE},
    {"legacy_entry_cut_before_the_revision", &kShortLegacy, &kTable, KVPXI_ERROR_WMI_PROPERTY_TYPE},
    {"table_over_65535_bytes", &kEntry64, &kOversized, KVPXI_ERROR_SMBIOS_MALFORMED},
};

class DmiProviderFailure : public DmiProvider, public testing::WithParamInterface<FailureCase> {};

TEST_P(DmiProviderFailure, LeavesNoTable) {
    const FailureCase& c = GetParam();
    if (c.entryPoint != nullptr) folder.Write("smbios_entry_point", *c.entryPoint);
    if (c.table != nullptr) folder.Write("DMI", *c.table);
    cKvSmBiosDmiProvider provider;
    tStatus status;
    provider.ReadTable(status);
    EXPECT_EQ(status.code, c.code);
    EXPECT_FALSE(provider.HasTable());
}

INSTANTIATE_TEST_SUITE_P(Files, DmiProviderFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DmiProvider, FolderInPlaceOfTheTableIsUnreadable) {
    folder.Write("smbios_entry_point", kEntry64);
    // Writing a file below it turns DMI itself into a folder, so the name exists but has no
    // contents to read.
    folder.Write("DMI/inside", "x");
    cKvSmBiosDmiProvider provider;
    EXPECT_EQ(Read(provider), KVPXI_ERROR_WMI_PROPERTY_READ);
    EXPECT_FALSE(provider.HasTable());
}

TEST_F(DmiProvider, QueryAfterAFailedReadReadsAgain) {
    folder.Write("smbios_entry_point", kEntry64);
    cKvSmBiosDmiProvider provider;
    uint32_t size = 0;
    EXPECT_EQ(provider.GetSystemProductName(nullptr, &size), KVPXI_ERROR_WMI_PROPERTY_READ);
    folder.Write("DMI", kTable);
    // The too-small answer proves that the table was read this time: the needed size, 14 with the
    // terminating NUL, can come from nowhere else.
    EXPECT_EQ(provider.GetSystemProductName(nullptr, &size), KVPXI_ERROR_SMBIOS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, sizeof "Controller D4");
}

TEST_F(DmiProvider, AReadReplacesTheHeldTable) {
    folder.Write("smbios_entry_point", kEntry64);
    folder.Write("DMI", kTable);
    cKvSmBiosDmiProvider provider;
    ASSERT_EQ(Read(provider), 0);
    std::filesystem::remove(folder.Path() / "DMI");
    // A failed read drops the table held before it, so a caller does not go on with data whose
    // source is gone.
    EXPECT_EQ(Read(provider), KVPXI_ERROR_WMI_PROPERTY_READ);
    EXPECT_FALSE(provider.HasTable());
}

TEST(DmiProcessProvider, IsTheDmiProviderWithNoTableAtStart) {
    // The pointer form of the cast gives null on a mismatch, hence the assertion before its use.
    // The provider is shared by the whole process, so a test in this program that reads through it
    // would break the check for an empty start.
    auto* provider = dynamic_cast<cKvSmBiosDmiProvider*>(&KvSmBiosProvider());
    ASSERT_NE(provider, nullptr);
    EXPECT_FALSE(provider->HasTable());
}

}  // namespace
