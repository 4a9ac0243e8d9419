// The PCI hierarchy from the sysfs tree: the functions from the folder devices/, the
// configuration spaces through libpci. libpci reports fatal problems through an error
// callback that must not return; ours jumps back to the call that entered libpci, which
// then fails with a status.
#include "PciTree.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>

extern "C" {
#include <pci/pci.h>
}

#include "HardwareStatus.h"
#include "SmbusThreadConnections.h"
#include "Sysfs.h"
#include "bridgeaccess/kvpxibaf_orra.h"

namespace kvhw {
namespace {

// Node values: the domain's index in bits 18 and up, a kind in bits 16-17, the bus in
// bits 8-15, the device-function number in bits 0-7. None is 0.
constexpr uint32_t kFunctionNode = 0x10000;
constexpr uint32_t kBusNode = 0x20000;
constexpr uint32_t kNodeKindMask = 0x30000;
constexpr unsigned kDomainShift = 18;
constexpr uint32_t kMostDomains = 1u << (32 - kDomainShift);
constexpr int kHeaderEnd = 0x40;  // unprivileged readers of sysfs get the header only
constexpr int kCapabilityListBit = 0x10;

uint32_t DomainIndexOfNode(uint32_t node) { return node >> kDomainShift; }
uint32_t DomainBus(uint32_t domainIndex, unsigned bus) { return (domainIndex << 8) | bus; }
uint32_t FunctionKey(uint32_t domainIndex, unsigned bus, unsigned devfn) {
    return (domainIndex << 16) | (bus << 8) | devfn;
}

std::string DomainText(unsigned domain) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x", domain);
    return text;
}

// "0000 and 0001", "0000, 0001 and 0002".
std::string DomainsText(const std::vector<unsigned>& domains) {
    std::string text;
    for (size_t i = 0; i < domains.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == domains.size() ? " and " : ", ") + DomainText(domains[i]);
    }
    return text;
}

std::string BusText(unsigned bus) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", bus);
    return text;
}

