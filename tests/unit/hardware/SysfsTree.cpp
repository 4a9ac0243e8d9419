// Builds fixture sysfs trees: config space bytes, the sysfs attribute files the
// libraries read, and the bus folders' links, relative as the kernel makes them.
#include "SysfsTree.h"

#include <cstdio>

#include "ChassisModel.h"

namespace kvtest {
namespace fs = std::filesystem;

namespace {

// Writes the value with a 0x prefix and a newline, zero-filled to at least `digits` places:
// Hex(0x88000, 6) gives "0x088000\n". The longest result, eight digits with prefix and newline, is
// 11 characters, so it fits the buffer.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x\n", digits, value);
    return text;
}

// Fills a full 256-byte space first and cuts it to spec.configSize last, so that the fixed offsets
// below are valid even for a function that asks for 64 bytes. Bytes not set here stay zero.
std::string ConfigSpace(const PciFunctionSpec& spec) {
    std::string config(256, '\0');
    // Low byte first, as PCI configuration space is little-endian: 0x8086 is stored as 86 80.
    const auto put16 = [&](size_t at, uint16_t v) {
        config[at] = static_cast<char>(v & 0xFF);
        config[at + 1] = static_cast<char>(v >> 8);
    };
    put16(0x00, spec.vendorId);
    put16(0x02, spec.deviceId);
    // The 24-bit class code also goes low byte first: 0x060400 becomes 00 04 06 at 0x09 to 0x0B.
    config[0x09] = static_cast<char>(spec.classCode & 0xFF);
    config[0x0A] = static_cast<char>((spec.classCode >> 8) & 0xFF);
    config[0x0B] = static_cast<char>(spec.classCode >> 16);
    if (spec.secondaryBus) {
        config[0x0E] = 1;
        config[0x18] = static_cast<char>(spec.bus);
        config[0x19] = static_cast<char>(*spec.secondaryBus);
        config[0x1A] = static_cast<char>(*spec.secondaryBus);
    }
    // A reader reaches the capability through the status bit, then the pointer at 0x34, then the
    // ID at 0x40. The next pointer at 0x41 stays zero and so ends the list.
    if (spec.expressType) {
        config[0x06] = 0x10;  // status: capability list
        config[0x34] = 0x40;
        config[0x40] = 0x10;  // PCI Express, last in the list
        // Capability version 2 fills the low four bits and the port type the next four: a root
        // port, type 4, gives 0x42.
        put16(0x42, static_cast<uint16_t>(0x2 | (*spec.expressType << 4)));
        // Link Status lies 0x12 bytes into the capability. The width starts at bit 4, so width 16
        // gives 0x101 and width 4 gives 0x41.
        put16(0x52, static_cast<uint16_t>(0x1 | (spec.linkWidth << 4)));  // 2.5 GT/s, width
    }
    // At 64 bytes the pointer at 0x34 survives while the capability it points to is cut off.
    config.resize(spec.configSize);
    return config;
}

// The kernel's address form, in hexadecimal except for the function: domain 0, bus 2, device 4,
// function 0 gives "0000:02:04.0".
std::string PciName(const PciFunctionSpec& spec) {
    char name[24];
    std::snprintf(name, sizeof name, "%04x:%02x:%02x.%u", spec.domain, spec.bus, spec.device, spec.function);
    return name;
}

std::string HostBridgeFolder(uint32_t domain) {
    char name[24];
    std::snprintf(name, sizeof name, "pci%04x:00", domain);
    return name;
}

// The target is rewritten relative to the link's own folder, giving for example
// ../../../devices/pci0000:00/0000:00:00.0. Creating a link that already exists throws, so one
// tree cannot take the same address twice.
void Link(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    fs::create_symlink(fs::relative(target, link.parent_path()), link);
}

}  // namespace

SysfsTree::SysfsTree() {
    fs::create_directories(Root() / "sys/bus/pci/devices");
    fs::create_directories(Root() / "sys/bus/i2c/devices");
    fs::create_directories(Root() / "dev");
}

// The returned folder is meant as `parent` of the next call, so nested bridges become nested
// folders, such as pci0000:00/0000:00:1c.0/0000:01:00.0. Nothing compares spec.bus with the
// parent's secondary bus; the caller keeps them in step.
std::string SysfsTree::AddPciFunction(const std::string& parent, const PciFunctionSpec& spec) {
    const std::string name = PciName(spec);
    const std::string relative = (parent.empty() ? HostBridgeFolder(spec.domain) : parent) + "/" + name;
    const fs::path folder = Root() / "sys/devices" / relative;
    fs::create_directories(folder);
    WriteFile(folder / "config", ConfigSpace(spec));
    if (spec.attributeFiles) {
        WriteFile(folder / "vendor", Hex(spec.vendorId, 4));
        WriteFile(folder / "device", Hex(spec.deviceId, 4));
        WriteFile(folder / "class", Hex(spec.classCode, 6));
    }
    if (spec.expressType && spec.linkWidthFile) {
        WriteFile(folder / "current_link_width", std::to_string(spec.linkWidth) + "\n");
    }
    Link(Root() / "sys/bus/pci/devices" / name, folder);
    return relative;
}

void SysfsTree::AddI2cAdapter(const std::string& parent, unsigned number, const std::string& name) {
    const std::string entry = "i2c-" + std::to_string(number);
    const fs::path folder = Root() / "sys/devices" / parent / entry;
    fs::create_directories(folder);
    WriteFile(folder / "name", name + "\n");
    Link(Root() / "sys/bus/i2c/devices" / entry, folder);
    // An empty ordinary file stands for the device node: it can be found by name but answers no
    // i2c requests.
    WriteFile(Root() / "dev" / entry, "");
}

