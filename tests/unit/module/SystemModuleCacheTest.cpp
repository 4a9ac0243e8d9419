// The module cache over real description files, the SMBus simulator and a given SMBIOS
// table: which controllers become modules, in which order, what each failure reports,
// and the rebuild of every described pair with one enumeration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PredictedModules.h"
#include "bridgeaccess/tSmbusLibrary.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "simulators/kvsim_control.h"
#include "smbios/cKvSmBiosProvider.h"
#include "source/SystemModuleDiscovery.h"
#include "source/tPXIeSystemModuleCache.h"
#include "support/Registry.h"
#include "support/SystemModuleFixtures.h"
#include "support/TestSupport.h"

namespace {

using namespace nKvPxieSM_4_0_1;
using kvtest::ChassisController;
using kvtest::DescriptionFile;
using Names = std::vector<std::string>;

// Negative, like the other failures these tests inject, while their warnings are positive, such as
// 200002 and 200006. Finding exactly this value in a status therefore shows that the injected code
// arrived there unchanged.
constexpr int32_t kSimulatedFailure = -200001;

// Serves a table given by the test in place of the computer's.
class GivenSmBios : public nKVSMBIOS_1_1::cKvSmBiosProvider {
public:
    // The table is read at the moment of the call, so a test can replace it after the fixture has
    // registered this provider. The size comes from the string, not from a terminator, so tables
    // with zero bytes inside are passed whole.
    void ReadTable(tStatus& status) override {
        StoreTable(reinterpret_cast<const uint8_t*>(table.data()), table.size(), status);
    }
    std::string table = kvtest::SmBiosTable("This Computer");
};

// The default IDs are those a description from Description() asks for, so a controller made with a
// name alone matches. Other IDs, or the same two swapped, make one that discovery passes over.
ChassisController Controller(const char* name, uint16_t vendorId = 0x1AB4,
                             uint16_t productId = 0x0201) {
    ChassisController c;
    c.name = std::string(name);
    c.vendorId = vendorId;
    c.productId = productId;
    return c;
}

// What is not set here keeps the default of DescriptionFile, including the IDs that match
// Controller(). A test that needs another ID value or a product name sets it on the returned
// object before writing the file.
DescriptionFile Description(const char* vendor, const char* model,
                            const char* style = "Remote") {
    DescriptionFile d;
    d.vendor = vendor;
    d.model = model;
    d.style = std::string(style);
    return d;
}

// Each test gets its own folder, database, SMBIOS table and cache, but the database pointer, the
// provider and the environment variables belong to the process. The destructor body runs before
// the members are destroyed, so the provider is withdrawn while smbios_ still exists.
class Cache : public testing::Test {
protected:
    Cache() {
        // A failed ASSERT inside this call only leaves UseDatabaseAt, not the constructor. The
        // trace file lies in the test's own folder, so call counts start from nothing in each
        // test.
        UseDatabaseAt(base_);
        nKVSMBIOS_1_1::KvSetSmBiosProvider(&smbios_);
        kvtest::SetEnv("KVSIM_TRACE", kvtest::LibraryPath(base_.Path() / "trace.txt").c_str());
    }
    ~Cache() override {
        DropDatabase();
        nKVSMBIOS_1_1::KvSetSmBiosProvider(nullptr);
        kvtest::SetEnv("KVSIM_TRACE", nullptr);
        kvtest::SetEnv("KVSIM_CHASSIS", nullptr);
    }

    // A fresh database whose registered base folder is `base`.
    void UseDatabaseAt(const kvtest::TempDir& base) {
        // The old manager has to go before the pointer is overwritten below, or it would leak.
        // This also clears the remembered base folder, so that the folder registered next is the
        // one taken up.
        DropDatabase();
        std::filesystem::create_directories(base.Path() / "PXIe System Modules");
        kvtest::RegisterDescriptionBase(base.Path());
        tStatus status;
        gDeviceDbManager = KvNew<cPxiVoDeviceDbManager>(status);
        ASSERT_EQ(status.code, 0);
    }
    void DropDatabase() {
        // Clearing the pointer makes a second call harmless: after a test has dropped the database
        // itself, the destructor comes here again with null and must not delete the same object
        // twice.
        KvDelete(gDeviceDbManager);
        gDeviceDbManager = nullptr;
        ResetDescriptionBaseFolder();
    }

