// The PCI hierarchy through libpci over sysfs. libpci reports fatal problems through an
// error callback that must not return; ours jumps back to the call that entered libpci,
// which then fails with a status.
#include "PciTree.h"

#include <csetjmp>
#include <cstdarg>
#include <string>

extern "C" {
#include <pci/pci.h>
}

#include "HardwareStatus.h"
#include "Sysfs.h"
#include "bridgeaccess/kvpxibaf_orra.h"

namespace kvhw {
namespace {

// Node values: a kind in bits 16 and up, the bus in bits 8-15, the device-function
// number in bits 0-7. None is 0.
constexpr uint32_t kFunctionNode = 0x10000;
constexpr uint32_t kBusNode = 0x20000;
constexpr uint32_t kNodeKindMask = 0xFF0000;
constexpr int kHeaderEnd = 0x40;  // unprivileged readers of sysfs get the header only

uint16_t FunctionKey(unsigned bus, unsigned devfn) { return static_cast<uint16_t>((bus << 8) | devfn); }
uint32_t NodeOfDev(const pci_dev* dev) {
    return kFunctionNode | FunctionKey(dev->bus, (dev->dev << 3) | dev->func);
}

// libpci calls the callbacks without a context, so the jump target is the process's.
// Callers hold the bridge library's lock.
std::jmp_buf gPciFailure;

// The callback type carries the attribute, so it is spelt the way libpci spells it.
__attribute__((noreturn)) void OnPciError(char*, ...) { std::longjmp(gPciFailure, 1); }
void OnPciMessage(char*, ...) {}

bool ReadConfig(pci_dev* dev, int position, uint8_t* buffer, int length) {
    return pci_read_block(dev, position, buffer, length) != 0;
}

// Enters libpci: returns the work's status, or PCI_UNAVAILABLE when libpci gave up.
template <typename Work>
int32_t WithinLibpci(Work&& work) {
    if (setjmp(gPciFailure) != 0) return KVPXI_HW_ERROR_PCI_UNAVAILABLE;
    return work();
}

}  // namespace

int32_t tPciTree::Open(tPciTree*& tree) {
    tree = nullptr;
    pci_access* access = pci_alloc();
    if (access == nullptr) return KVPXI_HW_ERROR_OUT_OF_MEMORY;
    access->error = OnPciError;
    access->warning = OnPciMessage;
    access->debug = OnPciMessage;
    access->method = PCI_ACCESS_SYS_BUS_PCI;
    std::string root = SettingOrDefault("KVPXI_PCI_SYSFS", "");
    if (!root.empty()) pci_set_param(access, const_cast<char*>("sysfs.path"), root.data());
    // A missing tree is the common failure: find it here, not through the callback.
    const char* path = pci_get_param(access, const_cast<char*>("sysfs.path"));
    if (path == nullptr || !ListFolder(std::string(path) + "/devices")) {
        pci_cleanup(access);
        return KVPXI_HW_ERROR_PCI_UNAVAILABLE;
    }
    tPciTree* opened = new (std::nothrow) tPciTree(access);
    if (opened == nullptr) {
        pci_cleanup(access);
        return KVPXI_HW_ERROR_OUT_OF_MEMORY;
    }
    const int32_t status = WithinLibpci([opened] { return opened->Scan(); });
    if (status != KVPXI_SUCCESS) {
        // After a jump out of libpci its state is unknown: the access is left, not freed.
        if (status == KVPXI_HW_ERROR_PCI_UNAVAILABLE) opened->access_ = nullptr;
        delete opened;
        return status;
    }
    tree = opened;
    return KVPXI_SUCCESS;
}

tPciTree::~tPciTree() {
    if (access_ != nullptr) pci_cleanup(access_);
}

int32_t tPciTree::Scan() {
    pci_init(access_);
    pci_scan_bus(access_);
    for (pci_dev* dev = access_->devices; dev != nullptr; dev = dev->next) {
        if (dev->domain != 0) continue;
        functions_[FunctionKey(dev->bus, (dev->dev << 3) | dev->func)] = dev;
        uint32_t secondary = 0;
        // A bridge not yet configured (secondary bus 0) or pointing upwards leads nowhere.
        if (SecondaryBus(dev, secondary) == KVPXI_SUCCESS && secondary > dev->bus) {
            bridgeOfBus_.emplace(static_cast<uint8_t>(secondary), dev);
        }
    }
    return KVPXI_SUCCESS;
}

pci_dev* tPciTree::FunctionOfNode(uint32_t node) const {
    if ((node & kNodeKindMask) != kFunctionNode) return nullptr;
    const auto found = functions_.find(static_cast<uint16_t>(node & 0xFFFF));
    return found == functions_.end() ? nullptr : found->second;
}

bool tPciTree::HasFunctionsOn(uint8_t bus) const {
    const auto first = functions_.lower_bound(FunctionKey(bus, 0));
    return first != functions_.end() && (first->first >> 8) == bus;
}

bool tPciTree::IsRootBusNode(uint32_t node) const {
    if ((node & ~0xFF00u) != kBusNode) return false;
    const uint8_t bus = static_cast<uint8_t>(node >> 8);
    return bridgeOfBus_.count(bus) == 0 && HasFunctionsOn(bus);
}

int32_t tPciTree::NodeOfBus(uint8_t bus, uint32_t& node) const {
    const auto bridge = bridgeOfBus_.find(bus);
    if (bridge != bridgeOfBus_.end()) {
        node = NodeOfDev(bridge->second);
        return KVPXI_SUCCESS;
    }
    // A bus with functions but no bridge above it is a root bus.
    if (!HasFunctionsOn(bus)) return KVPXI_HW_ERROR_PCI_NO_NODE;
    node = kBusNode | (static_cast<uint32_t>(bus) << 8);
    return KVPXI_SUCCESS;
}

int32_t tPciTree::ParentNode(uint32_t node, uint32_t& parent) const {
    if (IsRootBusNode(node)) return KVPXI_HW_ERROR_PCI_NO_PARENT;
    const pci_dev* function = FunctionOfNode(node);
    if (function == nullptr) return KVPXI_HW_ERROR_PCI_NO_NODE;
    return NodeOfBus(static_cast<uint8_t>(function->bus), parent);
}

int32_t tPciTree::NodeOfFunction(uint8_t bus, uint8_t device, uint8_t function,
                                 uint32_t& node) const {
    if (device > 31 || function > 7) return KVPXI_HW_ERROR_PCI_NO_NODE;
    const auto found = functions_.find(FunctionKey(bus, (device << 3) | function));
    if (found == functions_.end()) return KVPXI_HW_ERROR_PCI_NO_NODE;
    node = NodeOfDev(found->second);
    return KVPXI_SUCCESS;
}

int32_t tPciTree::SecondaryBus(pci_dev* function, uint32_t& bus) const {
    uint8_t headerType = 0;
    if (!ReadConfig(function, PCI_HEADER_TYPE, &headerType, 1)) return KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE;
    const uint8_t layout = headerType & 0x7F;
    if (layout != PCI_HEADER_TYPE_BRIDGE && layout != PCI_HEADER_TYPE_CARDBUS) {
        return KVPXI_HW_ERROR_PCI_NOT_BRIDGE;
    }
    uint8_t secondary = 0;  // the same offset in both bridge layouts
    if (!ReadConfig(function, PCI_SECONDARY_BUS, &secondary, 1)) return KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE;
    bus = secondary;
    return KVPXI_SUCCESS;
}

int32_t tPciTree::LinkWidth(pci_dev* function, uint32_t& width) const {
    // The capability list lies past the header, which only root may read.
    uint8_t probe = 0;
    if (!ReadConfig(function, kHeaderEnd, &probe, 1)) return KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE;
    const pci_cap* express = pci_find_cap(function, PCI_CAP_ID_EXP, PCI_CAP_NORMAL);
    if (express == nullptr) return KVPXI_HW_ERROR_PCI_NO_EXPRESS;
    uint8_t status[2] = {};
    if (!ReadConfig(function, express->addr + PCI_EXP_LNKSTA, status, 2)) {
        return KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE;
    }
    width = ((status[0] | (status[1] << 8)) & PCI_EXP_LNKSTA_WIDTH) >> 4;
    return KVPXI_SUCCESS;
}

int32_t tPciTree::Attribute(uint32_t node, uint32_t attribute, uint32_t& value) const {
    if (attribute != kBridgeAttributeSecondaryBus && attribute != kBridgeAttribute8) {
        return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    }
    pci_dev* function = FunctionOfNode(node);
    if (function == nullptr) {
        if (!IsRootBusNode(node)) return KVPXI_HW_ERROR_PCI_NO_NODE;
        if (attribute == kBridgeAttribute8) return KVPXI_HW_ERROR_PCI_NO_EXPRESS;
        value = (node >> 8) & 0xFF;
        return KVPXI_SUCCESS;
    }
    return WithinLibpci([&] {
        return attribute == kBridgeAttributeSecondaryBus ? SecondaryBus(function, value)
                                                   : LinkWidth(function, value);
    });
}

}  // namespace kvhw