void AddDecoyDomain0(SysfsTree& tree) {
    PciFunctionSpec port;
    port.device = 1, port.classCode = 0x060400, port.secondaryBus = 2;
    port.expressType = kExpressRootPort, port.linkWidth = 16;
    const std::string above = tree.AddPciFunction("", port);
    std::string first;
    for (uint8_t device = 0; device < 5; ++device) {
        PciFunctionSpec bridge;
        bridge.bus = 2, bridge.device = device, bridge.classCode = 0x060400;
        bridge.secondaryBus = static_cast<uint8_t>(3 + device);
        bridge.expressType = kExpressDownstream, bridge.linkWidth = 16;
        const std::string added = tree.AddPciFunction(above, bridge);
        // Only the bridge to bus 3 is kept, because the graphics function goes below it.
        if (device == 0) first = added;
    }
    PciFunctionSpec graphics;
    graphics.bus = 3, graphics.classCode = 0x030000, graphics.expressType = kExpressEndpoint;
    graphics.linkWidth = 16;
    tree.AddPciFunction(first, graphics);
}

// Call this after the last AddPciFunction, since later functions get uncut files. The size test
// keeps resize_file from growing a file that is already shorter.
void CutConfigSpaces(SysfsTree& tree, size_t size) {
    for (const auto& entry : fs::recursive_directory_iterator(tree.Root() / "sys/devices")) {
        if (entry.path().filename() == "config" && fs::file_size(entry.path()) > size) {
            fs::resize_file(entry.path(), size);
        }
    }
}

std::string ChassisEepromImage(uint8_t linkConfiguration) {
    const kvsim::EepromImage image = kvsim::GenerateEepromImage(linkConfiguration == 1 ? 4 : 2);
    return std::string(image.begin(), image.end());
}

// Each spec starts as a copy of `host`, which carries the domain and first bus along. Bus numbers
// are 8 bits wide and reach firstBus + 7, so firstBus must not exceed 248.
void BuildChassisTree(SysfsTree& tree, uint32_t domain, uint8_t firstBus, unsigned firstAdapter,
                      const std::array<uint8_t, 5>& widths) {
    PciFunctionSpec host;
    host.domain = domain, host.bus = firstBus, host.classCode = 0x060000;
    tree.AddPciFunction("", host);

    PciFunctionSpec smbus0 = host;
    smbus0.device = 0x1f, smbus0.function = 4, smbus0.deviceId = 0x7a23, smbus0.classCode = 0x0c0500;
    tree.AddI2cAdapter(tree.AddPciFunction("", smbus0), firstAdapter + 3, "SMBus I801 adapter at efa0");

    PciFunctionSpec graphics = host;
    graphics.device = 2, graphics.classCode = 0x030000;
    tree.AddI2cAdapter(tree.AddPciFunction("", graphics), firstAdapter + 1, "DPDDC-B");
    // This adapter hangs below a platform folder, with no PCI function above it. The number in the
    // folder name keeps two chassis in one tree apart.
    tree.AddI2cAdapter("platform/i2c-gpio." + std::to_string(firstAdapter), firstAdapter, "i2c-gpio0");

    PciFunctionSpec rootPort = host;
    rootPort.device = 0x1c, rootPort.classCode = 0x060400, rootPort.secondaryBus = firstBus + 1;
    rootPort.expressType = kExpressRootPort, rootPort.linkWidth = 16;
    const std::string port = tree.AddPciFunction("", rootPort);

    PciFunctionSpec upstream = host;
    upstream.bus = firstBus + 1, upstream.classCode = 0x060400, upstream.secondaryBus = firstBus + 2;
    upstream.expressType = kExpressUpstream, upstream.linkWidth = 16;
    const std::string switchUp = tree.AddPciFunction(port, upstream);

    // Downstream ports 02:00.0 to 02:04.0 lead to buses 3 to 7.
    std::string firstDownstream;
    for (uint8_t device = 0; device < 5; ++device) {
        PciFunctionSpec downstream = host;
        downstream.bus = firstBus + 2, downstream.device = device, downstream.classCode = 0x060400;
        downstream.secondaryBus = static_cast<uint8_t>(firstBus + 3 + device);
        downstream.expressType = kExpressDownstream, downstream.linkWidth = widths[device];
        const std::string added = tree.AddPciFunction(switchUp, downstream);
        if (device == 0) firstDownstream = added;
    }

    PciFunctionSpec chassisSmbus = host;
    chassisSmbus.bus = firstBus + 3, chassisSmbus.vendorId = 0x1ab4, chassisSmbus.deviceId = 0x0201;
    chassisSmbus.classCode = 0x0c0500, chassisSmbus.expressType = kExpressEndpoint;
    chassisSmbus.linkWidth = 4;
    const std::string controller = tree.AddPciFunction(firstDownstream, chassisSmbus);
    tree.AddI2cAdapter(controller, firstAdapter + 2, "Chassis SMBus");
    // The mux channel's folder lies inside its parent adapter's folder, so the path itself shows
    // the relation: with firstAdapter 0 it ends in 0000:03:00.0/i2c-2/i2c-5.
    tree.AddI2cAdapter(controller + "/i2c-" + std::to_string(firstAdapter + 2), firstAdapter + 5,
                       "i2c-" + std::to_string(firstAdapter + 2) + "-mux (chan_id 0)");
}

}  // namespace kvtest
