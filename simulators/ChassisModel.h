// The simulated chassis: SMBus controllers with their devices and EEPROM, the PCI
// functions of the bridge hierarchy, and the faults to inject, read from chassis JSON.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvsim {

// Statuses to return instead of doing a call: keyed by ordinal, and for the calls that
// take an attribute id, a bus or a PCI address also by ordinal and that argument.
class FaultTable {
public:
    void Add(uint32_t ordinal, std::optional<uint32_t> attribute, int32_t status);
    // The fault for this call: the one of its attribute first, then the one of its ordinal.
    std::optional<int32_t> Find(uint32_t ordinal, std::optional<uint32_t> attribute = {}) const;

private:
    std::map<std::pair<uint32_t, int64_t>, int32_t> faults_;
};

// One SMBus device; each register map holds only the registers the chassis gives.
struct SmbusDevice {
    uint8_t address = 0;  // 7-bit
    std::map<uint8_t, uint8_t> bytes;
    std::map<uint8_t, uint16_t> words;
    std::map<uint8_t, std::vector<uint8_t>> blocks;
    std::map<uint8_t, uint16_t> processCall;
    std::optional<uint8_t> receive;
};

using EepromImage = std::array<uint8_t, 256>;

// What the SMBus simulator keeps for a controller name across reloads (its own type).
struct ControllerSlot;

struct SmbusController {
    // The name as given; a JSON null sets hasName with an empty optional.
    bool hasName = false;
    std::optional<std::string> name;
    // A controller that does not say otherwise is enabled and on bus 0; its IDs have no
    // default.
    std::optional<uint32_t> enabled = 1u;
    std::optional<uint16_t> vendorId;
    std::optional<uint16_t> productId;
    std::optional<uint16_t> bus = uint16_t{0};
    std::optional<EepromImage> eeprom;
    std::vector<SmbusDevice> devices;
    FaultTable faults;
    // Set for a named controller before the chassis is published; its lock guards `devices`.
    std::shared_ptr<ControllerSlot> slot;

    SmbusDevice* FindDevice(uint8_t address7);
};

struct PciFunction {
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    std::optional<uint32_t> secondaryBus;
    std::optional<uint32_t> attribute8;
    // Statuses of the calls on this node (1012, and 1022 by attribute), before the work.
    FaultTable faults;
};

struct ChassisModel {
    std::vector<SmbusController> controllers;
    std::vector<PciFunction> pci;  // node n is pci[n - 1]
    FaultTable faults;

    // The first controller of that exact name, or null.
    SmbusController* FindController(const char* name);
};

// Reads chassis JSON; an EEPROM "file" is found relative to `baseFolder` (empty: the
// current folder). On failure returns false and says why in `error`. JSON nested deeper
// than kMaxChassisDepth is refused before it is parsed.
constexpr int kMaxChassisDepth = 64;
bool ParseChassis(const std::string& text, const std::string& baseFolder, ChassisModel& model,
                  std::string& error);

// The valid EEPROM image of a chassis with `links` links (2 or 4), and its checksum rule.
EepromImage GenerateEepromImage(unsigned links);
void StoreEepromChecksum(EepromImage& image);

}  // namespace kvsim
