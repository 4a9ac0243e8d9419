// Finds the SMBus controllers in the i2c sysfs tree: each entry i2c-N of
// <root>/devices resolves into the tree of its parent device; a parent whose folder name
// is a PCI address and whose class is SMBus (0x0C05) makes the adapter a controller.
#include "I2cAdapters.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "HardwareStatus.h"
#include "Sysfs.h"

namespace kvhw {
namespace {

constexpr uint32_t kSmbusClass = 0x0C05;  // serial bus controller, SMBus
// i2c-, ten digits, a blank and the kernel's longest adapter name (47 bytes).
constexpr size_t kLongestControllerName = 62;

std::optional<unsigned> AdapterNumber(const std::string& entry) {
    unsigned number = 0;
    int consumed = 0;
    if (std::sscanf(entry.c_str(), "i2c-%u%n", &number, &consumed) != 1 ||
        static_cast<size_t>(consumed) != entry.size()) {
        return std::nullopt;
    }
    return number;
}

// The bus of a PCI function's sysfs folder name "DDDD:BB:DD.F", or nothing.
std::optional<uint16_t> PciBusOfFolder(const std::string& folderName) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    int consumed = 0;
    if (std::sscanf(folderName.c_str(), "%4x:%2x:%2x.%1u%n", &domain, &bus, &device, &function,
                    &consumed) != 4 ||
        static_cast<size_t>(consumed) != folderName.size() || device > 31 || function > 7) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(bus);
}

// What the adapter's parent says of itself: its bus from the folder name, class and IDs
// from its sysfs attributes, or from its configuration space where a tree lacks those.
struct tParentFunction {
    uint16_t bus = 0;
    uint32_t classCode = 0;  // 24 bits
    uint16_t vendorId = 0, deviceId = 0;
};

std::optional<tParentFunction> PciFunctionOfFolder(const std::string& folder) {
    const std::optional<uint16_t> bus = PciBusOfFolder(LastComponent(folder));
    if (!bus) return std::nullopt;
    tParentFunction parent;
    parent.bus = *bus;
    const std::optional<uint32_t> pciClass = ReadHexNumber(folder + "/class");
    const std::optional<uint32_t> vendor = ReadHexNumber(folder + "/vendor");
    const std::optional<uint32_t> device = ReadHexNumber(folder + "/device");
    if (pciClass && vendor && device) {
        parent.classCode = *pciClass;
        parent.vendorId = static_cast<uint16_t>(*vendor);
        parent.deviceId = static_cast<uint16_t>(*device);
        return parent;
    }
    uint8_t header[12];
    if (!ReadFileStart(folder + "/config", header, sizeof header)) return std::nullopt;
    parent.vendorId = static_cast<uint16_t>(header[0] | (header[1] << 8));
    parent.deviceId = static_cast<uint16_t>(header[2] | (header[3] << 8));
    parent.classCode = static_cast<uint32_t>(header[9] | (header[10] << 8) | (header[11] << 16));
    return parent;
}

std::optional<tSmbusAdapter> AdapterOfEntry(const std::string& devices, const std::string& entry) {
    const std::optional<unsigned> number = AdapterNumber(entry);
    if (!number) return std::nullopt;
    const std::optional<std::string> adapter = ResolvedPath(devices + "/" + entry);
    if (!adapter) return std::nullopt;
    // The adapter's folder sits in its parent's; a tree may name the parent by a link.
    std::optional<tParentFunction> parent = PciFunctionOfFolder(ParentFolder(*adapter));
    if (!parent) {
        if (const std::optional<std::string> linked = ResolvedPath(*adapter + "/device")) {
            parent = PciFunctionOfFolder(*linked);
        }
    }
    if (!parent || (parent->classCode >> 8) != kSmbusClass) return std::nullopt;
    tSmbusAdapter result;
    result.number = *number;
    result.name = ControllerName(*number, ReadFirstLine(*adapter + "/name").value_or(""));
    result.vendorId = parent->vendorId;
    result.deviceId = parent->deviceId;
    result.bus = parent->bus;
    return result;
}

}  // namespace

std::string I2cSysfsRoot() { return SettingOrDefault("KVPXI_I2C_SYSFS", "/sys/bus/i2c"); }

std::string I2cDevicePath(unsigned number) {
    return SettingOrDefault("KVPXI_I2C_DEV", "/dev") + "/i2c-" + std::to_string(number);
}

int32_t FindSmbusAdapters(const std::string& i2cRoot, std::vector<tSmbusAdapter>& adapters) {
    adapters.clear();
    const std::string devices = i2cRoot + "/devices";
    const std::optional<std::vector<std::string>> entries = ListFolder(devices);
    if (!entries) return errno == ENOENT ? KVPXI_SUCCESS : StatusOfErrno(errno);
    for (const std::string& entry : *entries) {
        if (std::optional<tSmbusAdapter> adapter = AdapterOfEntry(devices, entry)) {
            adapters.push_back(std::move(*adapter));
        }
    }
    std::sort(adapters.begin(), adapters.end(),
              [](const tSmbusAdapter& a, const tSmbusAdapter& b) { return a.number < b.number; });
    return KVPXI_SUCCESS;
}

std::string ControllerName(unsigned number, const std::string& adapterName) {
    std::string name = "i2c-" + std::to_string(number);
    if (!adapterName.empty()) name += " " + adapterName;
    if (name.size() > kLongestControllerName) name.resize(kLongestControllerName);
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    while (name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace kvhw
