// The PCI hierarchy as libpci sees it through sysfs, as the bridge access library
// hands it out: nodes for PCI functions and for root buses, in PCI domain 0 (the
// library names buses by number alone).
#pragma once

#include <cstdint>
#include <map>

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

    // The bridge whose secondary bus is `bus`; for a root bus, the bus itself.
    int32_t NodeOfBus(uint8_t bus, uint32_t& node) const;
    // A function's parent is the bridge above its bus, or its root bus; a bus has none.
    int32_t ParentNode(uint32_t node, uint32_t& parent) const;
    int32_t NodeOfFunction(uint8_t bus, uint8_t device, uint8_t function, uint32_t& node) const;
    // 3: the bus behind the node (a bridge's secondary bus, a root bus's own number);
    // 8: the negotiated link width from the PCI Express capability's Link Status.
    int32_t Attribute(uint32_t node, uint32_t attribute, uint32_t& value) const;

private:
    explicit tPciTree(pci_access* access) : access_(access) {}
    int32_t Scan();
    pci_dev* FunctionOfNode(uint32_t node) const;
    bool HasFunctionsOn(uint8_t bus) const;
    bool IsRootBusNode(uint32_t node) const;
    int32_t SecondaryBus(pci_dev* function, uint32_t& bus) const;
    int32_t LinkWidth(pci_dev* function, uint32_t& width) const;

    pci_access* access_;
    std::map<uint16_t, pci_dev*> functions_;  // by bus * 256 + device-function number
    std::map<uint8_t, pci_dev*> bridgeOfBus_;  // by secondary bus
};

}  // namespace kvhw
