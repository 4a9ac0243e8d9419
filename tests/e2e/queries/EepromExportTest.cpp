// PXISA_SystemModule_GetChassisEEPROM and the refresh behind every query: the checks of
// the image, the image handed out whatever they found, one read until a refresh succeeds.
#include <algorithm>

#include "e2e/queries/QueryExportFixture.h"

namespace queries_e2e {
namespace {

using Eeprom = QueryExports;

// The first query triggers the refresh. Everything after ClearTrace has to be answered from what
// that refresh kept: the raw image, the link count, the link buses and values, and the
// description's widths and peer-to-peer table.
TEST_P(Eeprom, AValidFourLinkImageIsReadOnceAndLaterQueriesCauseNoTraffic) {
    const std::vector<uint8_t> image = Image(1);
    UseChassis(Chassis(HexEeprom(image)));
    const std::string module = Discover("E");
    // The 0xA5 fill makes bytes the export did not write show up in the comparison, which covers
    // all 256 bytes.
    std::vector<uint8_t> buffer(256, 0xA5);
    ASSERT_EQ(Api().GetChassisEEPROM(module.c_str(), kSmbus, buffer.data()), 0);
    EXPECT_EQ(buffer, image);
    // These two checks show that the trace records both simulators. Without them, the empty trace
    // expected at the end would also pass if tracing did not work.
    EXPECT_GT(TracedCalls("kvsmbus"), 0u);
    EXPECT_GT(TracedCalls("kvpxibaf"), 0u);

    ClearTrace();
    uint32_t value = 0;
    ASSERT_EQ(Api().GetInformation(module.c_str(), kSmbus, PXISA_ATTR_LINK_COUNT, &value), 0);
    EXPECT_EQ(value, 4u);
    for (uint32_t id : {0u, 5u, 101u, 104u, 105u, 108u}) {
        EXPECT_EQ(Api().GetInformation(module.c_str(), kSmbus, id, &value), 0) << id;
    }
    // The buffer still holds the image from the first call, so it is wiped; otherwise a second
    // call that copied nothing would pass.
    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_EQ(Api().GetChassisEEPROM(module.c_str(), kSmbus, buffer.data()), 0);
    EXPECT_EQ(buffer, image);
    const uint32_t first[3] = {1, 0, 0}, second[3] = {1, 1, 0};
    EXPECT_EQ(Api().GetEmbeddedP2PSupport(module.c_str(), kSmbus, first, second, &value), 0);
    EXPECT_EQ(Api().GetEmbeddedP2PSupport(module.c_str(), kSmbus, first, second, &value), 0);
    EXPECT_EQ(Trace(), std::vector<std::string>{}) << "no SMBus or bridge call after the refresh";
}

// Each image goes to the caller whatever the checks found; a failed check is not kept,
// so the next query reads the EEPROM again.
TEST_P(Eeprom, ChecksOfTheImage) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        int32_t code;
    };
    std::vector<uint8_t> zeros(256, 0);
    zeros[0] = 0x5A;
    zeros[1] = 0x31;
    zeros[121] = 0x8B;  // 0x5A + 0x31: the checksum's own bytes are not summed
    const std::vector<uint8_t> erased(256, 0xFF);  // what a blank EEPROM reads
    const Case cases[] = {
        {"four links", Image(1), 0},
        {"two links", Image(0), 0},
        {"zero but the signature", zeros, 0},
        {"link configuration 2", Image(2), KVPXI_ERROR_EEPROM_UNRECOGNISED},
        {"link configuration 255", Image(255), KVPXI_ERROR_EEPROM_UNRECOGNISED},
        {"checksum off by one", Image(1, kSignature, 1), KVPXI_ERROR_EEPROM_CHECKSUM},
        {"checksum off by 256", Image(1, kSignature, 256), KVPXI_ERROR_EEPROM_CHECKSUM},
        {"signature and checksum wrong", Image(1, {0x5B, 0x31, 0x00}, 1),
         KVPXI_ERROR_EEPROM_UNRECOGNISED},
        // Each signature byte counts, whatever the checksum says.
        {"signature byte 0 wrong", Image(1, {0x5B, 0x31, 0x00}), KVPXI_ERROR_EEPROM_UNRECOGNISED},
        {"signature byte 1 wrong", Image(1, {0x5A, 0x30, 0x00}), KVPXI_ERROR_EEPROM_UNRECOGNISED},
        {"signature byte 2 wrong", Image(1, {0x5A, 0x31, 0x01}), KVPXI_ERROR_EEPROM_UNRECOGNISED},
        {"signature bytes swapped", Image(1, {0x31, 0x5A, 0x00}), KVPXI_ERROR_EEPROM_UNRECOGNISED},
        {"erased", erased, KVPXI_ERROR_EEPROM_UNRECOGNISED},
    };
    // The cases share one module name, yet "two links" must give 2 right after "four links" gave
    // 4. Each Discover therefore has to yield a module that no longer holds the previous image.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseChassis(Chassis(HexEeprom(c.image)));
        const std::string module = Discover("E");
        // The simulator's counter runs on through the cases, so reads are counted as a difference
        // taken after discovery.
        const uint32_t readsBefore = kvsim_smbus_CallCount(516);
        std::vector<uint8_t> buffer(256, 0xA5);
        // The signature outranks the checksum: with both wrong, the code is UNRECOGNISED. An error
        // of 256 alters only the high checksum byte, at offset 122, so that case fails only if
        // both bytes are compared.
        EXPECT_EQ(Api().GetChassisEEPROM(module.c_str(), kSmbus, buffer.data()), c.code);
        EXPECT_EQ(buffer, c.image);
        uint32_t value = 0;
        EXPECT_EQ(Api().GetInformation(module.c_str(), kSmbus, PXISA_ATTR_LINK_COUNT, &value),
                  c.code);
        // Byte 124 picks the link count: 1 gives 4 and 0 gives 2. Any other value is refused even
        // under a correct checksum, as the cases with 2 and 255 show. A failed query stores
        // kNoValue.
        EXPECT_EQ(value, c.code == 0 ? (c.image[124] == 1 ? 4u : 2u) : kNoValue);
        // Two queries were made. A good image is read by the first and reused by the second,
        // giving 1; a refused image is read by both, giving 2.
        EXPECT_EQ(kvsim_smbus_CallCount(516) - readsBefore, c.code == 0 ? 1u : 2u)
            << "read again only while the refresh fails";
    }
}

