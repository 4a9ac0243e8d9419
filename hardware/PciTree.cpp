// The PCI hierarchy through libpci over sysfs. libpci reports fatal problems through an
// error callback that must not return; ours jumps back to the call that entered libpci,
// which then fails with a status.
#include "PciTree.h"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

extern "C" {
#include <pci/pci.h>
}

#include "HardwareStatus.h"
#include "Sysfs.h"
#include "bridgeaccess/kvpxibaf_orra.h"

namespace kvhw {
namespace {

// Node values: the domain's index in bits 24 and up, a kind in bits 16-23, the bus in
// bits 8-15, the device-function number in bits 0-7. None is 0.
constexpr uint32_t kFunctionNode = 0x10000;
constexpr uint32_t kBusNode = 0x20000;
constexpr uint32_t kNodeKindMask = 0xFF0000;
constexpr uint32_t kMostDomains = 256;
constexpr int kHeaderEnd = 0x40;  // unprivileged readers of sysfs get the header only
constexpr unsigned kSmbusClass = 0x0C05;

uint32_t DomainOfNode(uint32_t node) { return node >> 24; }
uint32_t DomainBus(uint32_t domainIndex, unsigned bus) { return (domainIndex << 8) | bus; }
uint32_t FunctionKey(uint32_t domainIndex, unsigned bus, unsigned devfn) {
    return (domainIndex << 16) | (bus << 8) | devfn;
}

// The domain the calling thread's walk is in: set by every call that takes or hands out
// a node, so that a bus number the caller read from a node resolves in that node's
// domain. kNoDomain: the tree's default.
constexpr uint32_t kNoDomain = UINT32_MAX;
thread_local uint32_t tWalkDomain = kNoDomain;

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
    tPciTree* opened = new (std::nothrow) tPciTree(access, path);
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
        if (std::find(domains_.begin(), domains_.end(), dev->domain) == domains_.end()) {
            domains_.push_back(dev->domain);
        }
    }
    std::sort(domains_.begin(), domains_.end());
    if (domains_.size() > kMostDomains) domains_.resize(kMostDomains);
    defaultDomain_ = kNoDomain;
    for (pci_dev* dev = access_->devices; dev != nullptr; dev = dev->next) {
        const auto at = std::find(domains_.begin(), domains_.end(), dev->domain);
        if (at == domains_.end()) continue;
        const uint32_t index = static_cast<uint32_t>(at - domains_.begin());
        functions_[FunctionKey(index, dev->bus, (dev->dev << 3) | dev->func)] = dev;
        pci_fill_info(dev, PCI_FILL_CLASS);
        if (dev->device_class == kSmbusClass) {
            smbusOnBus_.insert(DomainBus(index, dev->bus));
            defaultDomain_ = std::min(defaultDomain_, index);
        }
        uint32_t secondary = 0;
        // A bridge not yet configured (secondary bus 0) or pointing upwards leads nowhere.
        if (SecondaryBus(dev, secondary) == KVPXI_SUCCESS && secondary > dev->bus) {
            bridgeOfBus_.emplace(DomainBus(index, secondary), dev);
        }
    }
    if (defaultDomain_ == kNoDomain) defaultDomain_ = 0;
    return KVPXI_SUCCESS;
}

uint32_t tPciTree::NodeOfDev(const pci_dev* dev) const {
    const uint32_t index =
        static_cast<uint32_t>(std::find(domains_.begin(), domains_.end(), dev->domain) - domains_.begin());
    return (index << 24) | kFunctionNode | ((dev->bus & 0xFF) << 8) | ((dev->dev << 3) | dev->func);
}

pci_dev* tPciTree::FunctionOfNode(uint32_t node) const {
    if ((node & kNodeKindMask) != kFunctionNode) return nullptr;
    const auto found = functions_.find(FunctionKey(DomainOfNode(node), (node >> 8) & 0xFF, node & 0xFF));
    return found == functions_.end() ? nullptr : found->second;
}

bool tPciTree::HasFunctionsOn(uint32_t domainBus) const {
    const auto first = functions_.lower_bound(domainBus << 8);
    return first != functions_.end() && (first->first >> 8) == domainBus;
}

bool tPciTree::IsRootBusNode(uint32_t node) const {
    if ((node & kNodeKindMask) != kBusNode || (node & 0xFF) != 0) return false;
    const uint32_t domainBus = DomainBus(DomainOfNode(node), (node >> 8) & 0xFF);
    return bridgeOfBus_.count(domainBus) == 0 && HasFunctionsOn(domainBus);
}

