// The system module's construction over a simulated controller and a description file:
// its names, its style, its controller bus, where each failure ends up, and the opening
// that every query shares.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridgeaccess/kvsmbus.h"
#include "pxiHardwareDatabase/iPxiDeviceIni.h"
#include "source/tPXIeSystemModule.h"
#include "support/SystemModuleFixtures.h"
#include "support/TestSupport.h"

namespace {

using namespace nKvPxieSM_4_0_1;

// Negative, so it counts as a failure, unlike the positive 200004 used for the warning below.
constexpr int32_t kSimulatedFailure = -200003;

// A description that keeps nothing of its own: the module reads its keys directly.
class BareDescription : public iPxiDeviceIni {
public:
    void GetVendor(tString&, tStatus&) override {}
    void GetModel(tString&, tStatus&) override {}
    // No error is recorded here, so a file with a missing or unknown style still passes the check
    // after Load in Prepare, and the fault first shows in the module's constructor.
    void Parse(tStatus&) override {}
};

class SystemModule : public testing::Test {
protected:
    // The controller list stays open for the whole test because the modules are built from its
    // handles. A module local to a test is destroyed before this runs, so the list and
    // description_ outlive it.
    ~SystemModule() override {
        if (list_ != nullptr) kvsmbus_ReleaseControllerList(count_, list_);
        kvtest::SetEnv("KVSIM_CHASSIS", nullptr);
    }

    // Loads a description with `style` and a chassis holding `controller`; returns the
    // controller's handle.
    uint64_t Prepare(const kvtest::ChassisController& controller,
                     std::optional<std::string> style = std::string("Remote")) {
        kvtest::DescriptionFile file;
        file.style = style;
        tStatus status;
        description_.Load(
            kvtest::LibraryPath(dir_.Write("module.ini", kvtest::DescriptionText(file))).c_str(),
            0, status);
        EXPECT_EQ(status.code, 0);
        const auto chassis = dir_.Write("chassis.json", kvtest::ChassisJson({controller}));
        kvtest::SetEnv("KVSIM_CHASSIS", chassis.string().c_str());
        int32_t enumeration = 0;
        list_ = kvsmbus_ListControllers(&count_, &enumeration);
        EXPECT_EQ(enumeration, 0);
        EXPECT_EQ(count_, 1u);
        // The checks above do not stop the test, so an enumeration without a list returns 0 here
        // instead of reading through a null pointer.
        return list_ == nullptr ? 0 : list_[0];
    }

    kvtest::TempDir dir_;
    BareDescription description_;
    uint64_t* list_ = nullptr;
    uint32_t count_ = 0;
};

TEST_F(SystemModule, TakesItsNameFromVendorModelAndController) {
    kvtest::ChassisController controller;
    controller.name = "S3";
    // The value needs more than one byte, so a bus number narrowed to 8 bits would come out as 7
    // and fail the check.
    controller.bus = 0x0107;
    const uint64_t handle = Prepare(controller);
    tStatus caller;
    tPXIeSystemModule module("V1", "M2", handle, &description_, caller);

    EXPECT_STREQ(module.name.CStr(), "V1 M2 (S3)");
    EXPECT_STREQ(module.smbusName.CStr(), "S3");
    EXPECT_STREQ(module.vendor.CStr(), "V1");
    EXPECT_STREQ(module.model.CStr(), "M2");
    // The module keeps the pointer it was given, so the description has to live at least as long
    // as the module.
    EXPECT_EQ(module.description, &description_);
    EXPECT_EQ(module.controllerBus, 0x0107);
    EXPECT_EQ(module.moduleStyle, kModuleStyleRemote);
    EXPECT_EQ(module.status.code, 0);
    EXPECT_EQ(caller.code, 0);
}

struct StyleCase {
    std::optional<std::string> style;
    int32_t moduleStyle;
    int32_t code;  // kept in the module
};

class ModuleStyle : public SystemModule, public testing::WithParamInterface<StyleCase> {};

// A bad style is recorded in the module and not in the caller's status. The constructor has set
// the name by then but skips the bus, which stays 0 instead of the simulated controller's 5.
TEST_P(ModuleStyle, IsReadExactlyAndAFaultIsKeptInTheModule) {
    const StyleCase& c = GetParam();
    const uint64_t handle = Prepare(kvtest::ChassisController{}, c.style);
    tStatus caller;
    tPXIeSystemModule module("V", "M", handle, &description_, caller);

    EXPECT_EQ(module.moduleStyle, c.moduleStyle);
    EXPECT_EQ(module.status.code, c.code);
    EXPECT_EQ(caller.code, 0);
    EXPECT_STREQ(module.name.CStr(), "V M (SMBus 0)");  // still named, so still cached
    // The bus is read only while nothing has failed.
    EXPECT_EQ(module.controllerBus, c.code == 0 ? 5 : 0);
}

// The style must match to the letter: a small initial or a blank inside the quotation marks is
// refused. A missing key gives the same code as an unknown word.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleStyle,
    testing::Values(StyleCase{std::string("Remote"), kModuleStyleRemote, 0},
                    StyleCase{std::string("Embedded"), kModuleStyleEmbedded, 0},
                    StyleCase{std::string("remote"), kModuleStyleNone, kStatusDescriptionValue},
                    StyleCase{std::string("\"Remote \""), kModuleStyleNone,
                              kStatusDescriptionValue},
                    StyleCase{std::nullopt, kModuleStyleNone, kStatusDescriptionValue}));