    void Describe(const std::string& file, const DescriptionFile& description) {
        base_.Write("PXIe System Modules/" + file, kvtest::DescriptionText(description));
    }
    // `faults` is JSON text that applies to the library as a whole, keyed by call number: "481":
    // -52006 makes the enumeration return -52006. Faults of a single controller are set on that
    // controller instead, with keys such as "421:301".
    void Chassis(const std::vector<ChassisController>& controllers,
                 const std::string& faults = "") {
        // A new file each time, so the simulator reads it again.
        const auto path = base_.Write("chassis" + std::to_string(chassisFiles_++) + ".json",
                                      kvtest::ChassisJson(controllers, faults));
        kvtest::SetEnv("KVSIM_CHASSIS", kvtest::LibraryPath(path).c_str());
    }

    uint32_t Discover(const char* vendor, const char* model) {
        // The status is cleared first, so that an error left by an earlier discovery in the same
        // test can neither stop this one nor be taken for its result.
        status_.Init();
        return cache_.Discover(vendor, model, status_);
    }

    // The names of the pair's modules, by position.
    Names HeldNames(const char* vendor, const char* model) {
        Names names;
        const uint32_t count = cache_.CountHeld(vendor, model);
        // Positions count from one: with two modules held, 1 and 2 are asked for. A position that
        // yields no module is left out, so the list comes out shorter than the count and the
        // comparison in the test fails without a null being read.
        for (uint32_t i = 1; i <= count; ++i) {
            tStatus status;
            const tPXIeSystemModule* module =
                cache_.ModuleAt(vendor, model, static_cast<int32_t>(i), status);
            if (module != nullptr) names.push_back(module->name.CStr());
        }
        return names;
    }

    // Trace lines of one simulator ordinal, e.g. "kvsmbus 481".
    size_t Calls(const std::string& call) const {
        // The count covers the whole test so far. A test that has already made discoveries
        // therefore notes the number beforehand and checks the difference.
        return kvtest::CountTracedCalls(base_.Path() / "trace.txt", call);
    }

    kvtest::TempDir base_;
    GivenSmBios smbios_;
    // Members are built in the order of declaration, and the cache's initializer takes this
    // status, so it has to stand before cache_.
    tStatus constructionStatus_;
    tPXIeSystemModuleCache cache_{constructionStatus_};
    tStatus status_;
    int chassisFiles_ = 0;
};

// Of six controllers only Zeta and Alpha pass: the others are disabled, have swapped IDs, have no
// name or have another vendor. Zeta coming before Alpha shows that the order is that of the
// enumeration and not alphabetical, and the missing name is not reported as an error.
TEST_F(Cache, HoldsAModuleForEveryEnabledMatchingControllerInEnumerationOrder) {
    ASSERT_EQ(constructionStatus_.code, 0);
    Describe("vm.ini", Description("V", "M"));
    ChassisController disabled = Controller("Off");
    disabled.enabled = false;
    ChassisController nameless = Controller("unused");
    nameless.name = std::nullopt;
    Chassis({Controller("Zeta"), disabled, Controller("Swapped", 0x0201, 0x1AB4), nameless,
             Controller("Other", 0x1AB5, 0x0201), Controller("Alpha")});

    EXPECT_EQ(Discover("V", "M"), 2u);
    EXPECT_EQ(status_.code, 0);
    EXPECT_EQ(HeldNames("V", "M"), (Names{"V M (Zeta)", "V M (Alpha)"}));

    tStatus status;
    const tPXIeSystemModule* second = cache_.ModuleAt("V", "M", 2, status);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->smbusName.CStr(), "Alpha");
    // Comparing pointers, not names, shows that the lookup by position and the lookup by name
    // reach the same stored module.
    EXPECT_EQ(cache_.FindByName("V M (Alpha)", status), second);
    EXPECT_EQ(status.code, 0);
    // One enumeration, released again: between calls the cache holds no list.
    EXPECT_EQ(Calls("kvsmbus 481"), 1u);
    EXPECT_EQ(Calls("kvsmbus 482"), 1u);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 0u);
}

