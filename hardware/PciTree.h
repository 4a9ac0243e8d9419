// The PCI hierarchy as libpci sees it through sysfs, as the bridge access library
// hands it out: nodes for PCI functions and for root buses, in every PCI domain.
// The interface names buses by number alone; a node carries its domain, and a bus
// number is resolved in the domain of the calling thread's walk (see NodeOfBus).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct pci_access;
struct pci_dev;

namespace kvhw {

class tPciTree {
public:
    // Scans the tree under libpci's sysfs.path, which KVPXI_PCI_SYSFS sets when given.
    static int32_t Open(tPciTree*& tree);
    ~tPciTree();
    tPciTree(const tPciTree&) = delete;
    tPciTree& operator=(const tPciTree&) = delete;

    // The bridge whose secondary bus is `bus`; for a root bus, the bus itself. This is
    // the walk's first step, from the SMBus controller's bus: the bus is taken in the
    // domain of an SMBus function (class 0x0C05) on it, else in the lowest domain that
    // has it, and that domain becomes the thread's walk domain.
    int32_t NodeOfBus(uint8_t bus, uint32_t& node) const;
    // A function's parent is the bridge above its bus, or its root bus; a bus has none.
    int32_t ParentNode(uint32_t node, uint32_t& parent) const;
    // The function in the thread's walk domain: the domain of the last node it passed
    // or was given, at first the lowest domain holding an SMBus function.
    int32_t NodeOfFunction(uint8_t bus, uint8_t device, uint8_t function, uint32_t& node) const;
    // 3: the bus behind the node (a bridge's secondary bus, a root bus's own number);
    // 8: the negotiated link width: the PCI Express capability's Link Status where the
    // configuration view reaches it, else the kernel's current_link_width attribute.
    int32_t Attribute(uint32_t node, uint32_t attribute, uint32_t& value) const;

private:
    explicit tPciTree(pci_access* access, std::string root) : access_(access), root_(std::move(root)) {}
    int32_t Scan();
    uint32_t NodeOfDev(const pci_dev* dev) const;
    pci_dev* FunctionOfNode(uint32_t node) const;
    bool HasFunctionsOn(uint32_t domainBus) const;
    bool IsRootBusNode(uint32_t node) const;
    int32_t NodeOfBusIn(uint32_t domainIndex, uint8_t bus, uint32_t& node) const;
    int32_t SecondaryBus(pci_dev* function, uint32_t& bus) const;
    int32_t LinkWidth(pci_dev* function, uint32_t& width) const;
    int32_t SysfsLinkWidth(const pci_dev* function, uint32_t& width) const;

    pci_access* access_;
    std::string root_;                          // libpci's sysfs.path
    std::vector<int> domains_;                  // a node's domain index names one of these
    // Keys hold the domain index above the bus (and the device-function number).
    std::map<uint32_t, pci_dev*> functions_;    // by index << 16 | bus << 8 | devfn
    std::map<uint32_t, pci_dev*> bridgeOfBus_;  // by index << 8 | secondary bus
    std::set<uint32_t> smbusOnBus_;             // index << 8 | bus holding an SMBus function
    uint32_t defaultDomain_ = 0;                // the first domain with an SMBus function
};

}  // namespace kvhw