int32_t tPciTree::NodeOfBusIn(uint32_t domainIndex, uint8_t bus, uint32_t& node) const {
    const uint32_t domainBus = DomainBus(domainIndex, bus);
    const auto bridge = bridgeOfBus_.find(domainBus);
    if (bridge != bridgeOfBus_.end()) {
        node = NodeOfDev(bridge->second);
        return KVPXI_SUCCESS;
    }
    // A bus with functions but no bridge above it is a root bus.
    if (!HasFunctionsOn(domainBus)) return KVPXI_HW_ERROR_PCI_NO_NODE;
    node = (domainIndex << 24) | kBusNode | (static_cast<uint32_t>(bus) << 8);
    return KVPXI_SUCCESS;
}

int32_t tPciTree::NodeOfBus(uint8_t bus, uint32_t& node) const {
    // An SMBus function on the bus names its domain; else the first domain with the bus.
    uint32_t chosen = kNoDomain;
    for (uint32_t index = 0; index < domains_.size() && chosen == kNoDomain; ++index) {
        if (smbusOnBus_.count(DomainBus(index, bus)) != 0) chosen = index;
    }
    for (uint32_t index = 0; index < domains_.size() && chosen == kNoDomain; ++index) {
        if (bridgeOfBus_.count(DomainBus(index, bus)) != 0 || HasFunctionsOn(DomainBus(index, bus))) {
            chosen = index;
        }
    }
    if (chosen == kNoDomain) return KVPXI_HW_ERROR_PCI_NO_NODE;
    tWalkDomain = chosen;
    return NodeOfBusIn(chosen, bus, node);
}

int32_t tPciTree::ParentNode(uint32_t node, uint32_t& parent) const {
    if (IsRootBusNode(node)) return KVPXI_HW_ERROR_PCI_NO_PARENT;
    const pci_dev* function = FunctionOfNode(node);
    if (function == nullptr) return KVPXI_HW_ERROR_PCI_NO_NODE;
    tWalkDomain = DomainOfNode(node);
    return NodeOfBusIn(DomainOfNode(node), static_cast<uint8_t>(function->bus), parent);
}

int32_t tPciTree::NodeOfFunction(uint8_t bus, uint8_t device, uint8_t function,
                                 uint32_t& node) const {
    if (device > 31 || function > 7) return KVPXI_HW_ERROR_PCI_NO_NODE;
    const uint32_t domain = tWalkDomain < domains_.size() ? tWalkDomain : defaultDomain_;
    const auto found = functions_.find(FunctionKey(domain, bus, (device << 3) | function));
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

// The capability wins where the view reaches it: it is the register itself, present in
// every tree libpci reads, and tells a function without PCI Express apart. Past a short
// view (64 bytes for users other than root) the kernel's attribute, read from the same
// register, stands in.
int32_t tPciTree::LinkWidth(pci_dev* function, uint32_t& width) const {
    uint8_t probe = 0;
    if (!ReadConfig(function, kHeaderEnd, &probe, 1)) return SysfsLinkWidth(function, width);
    const pci_cap* express = pci_find_cap(function, PCI_CAP_ID_EXP, PCI_CAP_NORMAL);
    if (express == nullptr) return KVPXI_HW_ERROR_PCI_NO_EXPRESS;
    uint8_t status[2] = {};
    if (!ReadConfig(function, express->addr + PCI_EXP_LNKSTA, status, 2)) {
        return SysfsLinkWidth(function, width);
    }
    width = ((status[0] | (status[1] << 8)) & PCI_EXP_LNKSTA_WIDTH) >> 4;
    return KVPXI_SUCCESS;
}

int32_t tPciTree::SysfsLinkWidth(const pci_dev* function, uint32_t& width) const {
    char name[32];
    std::snprintf(name, sizeof name, "/devices/%04x:%02x:%02x.%u", static_cast<unsigned>(function->domain),
                  function->bus, function->dev, function->func);
    const std::optional<std::string> text = ReadFirstLine(root_ + name + "/current_link_width");
    if (!text) return KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text->c_str(), &end, 10);
    // The kernel writes a decimal width; 0 or text is a link it could not read.
    if (text->empty() || *end != '\0' || value == 0 || value > 32) return KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE;
    width = static_cast<uint32_t>(value);
    return KVPXI_SUCCESS;
}

int32_t tPciTree::Attribute(uint32_t node, uint32_t attribute, uint32_t& value) const {
    if (attribute != kBridgeAttributeSecondaryBus && attribute != kBridgeAttribute8) {
        return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    }
    pci_dev* function = FunctionOfNode(node);
    if (function == nullptr) {
        if (!IsRootBusNode(node)) return KVPXI_HW_ERROR_PCI_NO_NODE;
        tWalkDomain = DomainOfNode(node);
        if (attribute == kBridgeAttribute8) return KVPXI_HW_ERROR_PCI_NO_EXPRESS;
        value = (node >> 8) & 0xFF;
        return KVPXI_SUCCESS;
    }
    tWalkDomain = DomainOfNode(node);
    return WithinLibpci([&] {
        return attribute == kBridgeAttributeSecondaryBus ? SecondaryBus(function, value)
                                                   : LinkWidth(function, value);
    });
}

}  // namespace kvhw
