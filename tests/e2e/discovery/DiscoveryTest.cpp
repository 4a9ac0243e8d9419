// Discovery through the exports of the built library, loaded at run time as a client
// loads it, over real description folders, the SMBus simulator and its trace. Every test
// loads the library afresh after setting the scene, since a load reads the registered
// base folder once, and unloads it at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KVPXIeSMu.h"
#include "support/Bindings.h"
#include "support/Registry.h"
#include "support/SystemModuleFixtures.h"
#include "support/TestSupport.h"

namespace {

using kvtest::ChassisController;
using kvtest::DescriptionFile;
using Names = std::vector<std::string>;

// Equal to KVPXI_NAME_BUFFER_SIZE as the name length test below pins it: 249 + 1 + 5 = 255
// characters and the terminator make 256.
constexpr size_t kNameRoom = 256;

// The default product 0x0201 is the last four digits of Description's default "1AB40201", so a
// controller and a description made with defaults match. A test that wants a controller left out
// passes another product, such as 0x0202.
ChassisController Controller(const char* name, uint16_t productId = 0x0201) {
    ChassisController c;
    c.name = std::string(name);
    c.productId = productId;
    return c;
}

// Only the four fields set here differ from the DescriptionFile defaults. No SMBIOS product is
// given, which matters for the "Embedded" style: such a description is not tied to one computer.
DescriptionFile Description(const char* vendor, const char* model, const char* style = "Remote",
                            const char* vidPid = "1AB40201") {
    DescriptionFile d;
    d.vendor = vendor;
    d.model = model;
    d.style = std::string(style);
    d.vidPid = std::string(vidPid);
    return d;
}

// A test first writes its descriptions and chassis with Describe and Chassis, then calls Load,
// then uses the exports through Count, CountHeld and NamesOf. Api() needs a loaded library, so
// none of these three may be called before Load.
class Discovery : public testing::TestWithParam<kvtest::Binding> {
protected:
    void SetUp() override {
        // The folder exists even for a test that describes nothing in it.
        std::filesystem::create_directories(base_.Path() / "PXIe System Modules");
        kvtest::RegisterDescriptionBase(base_.Path());
        kvtest::SetEnv("KVSIM_TRACE", kvtest::LibraryPath(base_.Path() / "trace.txt").c_str());
        // The POSIX build reads the computer's SMBIOS table from these files.
        base_.Write("smbios/DMI", kvtest::SmBiosTable("This Computer"));
        base_.Write("smbios/smbios_entry_point", kvtest::SmBiosEntryPoint());
        kvtest::SetEnv("KVPXI_SMBIOS_DIR", (base_.Path() / "smbios").string().c_str());
    }
    // The library goes first, while its folder and variables are still there. The variables are
    // then unset because they belong to the process and would otherwise reach the next test.
    void TearDown() override {
        library_.reset();
        for (const char* name : {"KVSIM_TRACE", "KVSIM_CHASSIS", "KVPXI_SMBIOS_DIR"}) {
            kvtest::SetEnv(name, nullptr);
        }
    }

    // emplace destroys a library still held before it builds the next one, so two loads never
    // overlap within a test.
    void Load() {
        library_.emplace(GetParam());
        ASSERT_TRUE(library_->Loaded()) << library_->Error();
    }
    const kvtest::Exports& Api() const { return library_->Api(); }

    // The file name alone decides what is replaced: a second call with the same name overwrites
    // the description, one with a new name adds to those already there.
    void Describe(const std::string& file, const DescriptionFile& description) {
        base_.Write("PXIe System Modules/" + file, kvtest::DescriptionText(description));
    }
    // Writes the whole chassis anew, so a later call replaces the earlier controllers instead of
    // adding to them.
    void Chassis(const std::vector<ChassisController>& controllers) {
        const auto path = base_.Write("chassis.json", kvtest::ChassisJson(controllers));
        kvtest::SetEnv("KVSIM_CHASSIS", kvtest::LibraryPath(path).c_str());
    }