// "DDDD:BB:DD.F" (a domain past 16 bits has more digits); false for any other name.
bool ParsePciName(const std::string& name, unsigned& domain, unsigned& bus, unsigned& devfn) {
    unsigned device = 0, function = 0;
    int consumed = 0;
    if (std::sscanf(name.c_str(), "%8x:%2x:%2x.%1u%n", &domain, &bus, &device, &function, &consumed) != 4 ||
        static_cast<size_t>(consumed) != name.size() || device > 31 || function > 7) {
        return false;
    }
    devfn = (device << 3) | function;
    return true;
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

int32_t tPciTree::Open(std::unique_ptr<tPciTree>& tree) {
    tree.reset();
    pci_access* access = pci_alloc();
    if (access == nullptr) return KVPXI_HW_ERROR_OUT_OF_MEMORY;
    access->error = OnPciError;
    access->warning = OnPciMessage;
    access->debug = OnPciMessage;
    access->method = PCI_ACCESS_SYS_BUS_PCI;
    std::string root = SettingOrDefault("KVPXI_PCI_SYSFS", "");
    if (!root.empty()) pci_set_param(access, const_cast<char*>("sysfs.path"), root.data());
    const char* path = pci_get_param(access, const_cast<char*>("sysfs.path"));
    std::unique_ptr<tPciTree> opened(new (std::nothrow) tPciTree(access, path != nullptr ? path : ""));
    if (!opened) {
        pci_cleanup(access);
        return KVPXI_HW_ERROR_OUT_OF_MEMORY;
    }
    bool jumped = true;  // stays true when libpci gave up inside the scan
    const int32_t status = WithinLibpci([&] {
        const int32_t scanned = opened->Scan();
        jumped = false;
        return scanned;
    });
    if (status != KVPXI_SUCCESS) {
        // After a jump out of libpci its state is unknown: the access is left, not freed.
        if (jumped) {
            for (tFunction& function : opened->functions_) function.dev = nullptr;
            opened->access_ = nullptr;
        }
        return status;
    }
    tree = std::move(opened);
    return KVPXI_SUCCESS;
}

tPciTree::~tPciTree() {
    if (access_ == nullptr) return;
    for (tFunction& function : functions_) {
        if (function.dev != nullptr) pci_free_dev(function.dev);
    }
    pci_cleanup(access_);
}

int32_t tPciTree::Scan() {
    // The folder itself unreadable is the one failure of the whole tree.
    const std::optional<std::vector<std::string>> entries = ListFolder(root_ + "/devices");
    if (!entries) return KVPXI_HW_ERROR_PCI_UNAVAILABLE;
    pci_init(access_);
    std::set<unsigned> domains;
    for (const std::string& entry : *entries) {
        unsigned domain = 0, bus = 0, devfn = 0;
        if (ParsePciName(entry, domain, bus, devfn)) domains.insert(domain);
    }
    domains_.assign(domains.begin(), domains.end());
    if (domains_.size() > kMostDomains) domains_.resize(kMostDomains);
    std::map<size_t, std::string> sysfsParent;  // a function's parent folder's name
    for (const std::string& entry : *entries) AddFunction(entry, sysfsParent);
    for (size_t at = 0; at < functions_.size(); ++at) {
        uint32_t secondary = 0;
        const tFunction& function = functions_[at];
        // A bridge not yet configured (secondary bus 0) or pointing upwards leads nowhere.
        if (SecondaryBus(function, secondary) == KVPXI_SUCCESS && secondary > function.bus) {
            bridgeOfBus_.emplace(DomainBus(function.domainIndex, secondary), at);
        }
    }
    // A bridge whose configuration space cannot be read still holds its bus's functions
    // in its sysfs folder: the bus is not a root bus, and the bridge is its node.
    for (const auto& [at, parentName] : sysfsParent) {
        const tFunction& function = functions_[at];
        unsigned domain = 0, bus = 0, devfn = 0;
        if (!ParsePciName(parentName, domain, bus, devfn) || domain != function.domain || bus >= function.bus) {
            continue;
        }
        const auto parent = functionAt_.find(FunctionKey(function.domainIndex, bus, devfn));
        if (parent != functionAt_.end()) {
            bridgeOfBus_.emplace(DomainBus(function.domainIndex, function.bus), parent->second);
        }
    }
    return KVPXI_SUCCESS;
}

// One entry of devices/: a function whose folder is there, else a line saying why not.
void tPciTree::AddFunction(const std::string& entry, std::map<size_t, std::string>& sysfsParent) {
    tFunction function;
    function.name = entry;
    if (!ParsePciName(entry, function.domain, function.bus, function.devfn)) {
        skipped_.push_back(root_ + "/devices/" + entry + ": skipped: not a PCI function's name");
        return;
    }
    const std::optional<uint32_t> index = DomainIndex(function.domain);
    if (!index) {
        skipped_.push_back(entry + ": skipped: past the " + std::to_string(kMostDomains) +
                           " PCI domains a node can carry");
        return;
    }
    function.domainIndex = *index;
    // A function removed while the tree is read leaves a link to nothing.
    const std::optional<std::string> folder = ResolvedPath(root_ + "/devices/" + entry);
    if (!folder || !ListFolder(*folder)) {
        skipped_.push_back(entry + ": skipped: " + root_ + "/devices/" + entry +
                           " leads to no folder (the function was removed)");
        return;
    }
    function.dev = pci_get_dev(access_, static_cast<int>(function.domain), static_cast<int>(function.bus),
                               static_cast<int>(function.devfn >> 3), static_cast<int>(function.devfn & 7));
    if (function.dev == nullptr) throw std::bad_alloc();
    functions_.push_back(function);
    sysfsParent[functions_.size() - 1] = LastComponent(ParentFolder(*folder));
    functionAt_[FunctionKey(function.domainIndex, function.bus, function.devfn)] = functions_.size() - 1;
}

std::optional<uint32_t> tPciTree::DomainIndex(unsigned domain) const {
    const auto at = std::find(domains_.begin(), domains_.end(), domain);
    if (at == domains_.end()) return std::nullopt;
    return static_cast<uint32_t>(at - domains_.begin());
}

uint32_t tPciTree::NodeOf(const tFunction& function) const {
    return (function.domainIndex << kDomainShift) | kFunctionNode | (function.bus << 8) | function.devfn;
}

const tPciTree::tFunction* tPciTree::FunctionOfNode(uint32_t node) const {
    if ((node & kNodeKindMask) != kFunctionNode) return nullptr;
    const auto found = functionAt_.find(FunctionKey(DomainIndexOfNode(node), (node >> 8) & 0xFF, node & 0xFF));
    return found == functionAt_.end() ? nullptr : &functions_[found->second];
}

bool tPciTree::HasFunctionsOn(uint32_t domainBus) const {
    const auto first = functionAt_.lower_bound(domainBus << 8);
    return first != functionAt_.end() && (first->first >> 8) == domainBus;
}

bool tPciTree::IsRootBusNode(uint32_t node) const {
    if ((node & kNodeKindMask) != kBusNode || (node & 0xFF) != 0) return false;
    const uint32_t domainBus = DomainBus(DomainIndexOfNode(node), (node >> 8) & 0xFF);
    return bridgeOfBus_.count(domainBus) == 0 && HasFunctionsOn(domainBus);
}

int32_t tPciTree::NodeOfBusIn(uint32_t domainIndex, uint8_t bus, uint32_t& node) const {
    const uint32_t domainBus = DomainBus(domainIndex, bus);
    const auto bridge = bridgeOfBus_.find(domainBus);
    if (bridge != bridgeOfBus_.end()) {
        node = NodeOf(functions_[bridge->second]);
        return KVPXI_SUCCESS;
    }
    // A bus with functions but no bridge above it is a root bus.
    if (!HasFunctionsOn(domainBus)) return KVPXI_HW_ERROR_PCI_NO_NODE;
    node = (domainIndex << kDomainShift) | kBusNode | (static_cast<uint32_t>(bus) << 8);
    return KVPXI_SUCCESS;
}

int32_t tPciTree::Refuse(tWalk& walk, std::string why) {
    walk.NoteFailure(std::move(why), false);
    return KVPXI_HW_ERROR_PCI_DOMAIN;
}

int32_t tPciTree::NodeOfBus(tWalk& walk, uint8_t bus, uint32_t& node) const {
    // The newest connection to a controller on this bus names the domain; without one,
    // the bus must be in one domain only.
    std::optional<unsigned> domain;
    for (const kvhw_smbus_Connection& connection : SmbusThreadConnections()) {
        if ((connection.bus & 0xFF) == bus) {
            domain = connection.domain;
            break;
        }
    }
    if (!domain) {
        const std::vector<unsigned> holding = DomainsWhere([&](uint32_t index) {
            const uint32_t domainBus = DomainBus(index, bus);
            return bridgeOfBus_.count(domainBus) != 0 || HasFunctionsOn(domainBus);
        });
        if (holding.empty()) return KVPXI_HW_ERROR_PCI_NO_NODE;
        if (holding.size() > 1) {
            return Refuse(walk, "bus " + BusText(bus) + " is in PCI domains " + DomainsText(holding) +
                          ", and no connection this thread holds open to an SMBus controller on that bus "
                          "tells which");
        }
        domain = holding.front();
    }
    const std::optional<uint32_t> index = DomainIndex(*domain);
    if (!index) {
        return Refuse(walk, "the SMBus controller's PCI domain " + DomainText(*domain) + " is not in " + root_ +
                      "/devices (or is past the " + std::to_string(kMostDomains) + " domains a node can carry)");
    }
    walk.domain = *domain;
    return NodeOfBusIn(*index, bus, node);
}

int32_t tPciTree::ParentNode(tWalk& walk, uint32_t node, uint32_t& parent) const {
    if (IsRootBusNode(node)) return KVPXI_HW_ERROR_PCI_NO_PARENT;
    const tFunction* function = FunctionOfNode(node);
    if (function == nullptr) return KVPXI_HW_ERROR_PCI_NO_NODE;
    walk.domain = function->domain;
    return NodeOfBusIn(function->domainIndex, static_cast<uint8_t>(function->bus), parent);
}

int32_t tPciTree::NodeOfFunction(tWalk& walk, uint8_t bus, uint8_t device, uint8_t function,
                                 uint32_t& node) const {
    if (device > 31 || function > 7) return KVPXI_HW_ERROR_PCI_NO_NODE;
    const unsigned devfn = (device << 3) | function;
    std::optional<unsigned> domain = walk.domain;
    if (!domain) {
        const std::vector<kvhw_smbus_Connection> connections = SmbusThreadConnections();
        if (!connections.empty()) domain = connections.front().domain;
    }
    if (!domain) {
        // Nothing names the domain: the function must be in one only.
        const std::vector<unsigned> holding = DomainsWhere(
            [&](uint32_t index) { return functionAt_.count(FunctionKey(index, bus, devfn)) != 0; });
        if (holding.empty()) return KVPXI_HW_ERROR_PCI_NO_NODE;
        if (holding.size() > 1) {
            char name[16];
            std::snprintf(name, sizeof name, "%02x:%02x.%u", bus, device, function);
            return Refuse(walk, std::string("PCI function ") + name + " is in PCI domains " + DomainsText(holding) +
                          ", and neither a walk nor a connection this thread holds open tells which");
        }
        domain = holding.front();
    }
    const std::optional<uint32_t> index = DomainIndex(*domain);
    if (!index) return KVPXI_HW_ERROR_PCI_NO_NODE;
    const auto found = functionAt_.find(FunctionKey(*index, bus, devfn));
    if (found == functionAt_.end()) return KVPXI_HW_ERROR_PCI_NO_NODE;
    walk.domain = *domain;
    node = NodeOf(functions_[found->second]);
    return KVPXI_SUCCESS;
}

int32_t tPciTree::SecondaryBus(const tFunction& function, uint32_t& bus) const {
    uint8_t headerType = 0;
    if (!ReadConfig(function.dev, PCI_HEADER_TYPE, &headerType, 1)) return KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE;
    const uint8_t layout = headerType & 0x7F;
    if (layout != PCI_HEADER_TYPE_BRIDGE && layout != PCI_HEADER_TYPE_CARDBUS) {
        return KVPXI_HW_ERROR_PCI_NOT_BRIDGE;
    }
    uint8_t secondary = 0;  // the same offset in both bridge layouts
    if (!ReadConfig(function.dev, PCI_SECONDARY_BUS, &secondary, 1)) return KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE;
    bus = secondary;
    return KVPXI_SUCCESS;
}

// The capability wins where the view reaches it: it is the register itself, and tells a
// function without PCI Express apart. Past a short view (64 bytes for users other than
// root) the kernel's attribute, read from the same register, stands in.
int32_t tPciTree::LinkWidth(const tFunction& function, uint32_t& width, const char*& file) const {
    file = "config";
    uint8_t config[256] = {};
    if (!ReadConfig(function.dev, 0, config, kHeaderEnd)) return KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE;
    if (!ReadConfig(function.dev, kHeaderEnd, config + kHeaderEnd, sizeof config - kHeaderEnd)) {
        file = "current_link_width";
        return SysfsLinkWidth(function, width);
    }
    // The capability list, followed for as many entries as the space can hold.
    if ((config[PCI_STATUS] & kCapabilityListBit) == 0) return KVPXI_HW_ERROR_PCI_NO_EXPRESS;
    uint8_t at = config[PCI_CAPABILITY_LIST] & 0xFC;
    for (int hops = 0; at >= kHeaderEnd && hops < 48; ++hops) {
        if (config[at] == PCI_CAP_ID_EXP) {
            if (at + PCI_EXP_LNKSTA + 1 >= static_cast<int>(sizeof config)) break;
            const uint16_t status = static_cast<uint16_t>(config[at + PCI_EXP_LNKSTA] |
                                                          (config[at + PCI_EXP_LNKSTA + 1] << 8));
            width = (status & PCI_EXP_LNKSTA_WIDTH) >> 4;
            return KVPXI_SUCCESS;
        }
        at = config[at + 1] & 0xFC;
    }
    return KVPXI_HW_ERROR_PCI_NO_EXPRESS;
}

int32_t tPciTree::SysfsLinkWidth(const tFunction& function, uint32_t& width) const {
    const std::optional<std::string> text = ReadFirstLine(root_ + "/devices/" + function.name + "/current_link_width");
    if (!text) return KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text->c_str(), &end, 10);
    // The kernel writes a decimal width, 0 for a link that is down.
    if (text->empty() || *end != '\0' || value > 32) return KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE;
    width = static_cast<uint32_t>(value);
    return KVPXI_SUCCESS;
}

