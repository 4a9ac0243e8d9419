// Fixture sysfs trees for the Linux hardware libraries, laid out as the kernel lays out
// its own: device folders under sys/devices, the PCI and i2c bus folders linking to them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace kvtest {

struct PciFunctionSpec {
    uint32_t domain = 0;
    uint8_t bus = 0, device = 0, function = 0;
    uint16_t vendorId = 0x8086, deviceId = 0x1234;
    uint32_t classCode = 0x088000;           // 24 bits: class, subclass, interface
    std::optional<uint8_t> secondaryBus;     // a bridge (header type 1)
    std::optional<uint8_t> expressType;      // PCI Express capability: device/port type
    uint8_t linkWidth = 0;                   // Link Status width, with the capability
    size_t configSize = 256;                 // 64: what an unprivileged reader sees
    bool linkWidthFile = true;               // current_link_width, with the capability
    bool attributeFiles = true;              // vendor, device, class beside config
};

// PCI Express device/port types of the capability register.
constexpr uint8_t kExpressEndpoint = 0, kExpressRootPort = 4, kExpressUpstream = 5,
                  kExpressDownstream = 6;

class SysfsTree {
public:
    SysfsTree();
    std::filesystem::path Root() const { return dir_.Path(); }
    std::string PciRoot() const { return (Root() / "sys/bus/pci").string(); }
    std::string I2cRoot() const { return (Root() / "sys/bus/i2c").string(); }
    std::string DevRoot() const { return (Root() / "dev").string(); }

    // Adds a function below `parent` (a folder of sys/devices; empty: the host bridge
    // folder pciDDDD:00 of its domain) and returns its folder relative to sys/devices.
    std::string AddPciFunction(const std::string& parent, const PciFunctionSpec& spec);
    // Adds adapter i2c-N below `parent` (relative to sys/devices) and its device node.
    void AddI2cAdapter(const std::string& parent, unsigned number, const std::string& name);

private:
    TempDir dir_;
};

// A 256-byte chassis EEPROM image: signature, links byte (0 two, 1 four), checksum.
std::string ChassisEepromImage(uint8_t linkConfiguration);

// The fixture most tests share: a root port (bus 1) with a switch (bus 2) whose five
// downstream ports lead to buses 3 to 7, the SMBus function 03:00.0 (1AB4:0201, the
// example KVE-4410's controller, adapter i2c-2 with a mux child i2c-5), a second SMBus
// function on bus 0 (adapter i2c-3) and adapters of no SMBus function (i2c-0, i2c-1).
// `domain` and `firstBus` move it: every function into that PCI domain, buses 1 to 7 to
// firstBus + 1 to firstBus + 7. `firstAdapter` is added to every adapter's number, and
// `widths` are the downstream ports' link widths, so that a second chassis differs.
void BuildChassisTree(SysfsTree& tree, uint32_t domain = 0, uint8_t firstBus = 0, unsigned firstAdapter = 0,
                      const std::array<uint8_t, 5>& widths = {4, 8, 4, 2, 1});

// Domain 0 beside a chassis moved to another domain: a root port to bus 2 whose five
// bridges lead to buses 3 to 7 at width 16, a graphics function on bus 3, so that a bus
// number taken in the wrong domain gives other values rather than no answer.
void AddDecoyDomain0(SysfsTree& tree);
// Every function's configuration file cut to `size` bytes: 64 is what a user who is not
// root reads.
void CutConfigSpaces(SysfsTree& tree, size_t size);

}  // namespace kvtest