// The fault strikes while the module is being built, not during a refresh. Discovery still counts
// and names the module, but every query then returns the stored construction code, -200002,
// instead of trying the hardware.
TEST_P(Eeprom, AModuleWhoseConstructionFailedLeavesTheBufferUntouched) {
    UseChassis(Chassis("{\"links\": 4}", R"("faults": {"421:105": -200002})"));
    const std::string module = Discover("E");
    std::vector<char> name(256), smbus(256);
    EXPECT_EQ(Api().GetName(kVendor, "E", 1, name.data(), smbus.data()), 0);
    EXPECT_EQ(module, name.data()) << "still named";

    std::vector<uint8_t> buffer(256, 0xA5);
    EXPECT_EQ(Api().GetChassisEEPROM(module.c_str(), kSmbus, buffer.data()), -200002);
    EXPECT_EQ(buffer, std::vector<uint8_t>(256, 0xA5));
    // The exports differ in what a failure does to the output. Both information queries overwrite
    // the 7 with kNoValue, while the peer-to-peer query leaves it alone, so the value is set to 7
    // again before each call.
    uint32_t value = 7;
    EXPECT_EQ(Api().GetInformation(module.c_str(), kSmbus, 0, &value), -200002);
    EXPECT_EQ(value, kNoValue);
    value = 7;
    EXPECT_EQ(Api().KvGetInformation(module.c_str(), kSmbus, 0, &value), -200002);
    EXPECT_EQ(value, kNoValue);
    const uint32_t first[3] = {1, 0, 0}, second[3] = {1, 1, 0};
    value = 7;
    EXPECT_EQ(Api().GetEmbeddedP2PSupport(module.c_str(), kSmbus, first, second, &value),
              -200002);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(kvsim_smbus_CallCount(401), 0u) << "no query reaches the EEPROM";
}

