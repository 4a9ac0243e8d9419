// KVPXI_SystemModule_GetEmbeddedP2PSupport: answers from the description's table, one
// direction at a time; addresses checked before the lock; remote modules have no table.
#include "e2e/queries/QueryExportFixture.h"

namespace queries_e2e {
namespace {

using PeerToPeer = QueryExports;

// One PCI function. In the description's table it is a hexadecimal word with the bus in the high
// byte and device * 8 + function in the low byte, so 1:1.0 is 0108.
struct Address {
    uint32_t bus, device, function;
};

// The order of the pair matters, because the table is looked up from first to second.
struct Question {
    Address first, second;
    int32_t code;
    uint32_t supported;  // 7: left as it was
};

void ExpectAnswers(const kvtest::Exports& api, const std::string& module,
                   const std::vector<Question>& questions) {
    for (const Question& q : questions) {
        const uint32_t first[3] = {q.first.bus, q.first.device, q.first.function};
        const uint32_t second[3] = {q.second.bus, q.second.device, q.second.function};
        SCOPED_TRACE(std::to_string(first[0]) + ":" + std::to_string(first[1]) + "." +
                     std::to_string(first[2]) + " -> " + std::to_string(second[0]) + ":" +
                     std::to_string(second[1]) + "." + std::to_string(second[2]));
        // An answer is 0 or 1, so a remaining 7 shows that the call stored nothing.
        uint32_t supported = 7;
        EXPECT_EQ(api.GetEmbeddedP2PSupport(module.c_str(), kSmbus, first, second, &supported),
                  q.code);
        EXPECT_EQ(supported, q.supported);
    }
}

// Four links: 0100 reaches 0108 and 0200, 0108 reaches 0200, 0200 reaches 0100.
TEST_P(PeerToPeer, OnlyTheFirstPortsListCounts) {
    UseChassis(Chassis("{\"links\": 4}"));
    // Ports that are listed but not connected give code 0 and answer 0. An address missing from
    // the Ports line, such as 0300 or 0101, is an error instead, whichever side of the pair it is
    // on.
    ExpectAnswers(Api(), Discover("E"),
                  {
                      {{1, 0, 0}, {1, 1, 0}, 0, 1},
                      {{1, 1, 0}, {1, 0, 0}, 0, 0},  // 0108 does not list 0100
                      {{1, 1, 0}, {2, 0, 0}, 0, 1},
                      {{2, 0, 0}, {1, 0, 0}, 0, 1},
                      {{2, 0, 0}, {1, 1, 0}, 0, 0},
                      {{1, 0, 0}, {1, 0, 0}, 0, 0},  // a port need not reach itself
                      {{3, 0, 0}, {1, 0, 0}, KVPXI_ERROR_INVALID_ARGUMENT, 7},
                      {{1, 0, 0}, {1, 0, 1}, KVPXI_ERROR_INVALID_ARGUMENT, 7},
                  });
}

// Bus 255, device 31 and function 7 are addresses; one past them is refused even where
// the port word it makes is listed (30:8 makes 00:1f.0's word, 254:32.0 ff:00.0's).
TEST_P(PeerToPeer, TheLastBusDeviceAndFunctionAreAddresses) {
    UseChassis(Chassis("{\"links\": 4}"));
    // The Edge table is a ring: 00F8 to FFFF, FFFF to 0107, 0107 to FF00, and FF00 back to 00F8.
    // The refused addresses would otherwise find a port: 30 * 8 + 8 is 248, or F8, and bus 254
    // with device 32 carries into the bus byte and gives FF00. Range checks therefore have to come
    // before the word is built.
    ExpectAnswers(Api(), Discover("Edge"),
                  {
                      {{0, 31, 0}, {255, 31, 7}, 0, 1},
                      {{255, 31, 7}, {1, 0, 7}, 0, 1},
                      {{1, 0, 7}, {255, 0, 0}, 0, 1},
                      {{255, 0, 0}, {0, 31, 0}, 0, 1},
                      {{0, 31, 0}, {1, 0, 7}, 0, 0},
                      {{0, 30, 8}, {255, 31, 7}, KVPXI_ERROR_INVALID_ARGUMENT, 7},
                      {{254, 32, 0}, {0, 31, 0}, KVPXI_ERROR_INVALID_ARGUMENT, 7},
                      {{1, 0, 7}, {254, 32, 0}, KVPXI_ERROR_INVALID_ARGUMENT, 7},
                      {{256, 0, 0}, {0, 31, 0}, KVPXI_ERROR_INVALID_ARGUMENT, 7},
                  });
}

// Two links choose the two-link table, where 0100 and 0108 reach each other.
TEST_P(PeerToPeer, ATwoLinkModuleUsesItsOwnTable) {
    UseChassis(Chassis("{\"links\": 2}"));
    const std::string module = Discover("E");
    const uint32_t a[3] = {1, 0, 0}, b[3] = {1, 1, 0}, c[3] = {2, 0, 0};
    uint32_t supported = 7;
    // The same question, 0108 to 0100, is answered 0 by the four-link table, so a 1 proves that
    // the two-link table was used. In that table 0200 is no port at all, which makes the next call
    // an error rather than a plain no.
    EXPECT_EQ(Api().GetEmbeddedP2PSupport(module.c_str(), kSmbus, b, a, &supported), 0);
    EXPECT_EQ(supported, 1u);
    EXPECT_EQ(Api().GetEmbeddedP2PSupport(module.c_str(), kSmbus, a, c, &supported),
              KVPXI_ERROR_INVALID_ARGUMENT);
}

TEST_P(PeerToPeer, AddressesOutOfRangeAreRejectedBeforeTheModuleIsAsked) {
    UseChassis(Chassis("{\"links\": 4}"));
    const std::string module = Discover("E");
    const uint32_t good[3] = {1, 0, 0};
    // Each entry breaks one limit: 255 for the bus, 31 for the device, 7 for the function. Packed
    // unchecked, 1:0.8 would become 0108, which is a listed port. Each address is tried on both
    // sides of the pair, so neither check can be missing.
    const uint32_t bad[][3] = {{256, 0, 0}, {1, 32, 0}, {1, 0, 8}, {0xFFFFFFFFu, 0, 0}};
    for (const auto& address : bad) {
        uint32_t supported = 7;
        EXPECT_EQ(Api().GetEmbeddedP2PSupport(module.c_str(), kSmbus, address, good, &supported),
                  KVPXI_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(Api().GetEmbeddedP2PSupport(module.c_str(), kSmbus, good, address, &supported),
                  KVPXI_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(supported, 7u);
    }
    uint32_t supported = 7;
    EXPECT_EQ(Api().GetEmbeddedP2PSupport(nullptr, kSmbus, good, good, &supported),
              KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Api().GetEmbeddedP2PSupport(module.c_str(), nullptr, good, good, &supported),
              KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Api().GetEmbeddedP2PSupport(module.c_str(), kSmbus, nullptr, good, &supported),
              KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Api().GetEmbeddedP2PSupport(module.c_str(), kSmbus, good, nullptr, &supported),
              KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Api().GetEmbeddedP2PSupport(module.c_str(), kSmbus, good, good, nullptr),
              KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(supported, 7u);
    // This also relies on discovery itself not making call 401, and on TearDown resetting the
    // counters after the test before.
    EXPECT_EQ(kvsim_smbus_CallCount(401), 0u) << "the module was never asked";
}

// The Remote description contains the same tables as E, where this pair is answered 1. The module
// style alone causes the refusal, and it does so before any refresh, as the empty trace shows.
TEST_P(PeerToPeer, ARemoteModuleIsNotSupportedWithoutAnyTraffic) {
    UseChassis(Chassis("{\"links\": 4}"));
    const std::string module = Discover("R");
    ClearTrace();
    const uint32_t first[3] = {1, 0, 0}, second[3] = {1, 1, 0};
    uint32_t supported = 7;
    EXPECT_EQ(Api().GetEmbeddedP2PSupport(module.c_str(), kSmbus, first, second, &supported),
              KVPXI_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(supported, 7u);
    EXPECT_EQ(Trace(), std::vector<std::string>{});
}

// The prefix Bindings is shared by the query suites, and the suite name after it keeps the
// generated test names apart.
INSTANTIATE_TEST_SUITE_P(Bindings, PeerToPeer,
                         testing::ValuesIn(kvtest::PlatformBindings()),
                         kvtest::BindingName);

}  // namespace
}  // namespace queries_e2e
