// The PCI hierarchy of the sysfs tree, as the bridge access library hands it out: nodes
// for PCI functions and for root buses, in every PCI domain. The tree is read from the
// sysfs folders themselves, each function on its own, so that a function removed while
// it is read, or one that lacks a file, is skipped (and named) rather than failing the
// others; libpci reads the configuration spaces.
//
// The interface names buses by number alone, and every node carries its domain. Each call
// takes the calling thread's walk (WalkState.h). The
// domain of a walk's first step comes from the SMBus library (SmbusThreadConnections):
// the walk runs while its module holds a connection to its SMBus controller open on the
// same thread. Where nothing tells the domain and several have the bus, the call is
// refused (KVPXI_HW_ERROR_PCI_DOMAIN): never an answer from another domain.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WalkState.h"

struct pci_access;
struct pci_dev;

namespace kvhw {

class tPciTree {
public:
    // Reads the tree under KVPXI_PCI_SYSFS (default /sys/bus/pci).
    static int32_t Open(std::unique_ptr<tPciTree>& tree);
    ~tPciTree();
    tPciTree(const tPciTree&) = delete;
    tPciTree& operator=(const tPciTree&) = delete;

    // The bridge whose secondary bus is `bus`; for a root bus, the bus itself. This is
    // the walk's first step, from the SMBus controller's bus, in the domain of the
    // thread's connection to that controller, which becomes the walk's domain.
    int32_t NodeOfBus(tWalk& walk, uint8_t bus, uint32_t& node) const;
    // A function's parent is the bridge above its bus, or its root bus; a bus has none.
    int32_t ParentNode(tWalk& walk, uint32_t node, uint32_t& parent) const;
    // The function in the walk's domain: the domain of the last node the walk passed or
    // was given, else (a walk that starts with it) that of the thread's newest connection.
    int32_t NodeOfFunction(tWalk& walk, uint8_t bus, uint8_t device, uint8_t function, uint32_t& node) const;
    // 3: the bus behind the node (a bridge's secondary bus, a root bus's own number);
    // 8: the negotiated link width (0: the link is down): the PCI Express capability's
    // Link Status where the configuration view reaches it, else the kernel's
    // current_link_width attribute.
    int32_t Attribute(tWalk& walk, uint32_t node, uint32_t attribute, uint32_t& value) const;

    // The functions the tree skipped, one line each: which and why.
    const std::vector<std::string>& Skipped() const { return skipped_; }

private:
    struct tFunction {
        pci_dev* dev = nullptr;
        uint32_t domainIndex = 0;
        unsigned domain = 0, bus = 0, devfn = 0;
        std::string name;  // "DDDD:BB:DD.F", its folder's name
    };

    tPciTree(pci_access* access, std::string root) : access_(access), root_(std::move(root)) {}
    int32_t Scan();
    void AddFunction(const std::string& entry, std::map<size_t, std::string>& sysfsParent);
    uint32_t NodeOf(const tFunction& function) const;
    const tFunction* FunctionOfNode(uint32_t node) const;
    std::optional<uint32_t> DomainIndex(unsigned domain) const;
    // The domains, in order, whose index `holds` accepts.
    template <typename Holds>
    std::vector<unsigned> DomainsWhere(Holds&& holds) const {
        std::vector<unsigned> found;
        for (uint32_t index = 0; index < domains_.size(); ++index) {
            if (holds(index)) found.push_back(domains_[index]);
        }
        return found;
    }
    bool HasFunctionsOn(uint32_t domainBus) const;
    bool IsRootBusNode(uint32_t node) const;
    int32_t NodeOfBusIn(uint32_t domainIndex, uint8_t bus, uint32_t& node) const;
    static int32_t Refuse(tWalk& walk, std::string why);
    int32_t SecondaryBus(const tFunction& function, uint32_t& bus) const;
    // `file`: the file under the function's folder that was read.
    int32_t LinkWidth(const tFunction& function, uint32_t& width, const char*& file) const;
    int32_t SysfsLinkWidth(const tFunction& function, uint32_t& width) const;

    pci_access* access_;
    std::string root_;                             // the tree's folder: it holds devices/
    std::vector<unsigned> domains_;                // a node's domain index names one of these
    std::vector<tFunction> functions_;             // each function's own pci_dev, freed with the tree
    // Keys hold the domain index above the bus (and the device-function number).
    std::map<uint32_t, size_t> functionAt_;        // by index << 16 | bus << 8 | devfn
    std::map<uint32_t, size_t> bridgeOfBus_;       // by index << 8 | secondary bus
    std::vector<std::string> skipped_;
};

}  // namespace kvhw
