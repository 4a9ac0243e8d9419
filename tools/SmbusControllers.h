// The SMBus controllers as the library sees them, read from the SMBus access library that
// the process has loaded for the library. It is reached at run time, never linked, so
// that the client runs where the closed libraries are absent and --simulate can choose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridgeaccess/tSmbusLibrary.h"
#include "loader/KvpxiLibrary.h"

namespace kvclient {

struct SmbusController {
    int32_t nameStatus = 0;
    bool hasName = false;
    std::string name;
    int32_t enabledStatus = 0;
    uint32_t enabled = 0;
    int32_t idStatus = 0;  // the first failed read of the vendor or product ID
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int32_t busStatus = 0;
    uint16_t bus = 0;
    std::string adapter;  // "i2c-N" on Linux hardware; "" when the backend has none
};

class SmbusControllers {
public:
    // Opens the SMBus access library the library loaded (call after loading the library).
    SmbusControllers();
    bool Available() const { return available_; }
    // Why it is not available: the loader's message, or the function it lacks.
    const std::string& Error() const { return error_; }
    // Whether the SMBus access library is the simulator (it has the control API).
    bool Simulated() const;
    // Every controller in enumeration order; `status` gets the enumeration's code.
    std::vector<SmbusController> List(int32_t& status) const;
    // Why no controller is usable, one sentence each (no i2c tree, no adapter on an SMBus
    // function, i2c-dev not loaded, no permission); empty when one is usable or the
    // SMBus access library cannot tell (the simulators).
    std::vector<std::string> AbsenceReasons() const;
    // A replay gives the reasons its capture recorded, as the captured computer's library
    // gave them.
    void ReplayAbsenceReasons(std::vector<std::string> reasons) { replayed_ = std::move(reasons); }
    // What the adapter of the controller `name` can do (i2c functionality bits); the
    // Linux hardware library's answer, else KVPXI_ERROR_NOT_SUPPORTED.
    int32_t Functionality(const std::string& name, uint64_t& funcs) const;
    // The attributes of one controller of an enumeration.
    SmbusController Describe(uint64_t handle) const;
    // The library's table, as loaded here; when it is not available, an enumeration
    // through it finds no controller and says the result is absent.
    const nKvPxieSM_4_0_1::tSmbusLibrary& Library() const { return table_; }

private:
    using AbsenceFn = int32_t (*)(char*, uint32_t, uint32_t*);
    using AdapterFn = int32_t (*)(uint64_t, uint32_t*);
    using FunctionalityFn = int32_t (*)(const char*, uint64_t*);

    kvloader::DynamicLibrary library_;
    nKvPxieSM_4_0_1::tSmbusLibrary table_ = {};
    bool available_ = false;
    std::string error_;
    AbsenceFn absenceReasons_ = nullptr;  // the Linux hardware library's extras
    AdapterFn adapterOf_ = nullptr;
    FunctionalityFn functionality_ = nullptr;
    std::vector<std::string> replayed_;
};

}  // namespace kvclient