    // Runs a discovery of the pair. The count starts at 99, a number no test expects, so an export
    // that returns without writing it is noticed even where 0 modules are right.
    uint32_t Count(const char* vendor, const char* model, int32_t expectedCode = 0) {
        uint32_t count = 99;
        EXPECT_EQ(Api().GetCount(vendor, model, &count), expectedCode) << vendor << " " << model;
        return count;
    }
    // Asks for the modules held from earlier discoveries, without a new one. The call has to
    // succeed even for a pair that holds none.
    uint32_t CountHeld(const char* vendor, const char* model) {
        uint32_t count = 99;
        EXPECT_EQ(Api().GetCountNoCache(vendor, model, &count), 0);
        return count;
    }
    // Module names and SMBus names at positions 1 to `count`.
    std::pair<Names, Names> NamesOf(const char* vendor, const char* model, uint32_t count) {
        // Positions start at 1, as GetName counts them. The buffers are cleared in each round, so
        // a name left unwritten comes out empty and not as the one before it.
        Names modules, controllers;
        for (uint32_t i = 1; i <= count; ++i) {
            char module[kNameRoom] = {}, smbus[kNameRoom] = {};
            EXPECT_EQ(Api().GetName(vendor, model, static_cast<int32_t>(i), module, smbus), 0);
            modules.push_back(module);
            controllers.push_back(smbus);
        }
        return {modules, controllers};
    }
    // Trace lines of the SMBus simulator that start with `call` ("kvsmbus" for all).
    size_t Calls(const std::string& call) const {
        // The trace covers the whole test, across reloads as well, since the file lies in the
        // test's own folder. To judge a single step, compare the number before and after it.
        return kvtest::CountTracedCalls(base_.Path() / "trace.txt", call);
    }

