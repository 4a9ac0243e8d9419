// Descriptions, chassis and trace of the module query tests.
#include "e2e/queries/QueryExportFixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "support/Registry.h"

namespace queries_e2e {
namespace {

// Used as the Link1 path of both the two-link and the four-link section, so link 1 leads to the
// same bus in either configuration.
constexpr char kFourLinkPaths[] = "smbus,pop,push8";
// Deliberately one-sided: 0100 lists 0108 but not the other way round, so a lookup that ignores
// direction gives a wrong answer.
constexpr char kFourLinkP2P[] = "Ports = 0100,0108,0200\n0100 = 0108,0200\n0108 = 0200\n0200 = 0100\n";

// A module description; every model shares the controller's IDs.
std::string Description(const std::string& model, const std::string& style,
                        const std::string& widths, const std::string& firstPath,
                        const std::string& fourLinkP2P = kFourLinkP2P) {
    // 1AB40201 is the vendor ID 0x1AB4 followed by the product ID 0x0201 of the controller in
    // Chassis; change them together. The steps are hexadecimal: push10 is device 2 function 0, not
    // device 1 function 2.
    return "[ModuleId]\nVendor = Query\nModel = " + model +
           "\nSMBUSVIDPID = 1AB40201\n\n[ModuleParams]\nModuleStyle = " + style +
           "\nPossibleLinkTypes = x4,x8\nMaximumLinkWidths = " + widths +
           "\n\n[2LinkBusNumbers]\nLink1 = " + firstPath + "\nLink2 = push10\n"
           "\n[4LinkBusNumbers]\nLink1 = " + firstPath +
           "\nLink2 = push10\nLink3 = smbus\nLink4 = smbus,pop\n"
           "\n[2LinkP2PConnectivity]\nPorts = 0100,0108\n0100 = 0108\n0108 = 0100\n"
           "\n[4LinkP2PConnectivity]\n" + fourLinkP2P;
}

// Writes the descriptions once for the whole test program. The folder is a member, so the files
// last as long as the environment object and serve every test.
class DescriptionFolder : public testing::Environment {
public:
    void SetUp() override {
        const char* folder = "PXIe System Modules/";
        dir_.Write(std::string(folder) + "e.ini",
                   Description("E", "Embedded", "4,4,8,8,8,8", kFourLinkPaths));
        dir_.Write(std::string(folder) + "r.ini",
                   Description("R", "Remote", "4,4,8,8,8,8", kFourLinkPaths));
        // A blank after a comma: the step " pop" is no step.
        dir_.Write(std::string(folder) + "blank.ini",
                   Description("Blank", "Embedded", "4,4,8,8,8,8", "smbus, pop,push8"));
        dir_.Write(std::string(folder) + "five.ini",
                   Description("Five", "Embedded", "4,4,8,8,8", kFourLinkPaths));
        dir_.Write(std::string(folder) + "minus.ini",
                   Description("Minus", "Embedded", "-1,-1,-1,-1,-1,-1", kFourLinkPaths));
        // Ports at the ends of the address ranges: 00:1f.0, 01:00.7, ff:00.0, ff:1f.7.
        dir_.Write(std::string(folder) + "edge.ini",
                   Description("Edge", "Embedded", "4,4,8,8,8,8", kFourLinkPaths,
                               "Ports = 00F8,0107,FF00,FFFF\n00F8 = FFFF\n0107 = FF00\n"
                               "FF00 = 00F8\nFFFF = 0107\n"));
        kvtest::RegisterDescriptionBase(dir_.Path());
    }

private:
    kvtest::TempDir dir_;
};

// The initialiser runs before main, so the environment is registered before any test starts.
// GoogleTest takes ownership of the object and deletes it, so it must not be deleted here.
testing::Environment* const gDescriptions =
    testing::AddGlobalTestEnvironment(new DescriptionFolder);

}  // namespace

// Builds the name the library is expected to give, such as "Query E (SMBus 0)".
// EepromExportTest.cpp compares it with the result of GetName.
std::string ModuleName(const std::string& model) {
    return std::string(kVendor) + " " + model + " (" + kSmbus + ")";
}

// The eeprom and extra arguments are pasted in as raw JSON, and extra needs no leading comma. The
// decoys reveal wrong walks: push8 taken from bus 0 ends on bus 11, push8 without the pop on bus
// 12, and push10 read as decimal on bus 10.
std::string Chassis(const std::string& eeprom, const std::string& extra,
                    const std::string& attribute8OfSmbusPopPush8) {
    // Node n is the n-th function. The functions that a wrong step would reach carry
    // values of their own.
    return R"({"controllers": [{"name": "SMBus 0", "enabled": true, "vendorId": "0x1AB4",
               "productId": "0x0201", "bus": 5, "eeprom": )" + eeprom + R"(}],
    "pci": [
      {"bus": 0, "device": 28, "function": 0, "secondaryBus": 1,  "attribute8": 16},
      {"bus": 1, "device": 0,  "function": 0, "secondaryBus": 5,  "attribute8": 17},
      {"bus": 1, "device": 1,  "function": 0, "secondaryBus": 7,  "attribute8": )" +
           attribute8OfSmbusPopPush8 + R"(},
      {"bus": 0, "device": 2,  "function": 0, "secondaryBus": 8,  "attribute8": 32},
      {"bus": 0, "device": 1,  "function": 2, "secondaryBus": 10, "attribute8": 34},
      {"bus": 0, "device": 1,  "function": 0, "secondaryBus": 11, "attribute8": 35},
      {"bus": 5, "device": 1,  "function": 0, "secondaryBus": 12, "attribute8": 36}
    ])" + (extra.empty() ? "" : ", " + extra) + "}";
}

