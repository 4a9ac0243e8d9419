// Peer-to-peer support behind an embedded system module: the description's table of
// which port reaches which, built on first use and kept.
#include <cstdio>

#include "source/DescriptionText.h"
#include "source/tPXIeSystemModule.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = ".\\source\\tPXIeSystemModule";

// The PCI address word of one function.
uint32_t PortOf(uint32_t bus, uint32_t device, uint32_t function) {
    return bus * 256 + device * 8 + function;
}

}  // namespace

void tPXIeSystemModule::BuildP2PTable(tStatus& callerStatus) {
    if (callerStatus.IsError() || p2pTableBuilt) return;
    const char* section = KvP2PSection(linkCount);

    tString portsText;
    KvReadDescriptionValue(*description, section, "Ports", portsText, callerStatus);
    tVector<uint32_t> ports;
    KvParsePortList(portsText.CStr(), ports, callerStatus);
    for (uint32_t port : ports) {
        if (callerStatus.IsError()) break;
        char key[8];
        std::snprintf(key, sizeof key, "%04X", static_cast<unsigned>(port));
        tString reachedText;
        KvReadDescriptionValue(*description, section, key, reachedText, callerStatus);
        tVector<uint32_t> reached;
        KvParsePortList(reachedText.CStr(), reached, callerStatus);
        if (callerStatus.IsError()) break;
        // A port already entered by an earlier, unfinished build keeps its entry.
        p2pTable.ResetAllocationFlag();
        p2pTable.Insert(port, std::move(reached));
        KvCheckAllocation(p2pTable, callerStatus);
    }
    if (!callerStatus.IsError()) p2pTableBuilt = true;
}

int32_t tPXIeSystemModule::GetEmbeddedP2PSupport(uint32_t bus1, uint32_t device1,
                                                 uint32_t function1, uint32_t bus2,
                                                 uint32_t device2, uint32_t function2,
                                                 tStatus& callerStatus) {
    if (callerStatus.IsError()) return -1;
    QueryPrologue(callerStatus);
    if (callerStatus.IsError()) return -1;
    // Decided before any EEPROM or description access.
    if (!KvHasP2PTable(moduleStyle)) {
        KV_RECORD(callerStatus, kStatusNotSupported);
        return -1;
    }
    if (!p2pTableBuilt) {
        Refresh(callerStatus);  // the table's section depends on the link count
        BuildP2PTable(callerStatus);
        if (callerStatus.IsError()) return -1;
    }

    const uint32_t target = PortOf(bus2, device2, function2);
    const tVector<uint32_t>* reached = p2pTable.Find(PortOf(bus1, device1, function1));
    if (reached == nullptr || p2pTable.Find(target) == nullptr) {
        KV_RECORD(callerStatus, kStatusInvalidArgument);
        return -1;
    }
    // Only the first port's list counts: reaching is not assumed to be mutual.
    for (uint32_t port : *reached) {
        if (port == target) return 1;
    }
    return 0;
}

}  // namespace nKvPxieSM_4_0_1
