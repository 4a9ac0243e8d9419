// Every call into the two closed libraries fails once, and warns once, inside a full
// scenario through the exports: each export reports what it must, the next call after
// the fault is gone succeeds, and no connection or bridge session is left open.
#include <gtest/gtest.h>

#include <string>

#include "KVPXIeSMu.h"
#include "simulators/kvsim_control.h"
#include "support/LibraryUnderTest.h"
#include "SweepFixture.h"
#include "support/TestSupport.h"

namespace {

constexpr int32_t kFailure = -200001;
constexpr int32_t kWarning = 200002;
using sweep::kVendor;
constexpr const char* kModel = sweep::kEmbeddedModel;
constexpr const char* kModule = sweep::kEmbeddedModule;
constexpr char kSmbus[] = "SMBus 0";

// One installation for the whole program: the library reads the registry once per
// process.
sweep::Installation* gInstallation = nullptr;

class InstallationEnvironment : public testing::Environment {
public:
    void SetUp() override { gInstallation = new sweep::Installation; }
    void TearDown() override {
        delete gInstallation;
        gInstallation = nullptr;
    }
};

std::string Chassis(const std::string& faults) { return sweep::ChassisJson(faults); }

struct Outcome {
    int32_t count = 0;      // status of GetCount
    uint32_t modules = 0;   // modules found
    int32_t information = 0;
    int32_t eeprom = 0;
    int32_t p2p = 0;
    int32_t smbus = 0;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.count == b.count && a.modules == b.modules && a.information == b.information &&
           a.eeprom == b.eeprom && a.p2p == b.p2p && a.smbus == b.smbus;
}

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{count " << o.count << ", modules " << o.modules << ", information "
               << o.information << ", eeprom " << o.eeprom << ", p2p " << o.p2p << ", smbus "
               << o.smbus << "}";
}

class ClosedLibraryFaults : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library_.Loaded()) << library_.Error(); }
    void TearDown() override {
        kvsim_smbus_Reset();
        kvsim_pxibaf_Reset();
    }

    static void UseChassis(const std::string& json) { gInstallation->UseChassis(json); }

    // Each query runs on modules discovered afresh, so that each meets the fault first.
    Outcome Scenario() {
        const auto& api = library_.Api();
        Outcome outcome;
        outcome.count = api.GetCount(kVendor, kModel, &outcome.modules);
        uint32_t value = 0;
        api.GetCount(kVendor, kModel, &value);
        outcome.information = api.GetInformation(kModule, kSmbus, 101, &value);
        api.GetCount(kVendor, kModel, &value);
        uint8_t image[256];
        outcome.eeprom = api.GetChassisEEPROM(kModule, kSmbus, image);
        api.GetCount(kVendor, kModel, &value);
        const uint32_t first[3] = {1, 0, 0}, second[3] = {1, 1, 0};
        outcome.p2p = api.GetEmbeddedP2PSupport(kModule, kSmbus, first, second, &value);
        uint32_t readLength = 0;
        uint8_t data[4];
        outcome.smbus =
            api.SMBusOperation(kModule, kSmbus, PXISA_SMBUS_READ_BYTE, 0xA1, 0x10, 0, 0, nullptr,
                               &readLength, data);
        return outcome;
    }

    // A close that fails does no work in the simulator, so its connection stays counted:
    // then every successful open must have been followed by a close call.
    static void ExpectEveryOpenClosed(const std::string& fault, int32_t injected) {
        if (fault == "402" && injected < 0) {
            EXPECT_EQ(kvsim_smbus_CallCount(402), kvsim_smbus_CallCount(401));
        } else {
            EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
        }
        if (fault == "1024" && injected < 0) {
            EXPECT_EQ(kvsim_pxibaf_CallCount(1024), kvsim_pxibaf_CallCount(1023));
        } else {
            EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u);
        }
    }

    kvtest::LibraryUnderTest library_;
};

constexpr int32_t kNoModule = KVPXI_ERROR_INVALID_ARGUMENT;
constexpr Outcome kClean{0, 1, 0, 0, 0, 0};
constexpr Outcome kControllerSkipped{0, 0, kNoModule, kNoModule, kNoModule, 0};

struct FaultCase {
    const char* fault;  // "ORDINAL" or "ORDINAL:ATTRIBUTE"
    Outcome onFailure;
    Outcome onWarning;
};

constexpr Outcome QueriesReport(int32_t code) { return {0, 1, code, code, code, 0}; }
constexpr Outcome ModuleReports(int32_t code) { return {0, 1, code, code, code, code}; }

