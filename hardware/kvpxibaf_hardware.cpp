// libkvpxibaf.so for Linux computers: the bridge access library's roles over libpci.
// Open scans the tree once; the node calls answer from that scan until Close.
#include <mutex>
#include <new>

#include "HardwareStatus.h"
#include "PciTree.h"
#include "bridgeaccess/kvpxibaf_orra.h"
#include "quarks/synchronization/tCallFrame.h"

namespace kvhw {
namespace {

// Opens nest: each Open needs its Close, and the last Close frees the scan.
struct tSession {
    ~tSession() { delete tree; }
    std::mutex lock;
    tPciTree* tree = nullptr;
    uint32_t opens = 0;
};

// Made when the library loads; freed when it unloads after the library that depends on
// it (a session still open with it), unless a call is inside: a process exiting under
// running calls leaves it to them.
tSession* gSession = nullptr;

__attribute__((constructor)) void Loaded() {
    gSession = new (std::nothrow) tSession;
    nKvPxieSM_4_0_1::KvRegisterCallForkHandlers();
}

__attribute__((destructor)) void Unloaded() {
    if (!nKvPxieSM_4_0_1::KvCloseCalls()) return;
    delete gSession;
    gSession = nullptr;
}

// Runs `work(session)` in the call frame (no cancellation, no unload under it), with the
// session locked.
template <typename Work>
int32_t InSession(Work&& work) {
    const nKvPxieSM_4_0_1::tCallFrame frame;
    if (!frame.Admitted()) return KVPXI_HW_ERROR_PCI_UNAVAILABLE;
    if (gSession == nullptr) return KVPXI_HW_ERROR_OUT_OF_MEMORY;
    std::lock_guard<std::mutex> hold(gSession->lock);
    return work(*gSession);
}

template <typename Work>
int32_t WithTree(Work&& work) {
    return InSession([&](tSession& session) {
        if (session.tree == nullptr) return static_cast<int32_t>(KVPXI_HW_ERROR_PCI_NOT_OPEN);
        return static_cast<int32_t>(work(*session.tree));
    });
}

}  // namespace
}  // namespace kvhw

// What the release of the static C++ runtime asks: state still held at unload was left
// to calls inside, which may still need the runtime.
namespace nKvPxieSM_4_0_1 {
bool KvLibraryLeftInUse() { return kvhw::gSession != nullptr; }
}  // namespace nKvPxieSM_4_0_1

using namespace kvhw;

extern "C" {

int32_t kvpxibaf_Open(void) {
    return InSession([](tSession& session) {
        if (session.tree == nullptr) {
            try {
                const int32_t status = tPciTree::Open(session.tree);
                if (status != KVPXI_SUCCESS) return status;
            } catch (const std::bad_alloc&) {
                return static_cast<int32_t>(KVPXI_HW_ERROR_OUT_OF_MEMORY);
            }
        }
        ++session.opens;
        return static_cast<int32_t>(KVPXI_SUCCESS);
    });
}

int32_t kvpxibaf_Close(void) {
    return InSession([](tSession& session) {
        if (session.tree == nullptr) return static_cast<int32_t>(KVPXI_HW_ERROR_PCI_NOT_OPEN);
        if (--session.opens == 0) {
            delete session.tree;
            session.tree = nullptr;
        }
        return static_cast<int32_t>(KVPXI_SUCCESS);
    });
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
