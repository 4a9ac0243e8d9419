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
#include "TextOut.h"

namespace kvhw {
namespace {

constexpr uint32_t kSmbusClass = 0x0C05;  // serial bus controller, SMBus
// "DDDDD:BB:DD.F" (a domain may have five digits), a blank and the kernel's longest
// adapter name (47 bytes).
constexpr size_t kLongestControllerName = 61;

std::optional<unsigned> AdapterNumber(const std::string& entry) {
    unsigned number = 0;
    int consumed = 0;
    if (std::sscanf(entry.c_str(), "i2c-%u%n", &number, &consumed) != 1 ||
        static_cast<size_t>(consumed) != entry.size()) {
        return std::nullopt;
    }
    return number;
}

// What the adapter's parent says of itself: domain and bus from the folder name
// "DDDD:BB:DD.F", class and IDs from its sysfs attributes, or from its configuration
// space where a tree lacks those.
struct tParentFunction {
    std::string address;
    uint32_t domain = 0;
    uint16_t bus = 0;
    uint32_t classCode = 0;  // 24 bits
    uint16_t vendorId = 0, deviceId = 0;
};

bool ParsePciAddress(const std::string& folderName, tParentFunction& parent) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    int consumed = 0;
    // Domains past 16 bits (VMD) have more than four digits.
    if (std::sscanf(folderName.c_str(), "%8x:%2x:%2x.%1u%n", &domain, &bus, &device, &function,
                    &consumed) != 4 ||
        static_cast<size_t>(consumed) != folderName.size() || device > 31 || function > 7) {
        return false;
    }
    parent.address = folderName;
    parent.domain = domain;
    parent.bus = static_cast<uint16_t>(bus);
    return true;
}

std::optional<tParentFunction> PciFunctionOfFolder(const std::string& folder) {
    tParentFunction parent;
    if (!ParsePciAddress(LastComponent(folder), parent)) return std::nullopt;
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

std::string ClassText(uint32_t classCode) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", classCode >> 8);
    return text;
}

// Adds the entry to the survey's controllers, or says in notTaken why it is none.
void SurveyEntry(const std::string& devices, const std::string& entry, tAdapterSurvey& survey) {
    const std::optional<unsigned> number = AdapterNumber(entry);
    if (!number) return;  // not an adapter (a client device such as 2-0050)
    const std::optional<std::string> adapter = ResolvedPath(devices + "/" + entry);
    if (!adapter) {
        survey.notTaken.push_back(entry + ": not taken: its sysfs link cannot be resolved");
        return;
    }
    const std::string adapterName = ReadFirstLine(*adapter + "/name").value_or("");
    const std::string label = entry + " '" + adapterName + "': not taken: ";
    // The adapter's folder sits in its parent's; a tree may name the parent by a link.
    std::optional<tParentFunction> parent = PciFunctionOfFolder(ParentFolder(*adapter));
    if (!parent) {
        if (const std::optional<std::string> linked = ResolvedPath(*adapter + "/device")) {
            parent = PciFunctionOfFolder(*linked);
        }
    }
    if (!parent) {
        survey.notTaken.push_back(label + "its parent " + LastComponent(ParentFolder(*adapter)) +
                                  " is not a PCI function");
        return;
    }
    if ((parent->classCode >> 8) != kSmbusClass) {
        survey.notTaken.push_back(label + "its parent PCI function " + parent->address +
                                  " is of class " + ClassText(parent->classCode) +
                                  ", not SMBus (0x0c05)");
        return;
    }
    tSmbusAdapter result;
    result.number = *number;
    result.name = ControllerName(parent->address, adapterName);
    result.vendorId = parent->vendorId;
    result.deviceId = parent->deviceId;
    result.domain = parent->domain;
    result.bus = parent->bus;
    survey.controllers.push_back(std::move(result));
}

unsigned NumberOfLine(const std::string& line) { return AdapterNumber(line.substr(0, line.find_first_of(" :"))).value_or(0); }

}  // namespace

std::string I2cSysfsRoot() { return SettingOrDefault("KVPXI_I2C_SYSFS", "/sys/bus/i2c"); }

std::string I2cDevicePath(unsigned number) {
    return SettingOrDefault("KVPXI_I2C_DEV", "/dev") + "/i2c-" + std::to_string(number);
}

int32_t SurveyAdapters(const std::string& i2cRoot, tAdapterSurvey& survey) {
    survey = tAdapterSurvey();
    const std::string devices = i2cRoot + "/devices";
    const std::optional<std::vector<std::string>> entries = ListFolder(devices);
    // A folder that is there but cannot be read is no permission problem of the device
    // nodes: its own code, so that no one is sent to the udev rule.
    if (!entries) {
        return errno == ENOENT ? KVPXI_SUCCESS
               : errno == ENOMEM ? KVPXI_HW_ERROR_OUT_OF_MEMORY
                                 : KVPXI_HW_ERROR_I2C_SYSFS_UNREADABLE;
    }
    survey.treeFound = true;
    for (const std::string& entry : *entries) SurveyEntry(devices, entry, survey);
    std::sort(survey.controllers.begin(), survey.controllers.end(),
              [](const tSmbusAdapter& a, const tSmbusAdapter& b) { return a.number < b.number; });
    std::sort(survey.notTaken.begin(), survey.notTaken.end(),
              [](const std::string& a, const std::string& b) { return NumberOfLine(a) < NumberOfLine(b); });
    return KVPXI_SUCCESS;
}

int32_t FindSmbusAdapters(const std::string& i2cRoot, std::vector<tSmbusAdapter>& adapters) {
    tAdapterSurvey survey;
    const int32_t status = SurveyAdapters(i2cRoot, survey);
    adapters = std::move(survey.controllers);
    return status;
}

std::string ControllerName(const std::string& pciAddress, const std::string& adapterName) {
    std::string name = pciAddress;
    if (!adapterName.empty()) name += " " + adapterName;
    // Cut before a character, never inside one; the bytes before stay as the kernel gave them.
    name.resize(CharacterBoundary(name, kLongestControllerName));
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace kvhw