    // Declared before library_ and so destroyed after it: the folder outlives the library that
    // reads from it.
    kvtest::TempDir base_;
    std::optional<kvtest::LibraryUnderTest> library_;
};

// Of six controllers three drop out: one disabled, one without a name and one whose product 0x0202
// is not the described 0x0201. Zeta stands before Alpha so that sorted names would fail the test.
TEST_P(Discovery, NamesEveryEnabledNamedMatchingControllerInEnumerationOrder) {
    Describe("vm.ini", Description("V", "M"));
    ChassisController off = Controller("Off"), nameless = Controller("unused");
    off.enabled = false;
    nameless.name = std::nullopt;
    ChassisController noBus = Controller("NoBus");
    noBus.faults = "\"421:105\": -200002";  // still counted and named
    Chassis({Controller("Zeta"), off, nameless, Controller("Other", 0x0202), Controller("Alpha"),
             noBus});
    Load();

    ASSERT_EQ(Count("V", "M"), 3u);
    const auto [modules, controllers] = NamesOf("V", "M", 3);
    EXPECT_EQ(modules, (Names{"V M (Zeta)", "V M (Alpha)", "V M (NoBus)"}));
    EXPECT_EQ(controllers, (Names{"Zeta", "Alpha", "NoBus"}));
}

TEST_P(Discovery, RepeatedDiscoveryGivesTheSameNamesAndCountingHeldTouchesNoSmbus) {
    Describe("vm.ini", Description("V", "M"));
    Chassis({Controller("S0"), Controller("S1")});
    Load();
    ASSERT_EQ(Count("V", "M"), 2u);
    const auto first = NamesOf("V", "M", 2);

    // A second discovery replaces the pair's modules; were they added to the first ones, the count
    // would be 4.
    EXPECT_EQ(Count("V", "M"), 2u);
    EXPECT_EQ(NamesOf("V", "M", 2), first);
    // Taken after the last discovery, so that the two held counts are the only calls that could
    // raise the number.
    const size_t smbusCalls = Calls("kvsmbus");
    EXPECT_EQ(CountHeld("V", "M"), 2u);
    // A pair nobody has discovered or described holds 0 modules, and asking for it is no error.
    EXPECT_EQ(CountHeld("V", "Other"), 0u);
    EXPECT_EQ(Calls("kvsmbus"), smbusCalls);
}

TEST_P(Discovery, GetNameOutsideOneToTheCountWritesNothing) {
    Describe("vm.ini", Description("V", "M"));
    Chassis({Controller("S0"), Controller("S1")});
    Load();
    // Both buffers are filled beforehand, so a refusal that still clears or writes one of them
    // shows.
    auto expectNothingAt = [&](int32_t index) {
        char module[kNameRoom] = "untouched", smbus[kNameRoom] = "untouched";
        EXPECT_EQ(Api().GetName("V", "M", index, module, smbus), KVPXI_ERROR_INVALID_ARGUMENT)
            << index;
        EXPECT_STREQ(module, "untouched");
        EXPECT_STREQ(smbus, "untouched");
    };
    expectNothingAt(1);  // nothing is discovered at load
    ASSERT_EQ(Count("V", "M"), 2u);
    // With two modules held, 0 and -1 lie below the first position and 3 is one past the last.
    for (int32_t index : {0, -1, 3}) expectNothingAt(index);
}

// Module names are handed out into callers' buffers of KVPXI_NAME_BUFFER_SIZE bytes: a
// controller whose module name would need more is not taken, one byte less is.
TEST_P(Discovery, ModuleNamesFitTheNameBufferOrTheControllerIsNotTaken) {
    struct Case {
        size_t vendorLength;
        size_t controllerLength;
    };
    // "<vendor> M (<controller>)" is 5 characters longer than vendor and controller.
    const Case cases[] = {{249, 1}, {1, 249}, {124, 126}};
    // Each case fills the buffer exactly: 249 + 1, 1 + 249 and 124 + 126 all give 250, and with
    // the 5 fixed characters 255 plus the terminator. The long part is once the vendor, once the
    // controller and once shared between both.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendorLength << "+" << c.controllerLength);
        const std::string vendor(c.vendorLength, 'V');
        const std::string fits(c.controllerLength, 'C');
        // One character more makes a name of 256, which needs 257 bytes. One such controller
        // stands before the fitting one and one after it, so leaving one out must neither end the
        // enumeration nor use up a position.
        const std::string tooLong(c.controllerLength + 1, 'C');
        const std::string alsoTooLong(c.controllerLength + 1, 'D');
        // A file for each vendor length: n249.ini, n1.ini and n124.ini. Earlier ones stay in the
        // folder, so the rebuild in the third round goes over three pairs.
        const std::string folder = "n" + std::to_string(c.vendorLength);
        Describe(folder + ".ini", Description(vendor.c_str(), "M"));
        Chassis({Controller(tooLong.c_str()), Controller(fits.c_str()),
                 Controller(alsoTooLong.c_str())});
        // Unloads before the next load, so that the description just written is seen by a fresh
        // library and nothing is held from the last round.
        library_.reset();
        Load();

        ASSERT_EQ(Count(vendor.c_str(), "M"), 1u);
        // Heap buffers of exactly the documented size, so that a sanitizer sees one
        // byte written past them.
        std::vector<char> module(KVPXI_NAME_BUFFER_SIZE), smbus(KVPXI_NAME_BUFFER_SIZE);
        ASSERT_EQ(Api().GetName(vendor.c_str(), "M", 1, module.data(), smbus.data()), 0);
        EXPECT_EQ(std::string(module.data()), vendor + " M (" + fits + ")");
        EXPECT_EQ(std::strlen(module.data()), KVPXI_NAME_BUFFER_SIZE - 1u);
        EXPECT_EQ(std::string(smbus.data()), fits);
        // The controllers that were left out are not reachable at a later position either.
        EXPECT_EQ(Api().GetName(vendor.c_str(), "M", 2, module.data(), smbus.data()),
                  KVPXI_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(CountHeld(vendor.c_str(), "M"), 1u);
        // The full rebuild takes the same modules.
        EXPECT_EQ(Api().UpdateCache(), 0);
        EXPECT_EQ(CountHeld(vendor.c_str(), "M"), 1u);
    }
}

TEST_P(Discovery, PairWithoutDescriptionHasNoModules) {
    Describe("vm.ini", Description("V", "M"));
    Chassis({Controller("S0")});
    Load();
    // A missing description is an error of its own, and the count is still written as 0. The held
    // count below reports the same 0 as a success.
    EXPECT_EQ(Count("V", "Unknown", KVPXI_ERROR_NO_DESCRIPTION), 0u);
    EXPECT_EQ(CountHeld("V", "Unknown"), 0u);
    char module[kNameRoom] = {}, smbus[kNameRoom] = {};
    EXPECT_EQ(Api().GetName("V", "Unknown", 1, module, smbus), KVPXI_ERROR_INVALID_ARGUMENT);
}

// The style is "Embedded" and no product is named, so the computer is not compared; both
// controllers carry the described IDs and both are taken.
TEST_P(Discovery, EmbeddedDescriptionWithoutProductFitsEveryComputer) {
    Describe("ve.ini", Description("V", "E", "Embedded"));
    Chassis({Controller("S0"), Controller("S1")});
    Load();
    EXPECT_EQ(Count("V", "E"), 2u);
}

#if !defined(_WIN32)
// The computer's product name comes from the SMBIOS files; under Wine there is no table.
TEST_P(Discovery, EmbeddedDescriptionOfAnotherComputerHasNoModules) {
    DescriptionFile other = Description("V", "Other", "Embedded");
    other.smbiosProduct = std::string("Other Computer");
    Describe("other.ini", other);
    DescriptionFile mine = Description("V", "Mine", "Embedded");
    mine.smbiosProduct = std::string("This Computer");
    Describe("mine.ini", mine);
    Chassis({Controller("S0")});
    Load();
    // The description is known but made for another computer, which gives 0 modules and success,
    // unlike a pair with no description. "Mine" names the product that SetUp puts in the SMBIOS
    // table and gets its one controller.
    EXPECT_EQ(Count("V", "Other"), 0u);
    EXPECT_EQ(Count("V", "Mine"), 1u);
}
#endif

// Three pairs share one chassis. A One and C Three both match product 0x0201 and so both get S0
// and S2, while B Two matches 0x0301 and gets S1 alone.
class Rebuild : public Discovery {
protected:
    void SetUp() override {
        Discovery::SetUp();
        Describe("one.ini", Description("A", "One"));
        Describe("two.ini", Description("B", "Two", "Remote", "1AB40301"));
        Describe("three.ini", Description("C", "Three", "Embedded"));
        Chassis({Controller("S0"), Controller("S1", 0x0301), Controller("S2")});
    }
};

TEST_P(Rebuild, UpdateCacheDiscoversEveryPairWithOneEnumeration) {
    Load();
    EXPECT_EQ(Api().UpdateCache(), 0);
    // One traced call of each kind serves all three pairs; an enumeration for each pair would give
    // 3. This is checked before the Count further down, which is a discovery of its own.
    EXPECT_EQ(Calls("kvsmbus 481"), 1u);
    EXPECT_EQ(Calls("kvsmbus 482"), 1u);
    EXPECT_EQ(CountHeld("A", "One"), 2u);
    EXPECT_EQ(CountHeld("B", "Two"), 1u);
    EXPECT_EQ(CountHeld("C", "Three"), 2u);
    EXPECT_EQ(NamesOf("C", "Three", 2).first, (Names{"C Three (S0)", "C Three (S2)"}));
    // Each pair holds what its own discovery gives.
    const auto rebuilt = NamesOf("A", "One", 2);
    EXPECT_EQ(Count("A", "One"), 2u);
    EXPECT_EQ(NamesOf("A", "One", 2), rebuilt);
}

// "not hex" stands where the IDs belong. The pair A Bad comes before the others both by vendor and
// model and by file name.
TEST_P(Rebuild, MalformedFirstPairLeavesEveryPairEmpty) {
    Describe("bad.ini", Description("A", "Bad", "Remote", "not hex"));
    Load();
    // B Two and C Three hold modules before the rebuild, so the zeros at the end show that these
    // were dropped and not merely never found.
    ASSERT_EQ(Count("B", "Two"), 1u);
    ASSERT_EQ(Count("C", "Three"), 2u);
    // The failure of one description is the result of the whole rebuild, though the other three
    // are well formed.
    EXPECT_EQ(Api().UpdateCache(), KVPXI_ERROR_DESCRIPTION_VALUE);
    for (const auto& [vendor, model] : std::vector<std::pair<const char*, const char*>>{
             {"A", "Bad"}, {"A", "One"}, {"B", "Two"}, {"C", "Three"}}) {
        EXPECT_EQ(CountHeld(vendor, model), 0u) << vendor << " " << model;
    }
}

TEST_P(Discovery, NullArgumentsAreRefusedBeforeAnyWork) {
    Describe("vm.ini", Description("V", "M"));
    Chassis({Controller("S0")});
    Load();
    uint32_t count = 99;
    char module[kNameRoom] = "untouched", smbus[kNameRoom] = "untouched";
    const auto& api = Api();
    // The calls run while this list is built, in the order written, and each has exactly one null
    // argument. Their codes are compared afterwards, so one wrong code does not keep the rest from
    // being tried.
    const std::vector<std::pair<const char*, int32_t>> calls = {
        {"GetCount vendor", api.GetCount(nullptr, "M", &count)},
        {"GetCount model", api.GetCount("V", nullptr, &count)},
        {"GetCount count", api.GetCount("V", "M", nullptr)},
        {"NoCache vendor", api.GetCountNoCache(nullptr, "M", &count)},
        {"NoCache model", api.GetCountNoCache("V", nullptr, &count)},
        {"NoCache count", api.GetCountNoCache("V", "M", nullptr)},
        {"GetName vendor", api.GetName(nullptr, "M", 1, module, smbus)},
        {"GetName model", api.GetName("V", nullptr, 1, module, smbus)},
        {"GetName module", api.GetName("V", "M", 1, nullptr, smbus)},
        {"GetName smbus", api.GetName("V", "M", 1, module, nullptr)},
    };
    for (const auto& [what, code] : calls) EXPECT_EQ(code, KVPXI_ERROR_INVALID_ARGUMENT) << what;
    EXPECT_EQ(count, 99u);
    EXPECT_STREQ(module, "untouched");
    EXPECT_STREQ(smbus, "untouched");
    // Counted from the start of the test, so this also holds the load itself to no SMBus call.
    EXPECT_EQ(Calls("kvsmbus"), 0u);
}

TEST_P(Discovery, ConcurrentCallersAlwaysSeeAWholeDiscovery) {
    // Each export holds the lock for its whole work, so a discovery that is replacing a
    // pair's modules is never seen half done.
    Describe("vm.ini", Description("V", "M"));
    Describe("vn.ini", Description("V", "N", "Remote", "1AB40301"));
    Chassis({Controller("S0"), Controller("S1", 0x0301), Controller("S2")});
    Load();
    // Both pairs are discovered before the threads start. Without this a thread that begins with a
    // held count or GetName could rightly find nothing and be counted as wrong.
    ASSERT_EQ(Count("V", "M"), 2u);
    ASSERT_EQ(Count("V", "N"), 1u);

    constexpr int kThreads = 6;
    constexpr int kRounds = 150;
    std::atomic<int> wrong{0};
    const auto& api = Api();
    // Threads only raise the counter; the one check comes after the join. The 6 threads make 900
    // rounds in all.
    auto caller = [&](int thread) {
        for (int round = 0; round < kRounds; ++round) {
            uint32_t count = 0;
            char module[kNameRoom] = {}, smbus[kNameRoom] = {};
            // Each thread goes through the four kinds of call in turn from a different start:
            // thread 0 begins with GetCount, thread 1 with UpdateCache, and thread 4 with GetCount
            // again. Rebuilds thus run beside reads of the same modules.
            switch ((thread + round) % 4) {
                case 0:
                    if (api.GetCount("V", "M", &count) != 0 || count != 2) ++wrong;
                    break;
                case 1:
                    if (api.UpdateCache() != 0) ++wrong;
                    break;
                case 2:
                    if (api.GetCountNoCache("V", "M", &count) != 0 || count != 2) ++wrong;
                    // V N is read as well because the rebuild replaces both pairs; S1 is its one
                    // module.
                    if (api.GetCountNoCache("V", "N", &count) != 0 || count != 1) ++wrong;
                    break;
                default:
                    // Position 2 is S2, not S1, whose product belongs to V N. A list caught empty
                    // or half filled would give a refusal or another name here.
                    if (api.GetName("V", "M", 2, module, smbus) != 0 ||
                        std::strcmp(module, "V M (S2)") != 0 || std::strcmp(smbus, "S2") != 0) {
                        ++wrong;
                    }
                    break;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(caller, t);
    // The threads use counters and the export table by reference, so all must end before this
    // function does.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_P(Discovery, UnloadWithModulesHeldThenReloadStartsAfresh) {
    Describe("vm.ini", Description("V", "M"));
    Chassis({Controller("S0"), Controller("S1")});
    Load();
    ASSERT_EQ(Count("V", "M"), 2u);
    library_.reset();  // unloads with two modules held; the leak checker sees them freed

    kvtest::TempDir other;
    other.Write("PXIe System Modules/wn.ini", kvtest::DescriptionText(Description("W", "N")));
    // Registered while nothing is loaded, since the coming load takes the base folder from here.
    kvtest::RegisterDescriptionBase(other.Path());
    Load();
    // Nothing held by the unloaded library may survive into the new one.
    EXPECT_EQ(CountHeld("V", "M"), 0u);
    // The chassis is unchanged, and W N is described with the default IDs, so S0 and S1 now belong
    // to it. V M has lost its description with the old folder.
    EXPECT_EQ(Count("W", "N"), 2u);
    EXPECT_EQ(Count("V", "M", KVPXI_ERROR_NO_DESCRIPTION), 0u);
}

// Runs every test of the suite once for each way of binding the exports on this platform, with the
// binding in the test's name.
INSTANTIATE_TEST_SUITE_P(Exports, Discovery, testing::ValuesIn(kvtest::PlatformBindings()),
                         kvtest::BindingName);
// An instantiation covers one suite only, so Rebuild needs its own although it derives from
// Discovery.
INSTANTIATE_TEST_SUITE_P(Exports, Rebuild, testing::ValuesIn(kvtest::PlatformBindings()),
                         kvtest::BindingName);

}  // namespace
