// A small installation for the anomaly tests: a base folder with an embedded four-link
// and a remote two-link description, the registry naming it, a chassis for the
// simulators with one controller for each.
#pragma once

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace sweep {

constexpr char kVendor[] = "Sweep";
constexpr char kEmbeddedModel[] = "E4";
constexpr char kRemoteModel[] = "R2";
constexpr char kEmbeddedModule[] = "Sweep E4 (SMBus 0)";
constexpr char kRemoteModule[] = "Sweep R2 (SMBus 1)";

extern const char kEmbeddedDescription[];
extern const char kRemoteDescription[];

// The chassis, with `faults` (members of a JSON object) as its chassis-wide faults.
std::string ChassisJson(const std::string& faults = "");

class Installation {
public:
    Installation();
    ~Installation();
    // Replaces the embedded description's file with `text`.
    void WriteEmbeddedDescription(const std::string& text) const;
    // Points the simulators at a new chassis file holding `json`.
    void UseChassis(const std::string& json);
    // Writes a further file `name` into the description folder.
    void WriteDescription(const std::string& name, const std::string& text) const;
    const std::filesystem::path& Base() const { return dir_.Path(); }

private:
    kvtest::TempDir dir_;
    int chassisFiles_ = 0;
};

}  // namespace sweep
