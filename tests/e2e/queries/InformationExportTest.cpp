// PXISA_SystemModule_GetInformation and KVPXI_SystemModule_GetInformation: every
// attribute id, the links a module lacks, values the bridge did not give, the style.
#include "e2e/queries/QueryExportFixture.h"

namespace queries_e2e {
namespace {

using Information = QueryExports;

// One query and its outcome. The value is checked on failure as well, where the export is expected
// to store kNoValue.
struct AttributeCase {
    uint32_t id;
    int32_t code;
    uint32_t value;
};

// The start value 12345 is no expected result in any table, so a query that stores nothing is
// caught even when its code is right.
void ExpectAttributes(const kvtest::Exports& api, const std::string& module,
                      const std::vector<AttributeCase>& cases) {
    for (const AttributeCase& c : cases) {
        uint32_t value = 12345;
        EXPECT_EQ(api.GetInformation(module.c_str(), kSmbus, c.id, &value), c.code) << c.id;
        EXPECT_EQ(value, c.value) << c.id;
    }
}

// The two refusals are distinct: an id that no module has is an invalid argument, while the id of
// link 3 or 4 on a two-link module is known but not supported.
constexpr int32_t kUnknownId = KVPXI_ERROR_INVALID_ARGUMENT;
constexpr int32_t kNoSuchLink = KVPXI_ERROR_NOT_SUPPORTED;

// Links 1 to 4 walk smbus,pop,push8 / push10 / smbus / smbus,pop from bus 5.
TEST_P(Information, EveryStandardAttributeOfAFourLinkModule) {
    UseChassis(Chassis("{\"links\": 4}"));
    // Ids 0 to 5 are the six widths in file order, 100 is the link count, 101 to 104 the link
    // buses and 105 to 108 the link values. For link 1, the walk starts on bus 5, pop goes up to
    // bus 1, and push8 enters device 1 function 0 there, whose secondary bus is 7 and whose value
    // is 18. Ids 6, 99 and 109 lie just outside the ranges.
    ExpectAttributes(Api(), Discover("E"),
                     {{0, 0, 4}, {1, 0, 4}, {2, 0, 8}, {3, 0, 8}, {4, 0, 8}, {5, 0, 8},
                      {100, 0, 4},
                      {101, 0, 7}, {102, 0, 8}, {103, 0, 5}, {104, 0, 1},
                      {105, 0, 18}, {106, 0, 32}, {107, 0, 17}, {108, 0, 16},
                      {6, kUnknownId, kNoValue}, {99, kUnknownId, kNoValue},
                      {109, kUnknownId, kNoValue}, {0xFFFFFFFFu, kUnknownId, kNoValue}});
}

TEST_P(Information, ATwoLinkModuleHasNoLinksThreeAndFour) {
    UseChassis(Chassis("{\"links\": 2}"));
    ExpectAttributes(Api(), Discover("E"),
                     {{100, 0, 2}, {101, 0, 7}, {102, 0, 8}, {105, 0, 18}, {106, 0, 32},
                      {103, kNoSuchLink, kNoValue}, {104, kNoSuchLink, kNoValue},
                      {107, kNoSuchLink, kNoValue}, {108, kNoSuchLink, kNoValue}});
}

// All ones from the bridge means no value; a width written as -1 is a value.
TEST_P(Information, ALinkValueOfAllOnesHasNoValue) {
    UseChassis(Chassis("{\"links\": 4}", "", "\"0xFFFFFFFF\""));
    // The missing value affects only its own id: the refresh still succeeds, and the bus of the
    // same link stays readable.
    ExpectAttributes(Api(), Discover("E"),
                     {{105, KVPXI_ERROR_ATTRIBUTE_NO_VALUE, kNoValue}, {101, 0, 7}});
    // A width of -1 has the same bits as kNoValue, so only the return code 0 tells a caller that
    // it is a real value.
    ExpectAttributes(Api(), Discover("Minus"), {{0, 0, kNoValue}, {5, 0, kNoValue}});
}

TEST_P(Information, FaultsOfTheDescriptionFailEveryStandardQuery) {
    UseChassis(Chassis("{\"links\": 4}"));
    // Blank has a path step with a leading space, and Five lists five widths instead of six.
    // Either fault also fails ids that do not use the faulty entry, such as width 0 for Blank and
    // bus 101 for Five.
    for (const char* model : {"Blank", "Five"}) {
        SCOPED_TRACE(model);
        ExpectAttributes(Api(), Discover(model),
                         {{0, KVPXI_ERROR_DESCRIPTION_VALUE, kNoValue},
                          {101, KVPXI_ERROR_DESCRIPTION_VALUE, kNoValue}});
    }
}

TEST_P(Information, TheVendorAttributeIsTheStyleAndNeedsNoTraffic) {
    UseChassis(Chassis("{\"links\": 4}"));
    const struct {
        const char* model;
        uint32_t style;
    } styles[] = {{"E", 1}, {"R", 2}};
    for (const auto& s : styles) {
        SCOPED_TRACE(s.model);
        const std::string module = Discover(s.model);
        // Clearing after discovery leaves only the two queries below to be judged by the empty
        // trace.
        ClearTrace();
        uint32_t value = 0;
        EXPECT_EQ(Api().KvGetInformation(module.c_str(), kSmbus, KVPXI_ATTR_MODULE_STYLE, &value), 0);
        EXPECT_EQ(value, s.style);
        // Id 1 is a width that the standard export answers, but the vendor export does not. The
        // constant is used here only for its NOT_SUPPORTED code; no link is involved.
        EXPECT_EQ(Api().KvGetInformation(module.c_str(), kSmbus, 1, &value), kNoSuchLink);
        EXPECT_EQ(value, kNoValue);
        EXPECT_EQ(Trace(), std::vector<std::string>{});
    }
}

TEST_P(Information, ArgumentsAreCheckedBeforeAnyValueIsStored) {
    UseChassis(Chassis("{\"links\": 4}"));
    const std::string module = Discover("E");
    // The braced list compiles only while both exports have the same function type.
    for (auto get : {Api().GetInformation, Api().KvGetInformation}) {
        uint32_t value = 12345;
        EXPECT_EQ(get(nullptr, kSmbus, 0, &value), KVPXI_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(get(module.c_str(), nullptr, 0, &value), KVPXI_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(value, 12345u) << "rejected before the lock: nothing stored";
        EXPECT_EQ(get(module.c_str(), kSmbus, 0, nullptr), KVPXI_ERROR_INVALID_ARGUMENT);
        // An unknown module is found out under the lock, which always stores a value.
        EXPECT_EQ(get("Query E (SMBus 9)", kSmbus, 0, &value), KVPXI_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(value, kNoValue);
    }
    EXPECT_EQ(kvsim_smbus_CallCount(401), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bindings, Information,
                         testing::ValuesIn(kvtest::PlatformBindings()),
                         kvtest::BindingName);

}  // namespace
}  // namespace queries_e2e