TEST_F(Cache, LookupsOutsideTheHeldModulesFail) {
    Describe("vm.ini", Description("V", "M"));
    Chassis({Controller("S0"), Controller("S1")});
    ASSERT_EQ(Discover("V", "M"), 2u);

    // With two modules held, 0 and 3 lie just outside the valid range 1 to 2. The negative values
    // would become large positions if they were converted to unsigned before the check.
    for (int32_t index : {0, -1, 3, INT32_MIN}) {
        tStatus status;
        EXPECT_EQ(cache_.ModuleAt("V", "M", index, status), nullptr) << index;
        EXPECT_EQ(status.code, kStatusInvalidArgument) << index;
    }
    // Each name is a near miss of "V M (S0)": another case, a blank too many, a missing bracket,
    // and nothing at all. A lookup that ignored case, trimmed or compared prefixes would accept
    // one of them.
    for (const char* name : {"v m (S0)", "V M (S0) ", "V M (S0", ""}) {
        tStatus status;
        EXPECT_EQ(cache_.FindByName(name, status), nullptr) << name;
        EXPECT_EQ(status.code, kStatusInvalidArgument) << name;
    }
    // Pairs compare exactly, so a model that only starts like "M" has no modules.
    EXPECT_EQ(cache_.CountHeld("V", "M2"), 0u);
    EXPECT_EQ(cache_.CountHeld("V", "m"), 0u);
    tStatus status;
    EXPECT_EQ(cache_.ModuleAt("V", "m", 1, status), nullptr);
    EXPECT_EQ(status.code, kStatusInvalidArgument);
}

TEST_F(Cache, RediscoveryReplacesOnlyThatPairsModules) {
    // One controller gives modules to two pairs of the same IDs, under different names.
    Describe("vm.ini", Description("V", "M"));
    // An embedded description that names no product applies to whatever computer runs it, so this
    // pair takes the same two controllers as the remote one.
    Describe("vn.ini", Description("V", "N", "Embedded"));
    Chassis({Controller("S0"), Controller("S1")});
    ASSERT_EQ(Discover("V", "M"), 2u);
    ASSERT_EQ(Discover("V", "N"), 2u);
    const Names first = HeldNames("V", "M");

    // The second run again gives 2, not 4, and the same names in the same order: the pair's
    // earlier modules are replaced, not added to. The other pair's modules must come through
    // untouched.
    EXPECT_EQ(Discover("V", "M"), 2u);
    EXPECT_EQ(HeldNames("V", "M"), first);
    EXPECT_EQ(HeldNames("V", "N"), (Names{"V N (S0)", "V N (S1)"}));
}

TEST_F(Cache, PairWithoutDescriptionLosesTheModulesItHeld) {
    Describe("vm.ini", Description("V", "M"));
    Chassis({Controller("S0")});
    ASSERT_EQ(Discover("V", "M"), 1u);

    // The database never forgets a description while it lives; a new one does.
    kvtest::TempDir other;
    // The new folder describes another pair, so the database has something to load and the failure
    // below concerns only the missing pair.
    other.Write("PXIe System Modules/x.ini", kvtest::DescriptionText(Description("X", "Y")));
    UseDatabaseAt(other);
    EXPECT_EQ(Discover("V", "M"), 0u);
    EXPECT_EQ(status_.code, kStatusNoDescription);
    EXPECT_EQ(cache_.CountHeld("V", "M"), 0u);
    tStatus status;
    // The module must be gone from the lookup by name as well as from the count of its pair.
    EXPECT_EQ(cache_.FindByName("V M (S0)", status), nullptr);
}

