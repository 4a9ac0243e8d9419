// The module query exports through the built library over the simulators: one folder of
// descriptions for the whole program (the library reads the registry once per process),
// a chassis per test, the calls that reach the closed libraries from the trace.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "KVPXIeSMu.h"
#include "simulators/kvsim_control.h"
#include "support/Bindings.h"
#include "support/TestSupport.h"

namespace queries_e2e {

using kvtest::Binding;

constexpr char kVendor[] = "Query";
constexpr char kSmbus[] = "SMBus 0";
constexpr uint32_t kNoValue = 0xFFFFFFFFu;

// "Query <model> (SMBus 0)"
std::string ModuleName(const std::string& model);

// One controller on bus 5 whose EEPROM is `eeprom` (a JSON object), and a PCI hierarchy
// in which the paths of the descriptions reach these nodes:
//   smbus,pop,push8 -> 7, 18    push10 -> 8, 32    smbus -> 5, 17    smbus,pop -> 1, 16
// (attribute 3, attribute 8). `extra` adds top-level members (faults).
std::string Chassis(const std::string& eeprom, const std::string& extra = "",
                    const std::string& attribute8OfSmbusPopPush8 = "18");

using Signature = std::array<uint8_t, 3>;
constexpr Signature kSignature = {0x5A, 0x31, 0x00};

// A 256-byte image: `signature` in bytes 0 to 2, a fixed pattern, `linkByte` at 124 and
// the right checksum at 121, plus `checksumError`.
std::vector<uint8_t> Image(uint8_t linkByte, const Signature& signature = kSignature,
                           int checksumError = 0);
// The chassis's EEPROM member for an image.
std::string HexEeprom(const std::vector<uint8_t>& image);

class QueryExports : public testing::TestWithParam<Binding> {
protected:
    void SetUp() override;
    void TearDown() override;

    const kvtest::Exports& Api() const { return library_.Api(); }
    void UseChassis(const std::string& json);
    // Discovers the model afresh (a new module object) and returns the module's name.
    std::string Discover(const std::string& model);

    // Lines the simulators traced since the last ClearTrace.
    std::vector<std::string> Trace() const;
    void ClearTrace() const;
    // How many traced calls went to `library` ("kvsmbus" or "kvpxibaf").
    size_t TracedCalls(const std::string& library) const;

    kvtest::LibraryUnderTest library_{GetParam()};
    kvtest::TempDir dir_;

private:
    std::string trace_;
    int chassisFiles_ = 0;
};


}  // namespace queries_e2e
