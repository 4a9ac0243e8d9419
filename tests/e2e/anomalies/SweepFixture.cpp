// The installation the sweeps run in.
#include "SweepFixture.h"

#include "support/Registry.h"

namespace sweep {

// Supplies the description texts and the simulated chassis, and puts them in place for as long as
// an Installation lives. The constructor writes both descriptions, registers their base folder and
// then selects a chassis; tests may later replace either through the same methods. The parts are
// tied by value: SMBUSVIDPID 1AB40201 is the vendorId 0x1AB4 followed by the productId 0x0201 of
// controller SMBus 0, so a change on one side needs the other.
const char kEmbeddedDescription[] = R"([ModuleId]
Vendor = Sweep
Model = E4
SMBUSVIDPID = 1AB40201
SupportsSysMon = 1

[ModuleParams]
ModuleStyle = Embedded
SupportedNonBackplaneInterfaces = USB,Ethernet
MaximumLinkWidths = 8,8,4,4,8,4

[4LinkBusNumbers]
Link1 = smbus,pop,push8
Link2 = smbus,pop,push10
Link3 = push8
Link4 = push10

[4LinkP2PConnectivity]
Ports = 0100,0108
0100 = 0108
0108 = 0100
)";

// SMBUSVIDPID 1AB40301 matches controller SMBus 1, whose productId is 0x0301.
const char kRemoteDescription[] = R"([ModuleId]
Vendor = Sweep
Model = R2
SMBUSVIDPID = 1AB40301

[ModuleParams]
ModuleStyle = Remote
Integrated = No
PossibleLinkTypes = x4,x8
UnsupportedLinkTypes = x16
MaximumLinkWidths = 8,8,0,0,8,0

[2LinkBusNumbers]
Link1 = push8
Link2 = push10
)";

// The faults text is pasted unchecked between the braces of the last member, so it must be bare
// "key": value pairs; the default gives an empty object.
std::string ChassisJson(const std::string& faults) {
    return R"({"controllers": [
    {"name": "SMBus 0", "enabled": true, "vendorId": "0x1AB4", "productId": "0x0201", "bus": 5,
     "eeprom": {"links": 4},
     "devices": [{"address": "0x50", "bytes": {"0x10": 1}, "words": {"0x20": 2},
                  "blocks": {"0x30": [1, 2]}, "processCall": {"0x40": 3}, "receive": 4}]},
    {"name": "SMBus 1", "enabled": true, "vendorId": "0x1AB4", "productId": "0x0301", "bus": 0,
     "eeprom": {"links": 2}, "devices": [{"address": "0x50", "bytes": {"0x10": 1}}]}],
  "pci": [{"bus": 0, "device": 1, "function": 0, "secondaryBus": 1, "attribute8": 4},
          {"bus": 0, "device": 2, "function": 0, "secondaryBus": 2, "attribute8": 8},
          {"bus": 0, "device": 3, "function": 0, "secondaryBus": 5, "attribute8": 0},
          {"bus": 1, "device": 0, "function": 0, "secondaryBus": 0, "attribute8": 0}],
  "faults": {)" + faults + "}}";
}

Installation::Installation() {
    WriteEmbeddedDescription(kEmbeddedDescription);
    dir_.Write("PXIe System Modules/r2.ini", kRemoteDescription);
    kvtest::RegisterDescriptionBase(dir_.Path());
    UseChassis(ChassisJson());
}

Installation::~Installation() { kvtest::SetEnv("KVSIM_CHASSIS", nullptr); }

void Installation::WriteEmbeddedDescription(const std::string& text) const {
    WriteDescription("e4.ini", text);
}

void Installation::WriteDescription(const std::string& name, const std::string& text) const {
    dir_.Write("PXIe System Modules/" + name, text);
}

// A new file name each time: the simulators then reload whatever the file's time.
void Installation::UseChassis(const std::string& json) {
    // The constructor uses chassis-0.json, so a test's first own call writes chassis-1.json and
    // leaves the earlier file as it was.
    const auto path = dir_.Write("chassis-" + std::to_string(chassisFiles_++) + ".json", json);
    kvtest::SetEnv("KVSIM_CHASSIS", path.string().c_str());
}

}  // namespace sweep