TEST_F(Cache, WithoutDatabaseDiscoveryFailsAndRebuildStillEnumerates) {
    Describe("vm.ini", Description("V", "M"));
    Chassis({Controller("S0")});
    ASSERT_EQ(Discover("V", "M"), 1u);
    DropDatabase();

    // The discovery above has already enumerated once, so the rebuild is measured against this
    // number. The increase by one shows that it enumerates before it finds that there is no
    // database to list pairs from, and the list is released on that path too.
    const size_t enumerations = Calls("kvsmbus 481");
    EXPECT_EQ(cache_.Rebuild(), kStatusNoDbManager);
    EXPECT_EQ(Calls("kvsmbus 481"), enumerations + 1);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 0u);
    EXPECT_EQ(cache_.CountHeld("V", "M"), 1u);  // no pair was listed, so none was touched

    // Unlike the rebuild, a discovery is told its pair, so it drops that pair's modules even when
    // there is no database to ask: one was held before the call and none is afterwards.
    EXPECT_EQ(Discover("V", "M"), 0u);
    EXPECT_EQ(status_.code, kStatusNoDbManager);
    EXPECT_EQ(cache_.CountHeld("V", "M"), 0u);
}

// A count of 0 with code 0 means that the description does not apply to this computer, which is no
// error. A code other than 0 means that the computer's product name could not be obtained for the
// comparison.
struct ApplicabilityCase {
    const char* what;
    std::optional<std::string> smbiosProduct;  // of the embedded description
    std::string computerTable;
    uint32_t count;
    int32_t code;
};

class EmbeddedApplicability : public Cache,
                              public testing::WithParamInterface<ApplicabilityCase> {};

TEST_P(EmbeddedApplicability, DependsOnTheComputersProductName) {
    const ApplicabilityCase& c = GetParam();
    DescriptionFile description = Description("V", "E", "Embedded");
    description.smbiosProduct = c.smbiosProduct;
    Describe("ve.ini", description);
    // Both controllers match, so the result can only be 2 or 0: the product name decides for the
    // pair as a whole, not for single controllers.
    Chassis({Controller("S0"), Controller("S1")});
    smbios_.table = c.computerTable;

    EXPECT_EQ(Discover("V", "E"), c.count);
    EXPECT_EQ(status_.code, c.code);
    EXPECT_EQ(cache_.CountHeld("V", "E"), c.count);
}

const std::string kThisComputer = kvtest::SmBiosTable("This Computer");

// The names compare exactly, so another case counts as another product. The last table is built
// from single characters because a string made from a literal would end at the first zero byte and
// keep only 2 of the 6 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmbeddedApplicability,
    testing::Values(
        ApplicabilityCase{"NoProductNamed", std::nullopt, kThisComputer, 2, 0},
        ApplicabilityCase{"SameProduct", std::string("This Computer"), kThisComputer, 2, 0},
        ApplicabilityCase{"OtherProduct", std::string("Other Computer"), kThisComputer, 0, 0},
        ApplicabilityCase{"ProductInOtherCase", std::string("this computer"), kThisComputer, 0,
                          0},
        ApplicabilityCase{"ComputerNameUnset", std::string("This Computer"),
                          kvtest::SmBiosTable(""), 0, kStatusSmbiosStringUnset},
        ApplicabilityCase{"NoSystemStructure", std::string("This Computer"),
                          std::string{'\x7F', '\x04', '\x00', '\x00', '\x00', '\x00'}, 0,
                          kStatusSmbiosNotPresent}),
    [](const auto& info) { return std::string(info.param.what); });

