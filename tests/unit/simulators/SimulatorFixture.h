// The fixture of the simulator tests: a chassis file in a temporary folder named by
// KVSIM_CHASSIS, a trace file named by KVSIM_TRACE, and both simulators reset after.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bridgeaccess/kvpxibaf_orra.h"
#include "bridgeaccess/kvsmbus.h"
#include "simulators/kvsim_control.h"
#include "support/TestSupport.h"

namespace kvsimtest {

// The bus of the first controller, or 0 when there is none.
inline uint16_t BusOfFirstControllerOrNone() {
    uint32_t count = 0;
    int32_t status = 0;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    uint16_t bus = 0;
    if (list != nullptr && count > 0) kvsmbus_GetControllerAttribute(list[0], kSmbusAttributeBus, &bus);
    kvsmbus_ReleaseControllerList(list ? count : 0, list);
    return bus;
}

class SimulatorTest : public testing::Test {
protected:
    void SetUp() override {
        kvsim_smbus_Reset();
        kvsim_pxibaf_Reset();
        trace_ = dir_.Path() / "trace.txt";
        kvtest::SetEnv("KVSIM_TRACE", nullptr);
    }
    void TearDown() override {
        kvtest::SetEnv("KVSIM_TRACE", nullptr);
        kvtest::SetEnv("KVSIM_CHASSIS", nullptr);
        kvsim_smbus_Reset();
        kvsim_pxibaf_Reset();
    }

    // Writes `json` to `file` in the temporary folder and names it in KVSIM_CHASSIS.
    std::filesystem::path UseChassis(const std::string& json,
                                     const std::string& file = "chassis.json") {
        const auto path = dir_.Write(file, json);
        kvtest::SetEnv("KVSIM_CHASSIS", path.string().c_str());
        return path;
    }
    void StartTrace() { kvtest::SetEnv("KVSIM_TRACE", trace_.string().c_str()); }
    std::vector<std::string> TraceLines() const { return kvtest::ReadLines(trace_); }

    // The controller handles of 481, released again through 482.
    std::vector<uint64_t> ControllerHandles() {
        uint32_t count = 0;
        int32_t status = 1;
        uint64_t* list = kvsmbus_ListControllers(&count, &status);
        std::vector<uint64_t> handles;
        if (list != nullptr) handles.assign(list, list + count);
        EXPECT_EQ(kvsmbus_ReleaseControllerList(count, list), 0);
        return handles;
    }
    uint64_t Open(const char* name) {
        uint64_t connection = 0;
        EXPECT_EQ(kvsmbus_OpenConnection(name, &connection), 0) << name;
        return connection;
    }

    kvtest::TempDir dir_;
    std::filesystem::path trace_;
};

}  // namespace kvsimtest