// Builds an image that is valid unless the arguments say otherwise. The i * 7 + 3 pattern gives
// neighbouring bytes different values, so shifted or swapped data shows.
std::vector<uint8_t> Image(uint8_t linkByte, const Signature& signature, int checksumError) {
    std::vector<uint8_t> image(256);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    std::copy(signature.begin(), signature.end(), image.begin());
    image[124] = linkByte;
    unsigned sum = 0;
    // Runs after the signature and link byte are in place, because both are part of the sum.
    // Offsets 121 and 122 hold the result, low byte first, and are left out.
    for (size_t i = 0; i < image.size(); ++i) {
        if (i != 121 && i != 122) sum += image[i];
    }
    // 254 bytes add up to at most 64770, so the true sum fits in 16 bits. The mask keeps it there
    // when checksumError is negative and the unsigned addition wraps.
    sum = (sum + static_cast<unsigned>(checksumError)) & 0xFFFF;
    image[121] = static_cast<uint8_t>(sum & 0xFF);
    image[122] = static_cast<uint8_t>(sum >> 8);
    return image;
}

std::string HexEeprom(const std::vector<uint8_t>& image) {
    std::string hex;
    // Two hex digits and the terminating zero.
    char digits[3];
    for (uint8_t byte : image) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    return "{\"hex\": \"" + hex + "\"}";
}

void QueryExports::SetUp() {
    // A fatal failure here makes GoogleTest skip the test body, so no test calls through a library
    // that did not load.
    ASSERT_TRUE(library_.Loaded()) << library_.Error();
    trace_ = (dir_.Path() / "trace.txt").string();
    kvtest::SetEnv("KVSIM_TRACE", trace_.c_str());
}

void QueryExports::TearDown() {
    // Leaks are checked before the resets below, which would wipe the simulators' record of them.
    // The variables are cleared so that the next test does not inherit this chassis or trace.
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u) << "an SMBus connection was left open";
    EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u) << "a bridge session was left open";
    kvtest::SetEnv("KVSIM_TRACE", nullptr);
    kvtest::SetEnv("KVSIM_CHASSIS", nullptr);
    kvsim_smbus_Reset();
    kvsim_pxibaf_Reset();
}

void QueryExports::UseChassis(const std::string& json) {
    // The counter gives every chassis its own file, so a test can switch several times without
    // overwriting an earlier one.
    const auto path = dir_.Write("chassis-" + std::to_string(chassisFiles_++) + ".json", json);
    kvtest::SetEnv("KVSIM_CHASSIS", path.string().c_str());
}

std::string QueryExports::Discover(const std::string& model) {
    uint32_t count = 0;
    // ASSERT macros cannot be used in a function that returns a value, so a failed discovery is
    // recorded and the test goes on with the expected name.
    EXPECT_EQ(Api().GetCount(kVendor, model.c_str(), &count), 0) << model;
    EXPECT_EQ(count, 1u) << model;
    return ModuleName(model);
}

std::vector<std::string> QueryExports::Trace() const { return kvtest::ReadLines(trace_); }

void QueryExports::ClearTrace() const {
    // The file may not exist yet, so a failed removal is not an error. Tests then compare Trace()
    // with an empty list, which relies on a missing file reading as no lines.
    std::error_code ignored;
    std::filesystem::remove(trace_, ignored);
}

size_t QueryExports::TracedCalls(const std::string& library) const {
    return kvtest::CountTracedCalls(trace_, library);
}

}  // namespace queries_e2e
