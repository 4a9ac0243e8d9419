// kvpxi capture: what the library sees on this computer, written as a set-up that the
// simulators replay (kvpxi --simulate --from DIR).
#pragma once

#include <string>
#include <vector>

#include "ClientCommands.h"

namespace kvclient {

// The files of a captured folder.
extern const char kCaptureManifest[];  // "manifest.json"
extern const char kCaptureChassis[];   // "chassis.json"

// Reads the SMBus controllers, each module's chassis EEPROM and the bridge nodes its link
// paths walk, with reads only, and writes them with the descriptions, the registry file
// and the SMBIOS tables into `folder`, which must be new or empty.
Outcome CaptureSetUp(const ClientContext& context, const std::string& folder);

// "" when `folder` holds a capture to replay, else what is wrong with it.
std::string CapturedSetUpProblem(const std::string& folder);
// Why the captured computer had no usable SMBus controller, as its library said.
std::vector<std::string> CapturedAbsenceReasons(const std::string& folder);

}  // namespace kvclient
