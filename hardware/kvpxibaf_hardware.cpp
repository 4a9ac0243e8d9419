// libkvpxibaf.so for Linux computers: the bridge access library's roles over libpci.
// Open scans the tree once; the node calls answer from that scan until Close.
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "HardwareStatus.h"
#include "PciTree.h"
#include "TextOut.h"
#include "bridgeaccess/kvpxibaf_orra.h"
#include "kvhw_pxibaf_extras.h"
#include "quarks/synchronization/tCallFrame.h"

namespace kvhw {
namespace {

// Opens nest: each Open needs its Close, and the last Close frees the scan. A thread's
// walk outlives the Close, so that a caller can ask why its last call failed.
struct tSession {
    std::mutex lock;
    std::unique_ptr<tPciTree> tree;
    uint32_t opens = 0;
    std::vector<std::string> skipped;  // by the last scan, kept past its Close
    std::map<std::thread::id, tWalk> walks;

    tWalk& WalkOfThisThread() {
        // Threads come and go: a process with many keeps the walks of the recent ones.
        constexpr size_t kMostThreads = 256;
        const std::thread::id self = std::this_thread::get_id();
        if (walks.size() >= kMostThreads && walks.count(self) == 0) walks.clear();
        return walks[self];
    }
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

// Runs `work(tree, walk)` on the open tree with the calling thread's walk.
template <typename Work>
int32_t WithTree(Work&& work) {
    return InSession([&](tSession& session) {
        if (session.tree == nullptr) return static_cast<int32_t>(KVPXI_HW_ERROR_PCI_NOT_OPEN);
        try {
            tWalk& walk = session.WalkOfThisThread();
            const int32_t status = work(*session.tree, walk);
            if (status < 0) walk.domain.reset();  // a failed call ends the walk
            return status;
        } catch (const std::bad_alloc&) {
            return static_cast<int32_t>(KVPXI_HW_ERROR_OUT_OF_MEMORY);
        }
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
                session.skipped = session.tree->Skipped();
            } catch (const std::bad_alloc&) {
                session.tree.reset();
                return static_cast<int32_t>(KVPXI_HW_ERROR_OUT_OF_MEMORY);
            }
        }
        // Each opening starts the thread's walk afresh, whoever else holds the tree.
        try {
            session.WalkOfThisThread() = tWalk();
        } catch (const std::bad_alloc&) {
            if (session.opens == 0) session.tree.reset();
            return static_cast<int32_t>(KVPXI_HW_ERROR_OUT_OF_MEMORY);
        }
        ++session.opens;
        return static_cast<int32_t>(KVPXI_SUCCESS);
    });
}

int32_t kvpxibaf_Close(void) {
    return InSession([](tSession& session) {
        if (session.tree == nullptr) return static_cast<int32_t>(KVPXI_HW_ERROR_PCI_NOT_OPEN);
        if (--session.opens == 0) session.tree.reset();
        return static_cast<int32_t>(KVPXI_SUCCESS);
    });
}

int32_t kvpxibaf_NodeOfBus(uint32_t* node, uint8_t bus) {
    if (node == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return WithTree([&](const tPciTree& tree, tWalk& walk) { return tree.NodeOfBus(walk, bus, *node); });
}

int32_t kvpxibaf_ParentNode(uint32_t node, uint32_t* parent) {
    if (parent == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return WithTree([&](const tPciTree& tree, tWalk& walk) { return tree.ParentNode(walk, node, *parent); });
}

int32_t kvpxibaf_NodeOfFunction(uint32_t* node, uint8_t bus, uint8_t device, uint8_t function) {
    if (node == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return WithTree([&](const tPciTree& tree, tWalk& walk) {
        return tree.NodeOfFunction(walk, bus, device, function, *node);
    });
}

int32_t kvpxibaf_NodeAttribute(uint32_t node, uint32_t attribute, uint32_t* value) {
    if (value == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return WithTree([&](const tPciTree& tree, tWalk& walk) {
        return tree.Attribute(walk, node, attribute, *value);
    });
}

int32_t kvhw_pxibaf_LastFailure(char* buffer, uint32_t size, uint32_t* needed, uint32_t* link) {
    if (link == nullptr) return KVPXI_HW_ERROR_INVALID_ARGUMENT;
    return InSession([&](tSession& session) {
        const auto walk = session.walks.find(std::this_thread::get_id());
        if (walk == session.walks.end()) {
            *link = 0;
            return CopyTextOut("", buffer, size, needed);
        }
        *link = walk->second.failedLink;
        return CopyTextOut(walk->second.failure, buffer, size, needed);
    });
}

int32_t kvhw_pxibaf_SkippedFunctions(char* buffer, uint32_t size, uint32_t* needed) {
    return InSession([&](tSession& session) {
        try {
            return CopyTextOut(JoinLines(session.skipped), buffer, size, needed);
        } catch (const std::bad_alloc&) {
            return static_cast<int32_t>(KVPXI_HW_ERROR_OUT_OF_MEMORY);
        }
    });
}
}