TEST_P(Eeprom, ArgumentsAndUnknownModules) {
    UseChassis(Chassis("{\"links\": 4}"));
    const std::string module = Discover("E");
    std::vector<uint8_t> buffer(256, 0xA5);
    EXPECT_EQ(Api().GetChassisEEPROM(nullptr, kSmbus, buffer.data()), KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Api().GetChassisEEPROM(module.c_str(), nullptr, buffer.data()),
              KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Api().GetChassisEEPROM(module.c_str(), kSmbus, nullptr), KVPXI_ERROR_INVALID_ARGUMENT);
    // The chassis has the single controller SMBus 0, so no module bears this name. The buffer
    // stays as it was here too, unlike the value of an information query, which becomes kNoValue
    // for an unknown module.
    EXPECT_EQ(Api().GetChassisEEPROM("Query E (SMBus 1)", kSmbus, buffer.data()),
              KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(buffer, std::vector<uint8_t>(256, 0xA5));
    EXPECT_EQ(kvsim_smbus_CallCount(401), 0u);
}

// Every call of the refresh fails in turn: the query reports the library's code, and the
// next query on the same module, with the fault gone, reads everything again.
TEST_P(Eeprom, EachFailingCallIsReportedAndTheNextQueryRetries) {
    // Each key makes one simulator call fail with -200001. 1024 is the bridge close, so a failing
    // close alone is enough to fail the query.
    for (const char* fault : {"401", "516", "1023", "1024", "1006", "1012", "1002", "1022:3",
                              "1022:8"}) {
        SCOPED_TRACE(fault);
        UseChassis(Chassis("{\"links\": 4}", "\"faults\": {\"" + std::string(fault) + "\": -200001}"));
        const std::string module = Discover("E");
        const uint32_t closesBefore = kvsim_pxibaf_CallCount(1024);
        uint32_t value = 0;
        EXPECT_EQ(Api().GetInformation(module.c_str(), kSmbus, 101, &value), -200001);
        EXPECT_EQ(value, kNoValue);
        // Whichever call failed, the SMBus connection must have been closed again on the way out.
        EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
        if (std::string(fault) == "1024") {
            // The simulator counts a session whose close failed as open; forget it.
            EXPECT_EQ(kvsim_pxibaf_CallCount(1024) - closesBefore, 1u);
            kvsim_pxibaf_Reset();
        }
        EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u);

        // Only the chassis is swapped and Discover is not called again, so the same module has to
        // recover by itself. The single further read shows that the failed refresh was not kept,
        // and 7 is the bus that Link1 leads to.
        UseChassis(Chassis("{\"links\": 4}"));
        const uint32_t readsBefore = kvsim_smbus_CallCount(516);
        EXPECT_EQ(Api().GetInformation(module.c_str(), kSmbus, 101, &value), 0);
        EXPECT_EQ(value, 7u);
        EXPECT_EQ(kvsim_smbus_CallCount(516) - readsBefore, 1u);
    }
}

// The bridge is closed only when it was opened; a failed open is retried like the rest.
TEST_P(Eeprom, AFailedBridgeOpenIsNotClosedAndIsRetried) {
    UseChassis(Chassis("{\"links\": 4}", R"("faults": {"1023": -300010})"));
    const std::string module = Discover("E");
    std::vector<uint8_t> buffer(256);
    EXPECT_EQ(Api().GetChassisEEPROM(module.c_str(), kSmbus, buffer.data()), -300010);
    EXPECT_EQ(kvsim_pxibaf_CallCount(1023), 1u);
    EXPECT_EQ(kvsim_pxibaf_CallCount(1024), 0u);
    EXPECT_EQ(kvsim_pxibaf_CallCount(1006), 0u) << "no path is walked";

    UseChassis(Chassis("{\"links\": 4}"));
    EXPECT_EQ(Api().GetChassisEEPROM(module.c_str(), kSmbus, buffer.data()), 0);
    EXPECT_EQ(kvsim_pxibaf_CallCount(1024), 1u);
}

// The suite is named after the alias Eeprom, not after QueryExports, so this name has to match the
// one in the TEST_P lines. Each test then runs once per platform binding; without the
// instantiation none would run.
INSTANTIATE_TEST_SUITE_P(Bindings, Eeprom,
                         testing::ValuesIn(kvtest::PlatformBindings()),
                         kvtest::BindingName);

}  // namespace
}  // namespace queries_e2e