// The value is written as it stands in the description file, quotation marks included, and
// std::nullopt leaves the key out. The number of names is also the count expected from the
// discovery.
struct VidPidCase {
    const char* what;
    std::optional<std::string> value;
    Names names;
    int32_t code;
};

class SmbusVidPid : public Cache, public testing::WithParamInterface<VidPidCase> {};

TEST_P(SmbusVidPid, NamesTheControllersVendorAndProductIds) {
    const VidPidCase& c = GetParam();
    DescriptionFile description = Description("V", "M");
    description.vidPid = c.value;
    Describe("vm.ini", description);
    // The two controllers have each other's IDs reversed, so reading the halves of the value the
    // wrong way round would still find a module, but the wrong one. 1AB40201 must select vendor
    // 0x1AB4 with product 0x0201, which is Straight.
    Chassis({Controller("Straight"), Controller("Swapped", 0x0201, 0x1AB4)});

    EXPECT_EQ(Discover("V", "M"), c.names.size());
    EXPECT_EQ(status_.code, c.code);
    EXPECT_EQ(HeldNames("V", "M"), c.names);
    // A value that cannot be used stops the discovery before the SMBus.
    if (c.code != 0) EXPECT_EQ(Calls("kvsmbus 481"), 0u);
}

// Leading blanks, a prefix in either case and text after the digits are accepted. Nine digits are
// refused, not cut: the low 32 bits of 11AB40201 are 1AB40201, which would wrongly select
// Straight. An empty value and a missing key fail with different codes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmbusVidPid,
    testing::Values(
        VidPidCase{"Plain", std::string("1AB40201"), {"V M (Straight)"}, 0},
        VidPidCase{"HighHalfIsTheVendor", std::string("02011AB4"), {"V M (Swapped)"}, 0},
        VidPidCase{"PrefixAndLowerCase", std::string("0x1ab40201"), {"V M (Straight)"}, 0},
        VidPidCase{"BlanksAndTextAround", std::string("\" \t0X1AB40201 rev B\""),
                   {"V M (Straight)"}, 0},
        VidPidCase{"NotHexadecimal", std::string("zz"), {}, kStatusDescriptionValue},
        VidPidCase{"Empty", std::string("\"\""), {}, kStatusDescriptionValue},
        VidPidCase{"MoreThan32Bits", std::string("11AB40201"), {}, kStatusDescriptionValue},
        VidPidCase{"Missing", std::nullopt, {}, kStatusKeyMissing}),
    [](const auto& info) { return std::string(info.param.what); });

struct EnumerationCase {
    const char* what;
    std::vector<ChassisController> controllers;
    std::string faults;
    uint32_t count;
    int32_t code;
};

class Enumeration : public Cache, public testing::WithParamInterface<EnumerationCase> {};

// The check for open lists matters most in the failing cases, where an early return could skip the
// release.
TEST_P(Enumeration, OutcomeDecidesTheCountAndTheListIsReleased) {
    const EnumerationCase& c = GetParam();
    Describe("vm.ini", Description("V", "M"));
    Chassis(c.controllers, c.faults);

    EXPECT_EQ(Discover("V", "M"), c.count);
    EXPECT_EQ(status_.code, c.code);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 0u);
}