const FaultCase kFaultCases[] = {
    // The enumeration's own status is the error; a warning from it is never recorded.
    {"481", {kFailure, 0, kNoModule, kNoModule, kNoModule, 0}, kClean},
    {"482", kClean, kClean},
    // A controller whose attributes cannot be read is skipped without a code.
    {"421:1002", kControllerSkipped, kClean},
    {"421:103", kControllerSkipped, kClean},
    {"421:104", kControllerSkipped, kClean},
    {"421:301", kControllerSkipped, kClean},
    // The bus is read after naming: the module is held and reports the failure.
    {"421:105", QueriesReport(kFailure), kClean},
    {"401", ModuleReports(kFailure), ModuleReports(kWarning)},
    {"402", kClean, kClean},
    {"516", QueriesReport(kFailure), QueriesReport(kWarning)},
    {"1023", QueriesReport(kFailure), QueriesReport(kWarning)},
    {"1024", QueriesReport(kFailure), QueriesReport(kWarning)},
    {"1006", QueriesReport(kFailure), QueriesReport(kWarning)},
    {"1012", QueriesReport(kFailure), QueriesReport(kWarning)},
    {"1002", QueriesReport(kFailure), QueriesReport(kWarning)},
    {"1022:3", QueriesReport(kFailure), QueriesReport(kWarning)},
    {"1022:8", QueriesReport(kFailure), QueriesReport(kWarning)},
    {"506", {0, 1, 0, 0, 0, kFailure}, {0, 1, 0, 0, 0, kWarning}},
};

TEST_F(ClosedLibraryFaults, EveryCallFailsAndWarnsOnceAndTheNextCallSucceeds) {
    UseChassis(Chassis(""));
    ASSERT_EQ(Scenario(), kClean);
    for (const FaultCase& c : kFaultCases) {
        for (const int32_t injected : {kFailure, kWarning}) {
            SCOPED_TRACE(std::string(c.fault) + " -> " + std::to_string(injected));
            kvsim_smbus_Reset();
            kvsim_pxibaf_Reset();
            UseChassis(Chassis("\"" + std::string(c.fault) + "\": " + std::to_string(injected)));
            EXPECT_EQ(Scenario(), injected < 0 ? c.onFailure : c.onWarning);
            ExpectEveryOpenClosed(c.fault, injected);
            UseChassis(Chassis(""));
            EXPECT_EQ(Scenario(), kClean) << "the fault is gone";
        }
    }
}

// A module whose first query failed retries the whole refresh on the next one.
TEST_F(ClosedLibraryFaults, FailedRefreshIsRetriedByTheNextQuery) {
    for (const char* fault : {"516", "1002", "1022:8", "401"}) {
        SCOPED_TRACE(fault);
        UseChassis(Chassis("\"" + std::string(fault) + "\": -200001"));
        uint32_t count = 0, value = 0;
        ASSERT_EQ(library_.Api().GetCount(kVendor, kModel, &count), 0);
        EXPECT_EQ(library_.Api().GetInformation(kModule, kSmbus, 101, &value), kFailure);
        UseChassis(Chassis(""));
        EXPECT_EQ(library_.Api().GetInformation(kModule, kSmbus, 101, &value), 0)
            << "same module object, refreshed again";
        EXPECT_EQ(value, 1u) << "attribute 3 of the first link";
    }
}

struct TransactionFault {
    int ordinal;
    int32_t operation;
    uint32_t address;
    uint32_t command;
    std::vector<uint8_t> write;
};

TEST_F(ClosedLibraryFaults, EveryTransactionReportsItsLibraryCode) {
    const TransactionFault transactions[] = {
        {501, 0, 0xA0, 0, {}},      {502, 0, 0xA1, 0, {}},      {503, 1, 0xA0, 0, {4}},
        {504, 2, 0xA1, 0, {}},      {505, 3, 0xA0, 0x10, {1}},  {506, 4, 0xA1, 0x10, {}},
        {507, 5, 0xA0, 0x20, {1, 0}}, {508, 6, 0xA1, 0x20, {}}, {509, 7, 0xA0, 0x40, {1, 0}},
        {510, 8, 0xA0, 0x30, {1, 2}}, {511, 9, 0xA1, 0x30, {}},
    };
    for (const auto& t : transactions) {
        for (const int32_t injected : {kFailure, kWarning}) {
            SCOPED_TRACE(std::to_string(t.ordinal) + " -> " + std::to_string(injected));
            UseChassis(Chassis("\"" + std::to_string(t.ordinal) + "\": " + std::to_string(injected)));
            uint32_t readLength = 0;
            uint8_t data[256];
            EXPECT_EQ(library_.Api().SMBusOperation(kModule, kSmbus, t.operation, t.address,
                                                    t.command, 0,
                                                    static_cast<uint32_t>(t.write.size()),
                                                    t.write.data(), &readLength, data),
                      injected);
            EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new InstallationEnvironment);
    return RUN_ALL_TESTS();
}