int32_t tPciTree::Attribute(tWalk& walk, uint32_t node, uint32_t attribute, uint32_t& value) const {
    if (attribute != kBridgeAttributeSecondaryBus && attribute != kBridgeAttribute8) {
        return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    }
    if (attribute == kBridgeAttribute8) ++walk.widthsAsked;
    const tFunction* function = FunctionOfNode(node);
    if (function == nullptr) {
        if (!IsRootBusNode(node)) return KVPXI_HW_ERROR_PCI_NO_NODE;
        if (attribute == kBridgeAttribute8) {
            walk.domain.reset();
            return KVPXI_HW_ERROR_PCI_NO_EXPRESS;
        }
        walk.domain = domains_[DomainIndexOfNode(node)];
        value = (node >> 8) & 0xFF;
        return KVPXI_SUCCESS;
    }
    // A link's walk ends with its width: the next link's may be another module's.
    if (attribute == kBridgeAttribute8) {
        walk.domain.reset();
    } else {
        walk.domain = function->domain;
    }
    const char* file = "config";
    const int32_t status = WithinLibpci([&] {
        return attribute == kBridgeAttributeSecondaryBus ? SecondaryBus(*function, value)
                                                         : LinkWidth(*function, value, file);
    });
    if (status == KVPXI_HW_ERROR_PCI_CONFIG_UNREADABLE) {
        const bool width = attribute == kBridgeAttribute8;
        walk.NoteFailure("PCI function " + function->name + ": " +
                        (width ? "its link width" : "the bus behind it") + " cannot be read from " + root_ +
                        "/devices/" + function->name + "/" + file,
                    width);
    }
    return status;
}

}  // namespace kvhw