// The code -52006 stands for an enumeration without controllers and ends as 0 modules and no
// error, while another negative code reaches the caller unchanged. A positive code lets the
// discovery go on and is dropped, so S0 is still held and the status is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Enumeration,
    testing::Values(
        EnumerationCase{"NoControllerIsNoError", {Controller("S0")}, "\"481\": -52006", 0, 0},
        EnumerationCase{"EmptyChassis", {}, "", 0, 0},
        EnumerationCase{"Failure", {Controller("S0")}, "\"481\": -200005", 0, -200005},
        EnumerationCase{"WarningIsNotReported", {Controller("S0")}, "\"481\": 200006", 1, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// The last field belongs to whatever module stands at position 1. That is S1, with status 0, when
// the faulty S0 was skipped, and S0 itself when it was kept.
struct ControllerFaultCase {
    const char* what;
    std::string fault;  // on the first of two matching controllers
    Names names;
    int32_t firstModuleStatus;
};

class ControllerFault : public Cache, public testing::WithParamInterface<ControllerFaultCase> {};

TEST_P(ControllerFault, SkipsOrKeepsThatControllerAloneAndReportsNothing) {
    const ControllerFaultCase& c = GetParam();
    Describe("vm.ini", Description("V", "M"));
    ChassisController faulty = Controller("S0");
    faulty.faults = c.fault;
    Chassis({faulty, Controller("S1")});

    EXPECT_EQ(Discover("V", "M"), c.names.size());
    EXPECT_EQ(status_.code, 0);
    EXPECT_EQ(HeldNames("V", "M"), c.names);
    tStatus status;
    const tPXIeSystemModule* first = cache_.ModuleAt("V", "M", 1, status);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->status.code, c.firstModuleStatus);
}

const std::string kFailure = std::to_string(kSimulatedFailure);

// A failed read of the enabled state, either ID or the name costs S0 its place, while S1 follows
// as usual. The bus is read after the module has its name, so that failure leaves S0 in the cache
// with the error in its own status, not in that of the discovery.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerFault,
    testing::Values(
        ControllerFaultCase{"EnabledReadFails", "\"421:1002\": " + kFailure, {"V M (S1)"}, 0},
        // The controller's record goes into its module's construction, warning and all.
        ControllerFaultCase{"EnabledReadWarns", "\"421:1002\": 200002",
                            {"V M (S0)", "V M (S1)"}, 200002},
        ControllerFaultCase{"VendorReadFails", "\"421:103\": " + kFailure, {"V M (S1)"}, 0},
        ControllerFaultCase{"ProductReadFails", "\"421:104\": " + kFailure, {"V M (S1)"}, 0},
        ControllerFaultCase{"NameReadFails", "\"421:301\": " + kFailure, {"V M (S1)"}, 0},
        ControllerFaultCase{"BusReadFails", "\"421:105\": " + kFailure,
                            {"V M (S0)", "V M (S1)"}, kSimulatedFailure}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Cache, AllocationFailuresLoseNoModuleSilentlyAndLeakNothing) {
    Describe("vm.ini", Description("V", "M"));
    Chassis({Controller("S0"), Controller("S1")});
    ASSERT_EQ(Discover("V", "M"), 2u);  // the descriptions are loaded from here on

    // Out of memory, a discovery leaves the pair empty; a rebuild that fails before it
    // lists the pair leaves the pair as it was.
    struct Operation {
        const char* what;
        std::function<int32_t()> run;
        std::vector<uint32_t> heldAfterOutOfMemory;
    };
    // The last field lists the numbers of modules that may be held after running out of memory. A
    // discovery can only leave 0, while a rebuild leaves 0 or 2, depending on whether it had
    // listed the pairs before it failed.
    const Operation operations[] = {
        {"Discover",
         [&] {
             const uint32_t added = Discover("V", "M");
             EXPECT_EQ(added, cache_.CountHeld("V", "M"));
             return status_.code;
         },
         {0}},
        {"Rebuild", [&] { return cache_.Rebuild(); }, {0, 2}},
    };
    for (const auto& [what, operation, heldAfterOutOfMemory] : operations) {
        // Round n makes the nth allocation fail, so each allocation of the operation gets its
        // turn. If a run needs 40 allocations, round 41 is the first that injects nothing, and it
        // must succeed in full from whatever state the failures before it left.
        for (uint64_t n = 1;; ++n) {
            ASSERT_LT(n, 10000u) << what << ": the sweep does not end";
            KvFailAllocationAt(n);
            const int32_t code = operation();
            // Taken before the injection is switched off, because the count runs from the last
            // arming. Fewer than n allocations mean that the run never reached the one meant to
            // fail.
            const bool failureInjected = KvAllocationsSinceArm() >= n;
            KvFailAllocationAt(0);
            SCOPED_TRACE(std::string(what) + ", allocation " + std::to_string(n));
            const uint32_t held = cache_.CountHeld("V", "M");
            if (!failureInjected) {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(held, 2u);
                break;
            }
            // Either the whole call fails for want of memory (the INI class's document
            // that cannot be created included), or one controller is skipped (a warning
            // of the database may remain).
            if (code == kStatusOutOfMemory || code == kStatusIniDocument) {
                EXPECT_THAT(heldAfterOutOfMemory, testing::Contains(held));
            } else {
                // A single failed allocation may cost one of the two controllers but not both, so
                // at least one module must remain when the call itself does not fail.
                EXPECT_GE(code, 0);
                EXPECT_GE(held, 1u);
            }
        }
    }
}

// S0 has the default IDs and serves both A One and B Two, while S1 has product 0x0301 and serves
// only C Three. Cache's constructor has already run by then, so the folder and the database exist
// when the files are written.
class Rebuild : public Cache {
protected:
    Rebuild() {
        Describe("one.ini", Description("A", "One"));
        Describe("two.ini", Description("B", "Two"));
        DescriptionFile embedded = Description("C", "Three", "Embedded");
        embedded.vidPid = std::string("1AB40301");
        Describe("three.ini", embedded);
        Chassis({Controller("S0"), Controller("S1", 0x1AB4, 0x0301)});
    }
};

TEST_F(Rebuild, GivesEveryPairWhatItsDiscoveryWouldWithOneEnumeration) {
    ASSERT_EQ(Discover("A", "One"), 1u);
    ASSERT_EQ(Discover("B", "Two"), 1u);
    ASSERT_EQ(Discover("C", "Three"), 1u);
    const Names one = HeldNames("A", "One"), two = HeldNames("B", "Two"),
                three = HeldNames("C", "Three");
    // The three discoveries enumerated three times and released as often, so this one number is
    // the base for both call counts below. A rebuild that enumerated for each pair would add three
    // instead of one.
    const size_t enumerations = Calls("kvsmbus 481");

    EXPECT_EQ(cache_.Rebuild(), 0);
    EXPECT_EQ(Calls("kvsmbus 481"), enumerations + 1);
    EXPECT_EQ(Calls("kvsmbus 482"), enumerations + 1);
    EXPECT_EQ(HeldNames("A", "One"), one);
    EXPECT_EQ(HeldNames("B", "Two"), two);
    EXPECT_EQ(HeldNames("C", "Three"), three);
    // Checked against fixed names as well, since the comparisons above would also hold if both
    // sides were empty.
    EXPECT_EQ(one, (Names{"A One (S0)"}));
    EXPECT_EQ(three, (Names{"C Three (S1)"}));
}

TEST_F(Rebuild, FailingFirstPairLeavesEveryPairEmpty) {
    // Remote pairs are listed before embedded ones, each kind in key order: "A" first.
    DescriptionFile bad = Description("A", "Bad");
    bad.vidPid = std::string("zz");
    Describe("bad.ini", bad);
    ASSERT_EQ(Discover("A", "One"), 1u);
    ASSERT_EQ(Discover("C", "Three"), 1u);
    const size_t enumerations = Calls("kvsmbus 481");

    EXPECT_EQ(cache_.Rebuild(), kStatusDescriptionValue);
    // A single discovery with such a value stops before the SMBus, but the rebuild has already
    // made its shared enumeration when it reaches the pair, so one more call is expected and its
    // list must be released.
    EXPECT_EQ(Calls("kvsmbus 481"), enumerations + 1);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 0u);
    // A One and C Three held modules before the call. They must be empty although the rebuild
    // failed before reaching either, so the old contents are not kept beside an incomplete new
    // set.
    for (const auto& [vendor, model] : std::vector<std::pair<const char*, const char*>>{
             {"A", "Bad"}, {"A", "One"}, {"B", "Two"}, {"C", "Three"}}) {
        EXPECT_EQ(cache_.CountHeld(vendor, model), 0u) << vendor << " " << model;
    }
}

