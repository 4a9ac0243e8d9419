// Small texts for system-module tests: description files, simulator chassis files and
// SMBIOS tables, built from the few values a test cares about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

// A system-module description. Values are written as they stand, so a test can quote
// one ("\"Remote \"") or leave a key out (nullopt).
struct DescriptionFile {
    std::string vendor = "Vendor";
    std::string model = "Model";
    std::optional<std::string> style = std::string("Remote");
    std::optional<std::string> vidPid = std::string("1AB40201");
    std::optional<std::string> smbiosProduct;
};
std::string DescriptionText(const DescriptionFile& description);

// One SMBus controller of the simulator's chassis file.
struct ChassisController {
    std::optional<std::string> name = std::string("SMBus 0");  // nullopt: no name
    bool enabled = true;
    uint16_t vendorId = 0x1AB4;
    uint16_t productId = 0x0201;
    uint16_t bus = 5;
    std::string faults;  // the members of its "faults" object, e.g. "\"421:105\": -200002"
};
// A chassis of these controllers; `faults` as above for the chassis-wide faults.
std::string ChassisJson(const std::vector<ChassisController>& controllers,
                        const std::string& faults = "");

// A raw SMBIOS table whose System Information structure names `product` (empty: the
// name is not set), followed by an end-of-table structure.
std::string SmBiosTable(const std::string& product);
// An SMBIOS 3 entry point that gives the version 3.2.
std::string SmBiosEntryPoint();

}  // namespace kvtest
