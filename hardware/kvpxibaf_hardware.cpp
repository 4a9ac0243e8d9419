// libkvpxibaf.so for Linux computers: the bridge access library's roles over libpci.
// Open scans the tree once; the node calls answer from that scan until Close.
#include <mutex>
#include <new>

#include "HardwareStatus.h"
#include "PciTree.h"
#include "bridgeaccess/kvpxibaf_orra.h"

namespace kvhw {
namespace {

// Opens nest: each Open needs its Close, and the last Close frees the scan.
struct tSession {
    ~tSession() { delete tree; }
    std::mutex lock;
    tPciTree* tree = nullptr;
    uint32_t opens = 0;
};

// Destroyed when the library unloads, after the library that depends on it; a session
// still open then is freed with it.
tSession& Session() {
    static tSession session;
    return session;
}

template <typename Work>
int32_t WithTree(Work&& work) {
    tSession& session = Session();
    std::lock_guard<std::mutex> hold(session.lock);
    if (session.tree == nullptr) return KVPXI_HW_ERROR_PCI_NOT_OPEN;
    return work(*session.tree);
}

}  // namespace
}  // namespace kvhw

using namespace kvhw;

extern "C" {

int32_t kvpxibaf_Open(void) {
    tSession& session = Session();
    std::lock_guard<std::mutex> hold(session.lock);
    if (session.tree == nullptr) {
        try {
            const int32_t status = tPciTree::Open(session.tree);
            if (status != KVPXI_SUCCESS) return status;
        } catch (const std::bad_alloc&) {
            return KVPXI_HW_ERROR_OUT_OF_MEMORY;
        }
    }
    ++session.opens;
    return KVPXI_SUCCESS;
}

int32_t kvpxibaf_Close(void) {
    tSession& session = Session();
    std::lock_guard<std::mutex> hold(session.lock);
    if (session.tree == nullptr) return KVPXI_HW_ERROR_PCI_NOT_OPEN;
    if (--session.opens == 0) {
        delete session.tree;
        session.tree = nullptr;
    }
    return KVPXI_SUCCESS;
}

int32_t kvpxibaf_NodeOfBus(uint32_t* node, uint8_t bus) {
    if (node == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return WithTree([&](const tPciTree& tree) { return tree.NodeOfBus(bus, *node); });
}

int32_t kvpxibaf_ParentNode(uint32_t node, uint32_t* parent) {
    if (parent == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return WithTree([&](const tPciTree& tree) { return tree.ParentNode(node, *parent); });
}

int32_t kvpxibaf_NodeOfFunction(uint32_t* node, uint8_t bus, uint8_t device, uint8_t function) {
    if (node == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return WithTree([&](const tPciTree& tree) {
        return tree.NodeOfFunction(bus, device, function, *node);
    });
}

int32_t kvpxibaf_NodeAttribute(uint32_t node, uint32_t attribute, uint32_t* value) {
    if (value == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return WithTree([&](const tPciTree& tree) { return tree.Attribute(node, attribute, *value); });
}
}
