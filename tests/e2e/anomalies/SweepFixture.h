// A small installation for the sweeps: a base folder with descriptions, the registry
// naming it, a chassis for the simulators; and the library attached in-process.
#pragma once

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

class Installation {
public:
    Installation();
    ~Installation();
    // Replaces the embedded description's file with `text`.
    void WriteEmbeddedDescription(const std::string& text) const;
    const kvtest::TempDir& Dir() const { return dir_; }

private:
    kvtest::TempDir dir_;
};

}  // namespace sweep