// The verdicts of one discovery through the linked SMBus library say, controller by
// controller, what the cache keeps: two pairs whose module names meet, over one
// enumeration shared as a rebuild shares it.
TEST_F(Cache, VerdictsSayWhatDiscoveryTakesAndWhyNot) {
    // Joined with a blank, "A B" and "C" give the same text as "A" and "B C", so both pairs would
    // name the module on S0 "A B C (S0)". A module name can be held only once, so the second pair
    // must be refused it.
    Describe("first.ini", Description("A B", "C"));
    Describe("second.ini", Description("A", "B C"));
    ChassisController disabled = Controller("Off");
    disabled.enabled = false;
    ChassisController nameless = Controller("Nameless");
    nameless.faults = "\"421:301\": " + std::to_string(kSimulatedFailure);
    // One controller for each outcome, in the order of the expected lists: taken or name held,
    // disabled, other IDs, and a failed read of the name.
    Chassis({Controller("S0"), disabled, Controller("Other", 0x1AB4, 0x0500), nameless});
    const tSmbusLibrary& smbus = KvLinkedSmbusLibrary();

    using Outcome = tControllerOutcome;
    struct Expected {
        const char* vendor;
        const char* model;
        std::vector<Outcome> outcomes;
    };
    const Expected pairs[] = {
        {"A B",
         "C",
         {Outcome::kTaken, Outcome::kDisabled, Outcome::kOtherIds, Outcome::kLibraryFailed}},
        {"A",
         "B C",
         {Outcome::kNameHeld, Outcome::kDisabled, Outcome::kOtherIds, Outcome::kLibraryFailed}},
    };
    // Both objects live across the loop: the list so that the pairs share one enumeration, and the
    // predicted modules so that the name taken by the first pair is still known when the second is
    // judged.
    tControllerList controllers(smbus);
    kvclient::PredictedModules predicted(smbus);
    for (const Expected& pair : pairs) {
        SCOPED_TRACE(std::string(pair.vendor) + "|" + pair.model);
        tPairVerdict verdict;
        tStatus status;
        KvDiscoverPair(*gDeviceDbManager, controllers, pair.vendor, pair.model, predicted,
                       verdict, status);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(verdict.outcome, tPairOutcome::kControllersJudged);
        std::vector<Outcome> outcomes;
        for (const tControllerVerdict& controller : verdict.controllers) {
            outcomes.push_back(controller.outcome);
        }
        EXPECT_EQ(outcomes, pair.outcomes);
        // Verdicts stand at the positions of the enumeration: 0 is S0, 2 is Other and 3 is
        // Nameless. The module name is filled in even when the name was already held, and the code
        // of a failed read is kept with its controller.
        EXPECT_EQ(verdict.controllers[0].moduleName.CStr(), std::string("A B C (S0)"));
        EXPECT_EQ(verdict.controllers[2].vendorId, 0x1AB4);
        EXPECT_EQ(verdict.controllers[2].productId, 0x0500);
        EXPECT_EQ(verdict.controllers[3].code, kSimulatedFailure);
        // The cache, discovering the same pairs in the same order, keeps what was taken.
        EXPECT_EQ(Discover(pair.vendor, pair.model), verdict.taken);
    }
    // Released by hand, because the object lives until the end of the test and its list would
    // still be open at the check below.
    controllers.Release();
    // The verdicts' enumeration served both pairs; each Discover made its own.
    EXPECT_EQ(Calls("kvsmbus 481"), 3u);
    EXPECT_EQ(kvsim_smbus_OpenLists(), 0u);
}

}  // namespace
