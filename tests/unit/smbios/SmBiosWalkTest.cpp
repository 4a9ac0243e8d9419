// The table walk and the product-name query over crafted tables, the read-once rule and
// the process-wide provider.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quarks/memory/memory.h"
#include "smbios/cKvSmBiosProvider.h"
#include "unit/smbios/SmBiosTables.h"

using namespace nKvPxieSM_4_0_1;
using namespace nKvPxieSM_4_0_1::nKVSMBIOS_1_1;
using namespace smbiostest;

namespace {

// The longest product name that is accepted, and below it the shortest that is refused.
const std::string k128(128, 'N');
const std::string k129(129, 'N');

struct WalkCase {
    const char* name;
    Bytes table;
    int32_t code;
    std::string product;  // expected when the code is not an error
};

// The product name's string number sits at offset 5, so a formatted length of 6 just holds it and
// 5 does not. In the zero-length case the first NUL pair is at offsets 4 and 5, which puts the
// next structure at 6. In the case that would leave the table, a length of 0xF0 (240) meets a
// table of 20 bytes. Damage in front of a type 1 structure ends as not present, because the walk
// cannot get to it; damage inside the type 1 structure is malformed.
const WalkCase kWalkCases[] = {
    {"name_is_first_string", SystemInformation(1, {"Controller A1"}), 0, "Controller A1"},
    {"name_is_third_string", SystemInformation(3, {"Maker", "Unused", "Controller C3"}), 0,
     "Controller C3"},
    {"name_after_other_structures",
     Join({BiosInformation(), Structure(2, 8, {1}, {}), SystemInformation(2, {"Maker", "Box 2"})}), 0,
     "Box 2"},
    {"first_type_1_wins", Join({SystemInformation(1, {"First"}), SystemInformation(1, {"Second"})}), 0,
     "First"},
    {"name_after_end_of_table_structure", Join({EndOfTable(), SystemInformation(1, {"Late"})}), 0,
     "Late"},
    {"zero_length_structure_is_stepped_over",
     Join({Bytes{0x02, 0x00, 0x11, 0x22, 0x00, 0x00}, SystemInformation(1, {"After"})}), 0, "After"},
    {"unset_name_warns", SystemInformation(0, {"Maker"}), KVPXI_WARNING_SMBIOS_STRING_UNSET, ""},
    {"name_of_128_characters", SystemInformation(2, {"Maker", k128}), 0, k128},
    {"name_of_129_characters", SystemInformation(2, {"Maker", k129}), KVPXI_ERROR_SMBIOS_MALFORMED, ""},
    {"formatted_length_6_holds_the_name", SystemInformation(1, {"Short"}, 6), 0, "Short"},
    {"formatted_length_5_lacks_the_name", SystemInformation(1, {"Short"}, 5),
     KVPXI_ERROR_SMBIOS_NOT_PRESENT, ""},
    {"string_set_ends_before_the_name", SystemInformation(3, {"Maker", "Other"}),
     KVPXI_ERROR_SMBIOS_MALFORMED, ""},
    {"empty_string_set", SystemInformation(1, {}), KVPXI_ERROR_SMBIOS_MALFORMED, ""},
    {"no_type_1", Join({BiosInformation(), EndOfTable()}), KVPXI_ERROR_SMBIOS_NOT_PRESENT, ""},
    {"empty_table", {}, KVPXI_ERROR_SMBIOS_NOT_PRESENT, ""},
    // The first structure's length jumps over the type 1 behind it and out of the table.
    {"walk_would_leave_the_table",
     Join({Bytes{0x00, 0xF0, 0x00, 0x00}, SystemInformation(1, {"Hidden"})}),
     KVPXI_ERROR_SMBIOS_NOT_PRESENT, ""},
    // Ends on a single NUL: the search for the pair must not look past the last byte.
    {"last_string_set_lacks_its_final_nul", Bytes{0x00, 0x05, 0x00, 0x00, 0x00, 'A', 0x00},
     KVPXI_ERROR_SMBIOS_NOT_PRESENT, ""},
    {"type_byte_alone_at_the_end", Join({EndOfTable(), Bytes{0x01}}), KVPXI_ERROR_SMBIOS_NOT_PRESENT,
     ""},
    {"formatted_area_runs_past_the_end", Bytes{0x01, 0x20, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00},
     KVPXI_ERROR_SMBIOS_MALFORMED, ""},
    {"formatted_area_ends_with_the_table", Bytes{0x01, 0x08, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00},
     KVPXI_ERROR_SMBIOS_MALFORMED, ""},
    {"name_unterminated_at_the_end",
     Join({Bytes{0x01, 0x08, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00}, Bytes{'B', 'o', 'x'}}),
     KVPXI_ERROR_SMBIOS_MALFORMED, ""},
    {"skipped_string_unterminated_at_the_end",
     Join({Bytes{0x01, 0x08, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00}, Bytes{'M', 'a', 'k', 'e', 'r'}}),
     KVPXI_ERROR_SMBIOS_MALFORMED, ""},
};

class ProductNameWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(ProductNameWalk, AnswersFromTheTableAlone) {
    const WalkCase& c = GetParam();
    // The provider keeps an exact-size copy, so a read past the table's end is caught by
    // the address sanitizer.
    ServedTableProvider provider(c.table);
    // Far larger than the longest accepted name with its NUL, 129 bytes, so a buffer that is too
    // small cannot hide the code under test.
    char buffer[1024];
    // The fill makes an untouched buffer recognizable in the failure branch.
    std::memset(buffer, 'Z', sizeof buffer);
    uint32_t size = sizeof buffer;
    EXPECT_EQ(provider.GetSystemProductName(buffer, &size), c.code);
    EXPECT_EQ(size, sizeof buffer) << "a fitting buffer keeps its size";
    // Zero and positive codes count as answers, so a warning still has to leave a terminated
    // string, here an empty one.
    if (c.code >= 0) {
        EXPECT_EQ(std::string(buffer), c.product);
    } else {
        EXPECT_EQ(buffer[0], 'Z') << "a failed query writes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, ProductNameWalk, testing::ValuesIn(kWalkCases),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                             return std::string(info.param.name);
                         });

class ProductNameBuffer : public testing::Test {
protected:
    ServedTableProvider provider{SystemInformation(2, {"Maker", "Controller B2"})};
    // 13 characters and the terminating NUL: 14.
    const uint32_t needed = sizeof "Controller B2";
};

TEST_F(ProductNameBuffer, SizeQueryWithoutBufferThenFetch) {
    // The usual two steps: a size of 0 with no buffer brings back the needed size, and the second
    // call fetches the name into a buffer of exactly that size.
    uint32_t size = 0;
    EXPECT_EQ(provider.GetSystemProductName(nullptr, &size), KVPXI_ERROR_SMBIOS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, needed);
    // The NUL takes the last of the 14 characters, so c_str() ends at the NUL the query wrote and
    // the comparison sees the 13 characters before it.
    std::string buffer(size, 'Z');
    EXPECT_EQ(provider.GetSystemProductName(&buffer[0], &size), 0);
    EXPECT_STREQ(buffer.c_str(), "Controller B2");
    EXPECT_EQ(size, needed);
}

TEST_F(ProductNameBuffer, OneByteShortWritesNothing) {
    char buffer[16];
    std::memset(buffer, 'Z', sizeof buffer);
    // The array could hold the name; the announced size of 13 is what counts. The query must
    // report 14 and write nothing, not even a shortened name.
    uint32_t size = needed - 1;
    EXPECT_EQ(provider.GetSystemProductName(buffer, &size), KVPXI_ERROR_SMBIOS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(buffer[0], 'Z');
}

TEST_F(ProductNameBuffer, NullSizePointerIsRefusedBeforeAnyRead) {
    char buffer[16];
    // The read counter shows that the argument is checked first: a bad call must not cost a table
    // read.
    EXPECT_EQ(provider.GetSystemProductName(buffer, nullptr), KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(provider.reads, 0);
}

TEST_F(ProductNameBuffer, NullBufferWithEnoughSizeIsRefused) {
    uint32_t size = 64;
    // A null buffer counts as a size query just while the size is too small. With room announced
    // for the name there is nowhere to put it, so the call is refused and the size stays as it
    // was.
    EXPECT_EQ(provider.GetSystemProductName(nullptr, &size), KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(size, 64u);
}

TEST(SmBiosReadOnce, HeldTableIsNeverReadAgain) {
    ServedTableProvider provider(SystemInformation(1, {"Box"}));
    char buffer[16];
    uint32_t size = sizeof buffer;
    ASSERT_EQ(provider.GetSystemProductName(buffer, &size), 0);
    // Changes what a second read would deliver. The answer stays "Box" and the counter stays at 1,
    // so the second query used the provider's own copy.
    provider.table = Join({BiosInformation()});
    EXPECT_EQ(provider.GetSystemProductName(buffer, &size), 0);
    EXPECT_STREQ(buffer, "Box");
    EXPECT_EQ(provider.reads, 1);
}

TEST(SmBiosReadOnce, TableWithoutTheNameIsKeptToo) {
    ServedTableProvider provider(BiosInformation());
    uint32_t size = 0;
    EXPECT_EQ(provider.GetSystemProductName(nullptr, &size), KVPXI_ERROR_SMBIOS_NOT_PRESENT);
    // A missing structure is an answer about a table that was read well, not a failed read, so the
    // table stays held and the repeated query does not read again.
    EXPECT_EQ(provider.GetSystemProductName(nullptr, &size), KVPXI_ERROR_SMBIOS_NOT_PRESENT);
    EXPECT_EQ(provider.reads, 1);
    EXPECT_EQ(size, 0u);
}

TEST(SmBiosReadOnce, FailedReadIsRetriedByTheNextQuery) {
    ServedTableProvider provider(SystemInformation(1, {"Box"}));
    // From here ReadTable frees the held table and records this code, so each query finds no table
    // and tries once more.
    provider.failure = KVPXI_ERROR_WMI_PROPERTY_READ;
    uint32_t size = 16;
    char buffer[16];
    EXPECT_EQ(provider.GetSystemProductName(buffer, &size), KVPXI_ERROR_WMI_PROPERTY_READ);
    EXPECT_FALSE(provider.HasTable());
    EXPECT_EQ(provider.GetSystemProductName(buffer, &size), KVPXI_ERROR_WMI_PROPERTY_READ);
    EXPECT_EQ(provider.reads, 2);
    provider.failure = 0;
    EXPECT_EQ(provider.GetSystemProductName(buffer, &size), 0);
    EXPECT_EQ(provider.GetSystemProductName(buffer, &size), 0);
    // Two failed reads and one good one; the fourth query is served from the table kept by the
    // third.
    EXPECT_EQ(provider.reads, 3);
}

TEST(SmBiosTableSize, LargestTableIsKeptAndOneByteMoreIsMalformed) {
    Bytes largest = SystemInformation(1, {"Big"});
    // The added zeros follow the type 1 structure, so the walk finds the name before it reaches
    // them. The needed size below is 4: "Big" and its NUL.
    largest.resize(kMaxSmBiosTableSize, 0);
    ServedTableProvider provider(largest);
    uint32_t size = 0;
    EXPECT_EQ(provider.GetSystemProductName(nullptr, &size), KVPXI_ERROR_SMBIOS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);

    // The first provider holds its own copy, so growing this vector leaves it alone. The extra
    // byte is refused when the table is stored, before any search for the name.
    largest.push_back(0);
    ServedTableProvider oversized(largest);
    EXPECT_EQ(oversized.GetSystemProductName(nullptr, &size), KVPXI_ERROR_SMBIOS_MALFORMED);
    EXPECT_FALSE(oversized.HasTable());
}

TEST(SmBiosGuard, AnErrorInTheStatusStopsBeforeTheRead) {
    ServedTableProvider provider(SystemInformation(1, {"Box"}));
    tStatus status;
    // An error already in the status must pass through unchanged, with its code and file, and the
    // output value must not be touched.
    status.Record(-7, "C", "earlier", 3);
    tString value;
    value.Assign("kept");
    provider.GetFieldString(kFieldSystemProductName, value, status);
    // The test provider counts a read before it looks at the status, so zero means that ReadTable
    // was not even called.
    EXPECT_EQ(provider.reads, 0);
    EXPECT_STREQ(value.CStr(), "kept");
    EXPECT_EQ(status.code, -7);
    EXPECT_STREQ(status.file, "earlier");
}

TEST(SmBiosFindStructure, FindsTheFirstOfATypeAndRecordsItsOwnFile) {
    const Bytes bios = BiosInformation();
    ServedTableProvider provider(Join({bios, SystemInformation(1, {"Box"}), EndOfTable()}));
    tStatus status;
    provider.ReadTable(status);
    const uint8_t* system = provider.FindStructure(1, status);
    ASSERT_EQ(status.code, 0);
    const uint8_t* first = provider.FindStructure(0, status);
    // Type 0 opens the table, so the distance to type 1 is the whole first structure: 18 formatted
    // bytes, strings of 13 and 5 bytes with their NULs, and one closing NUL, 37 in all.
    EXPECT_EQ(system - first, static_cast<ptrdiff_t>(bios.size()));

    // A type that is absent gives a null pointer and an error in the status, recorded under the
    // provider's own file name and component.
    EXPECT_EQ(provider.FindStructure(4, status), nullptr);
    EXPECT_EQ(status.code, KVPXI_ERROR_SMBIOS_NOT_PRESENT);
    EXPECT_STREQ(status.file, "cKvSmBiosProvider");
    EXPECT_STREQ(status.component, "KVPXIeSMu");
}

TEST(SmBiosFieldString, StructureTypeComesFromTheFieldIdentifier) {
    ServedTableProvider provider(
        Join({SystemInformation(1, {"Maker"}), Structure(2, 8, {2}, {"Board maker", "Board X"})}));
    tStatus status;
    tString value;
    // The identifier is 0x204: structure type 2 in the second byte, offset 4 in the lowest. The
    // byte there is 2, which picks "Board X". Had the type been ignored, offset 4 of the type 1
    // structure would have given "Maker".
    provider.GetFieldString((2u << 8) | 4u, value, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_STREQ(value.CStr(), "Board X");
}

// Width codes 0 and 1 both mean one byte, 2 means two, 3 means four and 4 means eight. A field
// fits when its offset plus its width is at most 8: a word at 6 ends exactly there, a word at 7
// would need a ninth byte.
struct FieldCase {
    const char* name;
    uint32_t widthCode;
    uint32_t offset;
    int32_t code;
};

// Against a structure whose formatted area is 8 bytes long.
const FieldCase kFieldCases[] = {
    {"byte_code_0_last_byte", 0, 7, 0},
    {"byte_code_1_last_byte", 1, 7, 0},
    {"byte_past_the_area", 0, 8, KVPXI_ERROR_SMBIOS_NOT_PRESENT},
    {"word_fits", 2, 6, 0},
    {"word_past_the_area", 2, 7, KVPXI_ERROR_SMBIOS_NOT_PRESENT},
    {"dword_fits", 3, 4, 0},
    {"dword_past_the_area", 3, 5, KVPXI_ERROR_SMBIOS_NOT_PRESENT},
    {"qword_fits", 4, 0, 0},
    {"qword_past_the_area", 4, 1, KVPXI_ERROR_SMBIOS_NOT_PRESENT},
    {"unknown_width_5", 5, 4, KVPXI_ERROR_SMBIOS_MALFORMED},
    {"unknown_width_15", 15, 4, KVPXI_ERROR_SMBIOS_MALFORMED},
};

class FieldCheck : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldCheck, FieldMustLieInTheFormattedArea) {
    const FieldCase& c = GetParam();
    ServedTableProvider provider(SystemInformation(1, {"Box"}));
    tStatus status;
    provider.ReadTable(status);
    const uint8_t* structure = provider.FindStructure(1, status);
    // The width code goes above bit 16, the type in the second byte and the offset in the lowest:
    // a dword at offset 5 of type 1 is 0x30105.
    provider.CheckField(structure, (c.widthCode << 16) | (1u << 8) | c.offset, status);
    EXPECT_EQ(status.code, c.code);
}

INSTANTIATE_TEST_SUITE_P(Widths, FieldCheck, testing::ValuesIn(kFieldCases),
                         [](const testing::TestParamInfo<FieldCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SmBiosCheckField, StructureOutsideTheTableIsMalformed) {
    const Bytes table = SystemInformation(1, {"Box"});
    ServedTableProvider provider(table);
    tStatus read;
    provider.ReadTable(read);
    const uint8_t* start = provider.FindStructure(1, read);
    const uint8_t elsewhere[8] = {1, 8, 0, 0, 1, 1, 0, 0};
    // Three ways to be outside: no pointer, a well-formed structure in other memory, and the
    // table's last byte, where a four-byte header no longer fits. Each gets a fresh status, since
    // an earlier error would hide the later results.
    for (const uint8_t* structure :
         {static_cast<const uint8_t*>(nullptr), elsewhere, start + table.size() - 1}) {
        tStatus status;
        provider.CheckField(structure, kFieldSystemProductName, status);
        EXPECT_EQ(status.code, KVPXI_ERROR_SMBIOS_MALFORMED);
    }
}

// Disarms the allocation hook however the test is left, so that a refusal still pending cannot
// strike a later test.
struct HookReset {
    ~HookReset() { KvFailAllocationAt(0); }
};

TEST(SmBiosAllocation, EveryRefusedAllocationFailsCleanly) {
    HookReset reset;
    const std::string name(100, 'L');  // long enough to need memory of its own
    // Refuses the first allocation, then the second, and so on, until a query finishes with fewer
    // than nth allocations. That last round ran undisturbed and must return the full name; it also
    // ends the loop.
    for (uint64_t nth = 1;; ++nth) {
        // A new provider each round, so the query has to read and store the table again and passes
        // through the same allocations. It is built before the hook is armed, which keeps the
        // round to the query itself.
        ServedTableProvider provider(SystemInformation(1, {name}));
        char buffer[256];
        uint32_t size = sizeof buffer;
        KvFailAllocationAt(nth);
        const int32_t code = provider.GetSystemProductName(buffer, &size);
        // Read before the hook is disarmed, because the count is relative to the last arming.
        const bool reached = KvAllocationsSinceArm() >= nth;
        KvFailAllocationAt(0);
        if (!reached) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(std::string(buffer), name);
            break;
        }
        EXPECT_EQ(code, KVPXI_ERROR_OUT_OF_MEMORY) << "allocation " << nth;
    }
}

TEST(SmBiosProcessProvider, ReplacementAndRestore) {
    cKvSmBiosProvider& platform = KvSmBiosProvider();
    ServedTableProvider replacement(SystemInformation(1, {"Double"}));
    KvSetSmBiosProvider(&replacement);
    EXPECT_EQ(&KvSmBiosProvider(), &replacement);
    // The replacement is a local object, so it must be taken out before the test returns. Null
    // brings back the platform's provider, the same object as before.
    KvSetSmBiosProvider(nullptr);
    EXPECT_EQ(&KvSmBiosProvider(), &platform);
}

}  // namespace