// In both cases the name cannot be obtained: one controller has none, and for the other the read
// itself fails. The expected code tells the two apart.
struct NamingCase {
    const char* what;
    kvtest::ChassisController controller;
    int32_t code;  // left in the caller's status
};

NamingCase NoName() {
    kvtest::ChassisController c;
    c.name = std::nullopt;
    return {"NoName", c, kStatusResultAbsent};
}

NamingCase NameReadFails() {
    kvtest::ChassisController c;
    c.faults = "\"421:301\": " + std::to_string(kSimulatedFailure);
    return {"NameReadFails", c, kSimulatedFailure};
}

class Naming : public SystemModule, public testing::WithParamInterface<NamingCase> {};

// The outcome is the reverse of a bad style: the error goes to the caller and the module's own
// status stays 0. Whoever builds a module must therefore check the caller's status, as the module
// alone does not show that it is unusable.
TEST_P(Naming, FailureStaysWithTheCallerSoTheModuleIsDropped) {
    const uint64_t handle = Prepare(GetParam().controller);
    tStatus caller;
    tPXIeSystemModule module("V", "M", handle, &description_, caller);

    EXPECT_EQ(caller.code, GetParam().code);
    EXPECT_EQ(module.status.code, 0);
    EXPECT_TRUE(module.name.Empty());
    EXPECT_EQ(module.moduleStyle, kModuleStyleNone);  // nothing after the naming ran
}

INSTANTIATE_TEST_SUITE_P(Cases, Naming, testing::Values(NoName(), NameReadFails()),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(SystemModule, BusReadFailureIsReportedByEveryQueryButNotByTheName) {
    kvtest::ChassisController controller;
    controller.faults = "\"421:105\": " + std::to_string(kSimulatedFailure);
    const uint64_t handle = Prepare(controller);
    tStatus caller;
    tPXIeSystemModule module("V", "M", handle, &description_, caller);

    EXPECT_EQ(caller.code, 0);
    EXPECT_EQ(module.status.code, kSimulatedFailure);
    EXPECT_STREQ(module.name.CStr(), "V M (SMBus 0)");

    tStatus query;
    // The prologue passes the failure kept since construction into the status of the query, so a
    // query on this module fails without having to read the bus again.
    module.QueryPrologue(query);
    EXPECT_EQ(query.code, kSimulatedFailure);
    // A query that already failed keeps its own error.
    tStatus failed;
    // The status already holds -1 when the prologue runs, and the module's -200003 must not
    // replace it: the first error wins.
    failed.Record(-1, "test", "test", 1);
    module.QueryPrologue(failed);
    EXPECT_EQ(failed.code, -1);
}

TEST_F(SystemModule, WarningIsKeptInTheModuleWithoutFailingItsQueries) {
    kvtest::ChassisController controller;
    // The same read of the name as in NameReadFails, but with a positive code. The name is still
    // used and the bus is still read as 5. The warning stays in the module, and neither the caller
    // nor a query sees it.
    controller.faults = "\"421:301\": 200004";
    const uint64_t handle = Prepare(controller);
    tStatus caller;
    tPXIeSystemModule module("V", "M", handle, &description_, caller);

    EXPECT_EQ(caller.code, 0);
    EXPECT_EQ(module.status.code, 200004);
    EXPECT_STREQ(module.name.CStr(), "V M (SMBus 0)");
    EXPECT_EQ(module.controllerBus, 5);

    tStatus query;
    module.QueryPrologue(query);
    EXPECT_EQ(query.code, 0);
}

}  // namespace
