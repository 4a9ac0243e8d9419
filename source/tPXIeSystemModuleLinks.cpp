// PCI Express link data of a system module: each link's bus-number path walked through
// the bridge access library to the node whose two values are kept, and the maximum link
// widths of the description.
#include <cstdio>

#include "bridgeaccess/tBridgeLibrary.h"
#include "source/DescriptionText.h"
#include "source/tPXIeSystemModule.h"

// A bridge library result, merged with the library's interface header as its source.
#define KV_RECORD_BRIDGE(status, result) \
    ((status).Record((result), kKvComponent, kBridgeFile, __LINE__))

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = ".\\source\\tPXIeSystemModule";
const char kBridgeFile[] = "kvpxibaf_orra";

uint8_t LowByte(uint32_t value) { return static_cast<uint8_t>(value & 0xFF); }

// One step of a path, from the step's first letter to the end of the value.
void WalkStep(const tPXIeSystemModule& module, const char* step, uint32_t& node,
              tStatus& status) {
    if (status.IsError()) return;
    const tBridgeLibrary& bridge = KvLinkedBridgeLibrary();
    const tPathStep parsed = KvParsePathStep(step);
    switch (parsed.kind) {
        case tPathStep::kSmbus:
            KV_RECORD_BRIDGE(status, bridge.nodeOfBus(&node, LowByte(module.controllerBus)));
            break;
        case tPathStep::kPop: {
            const uint32_t child = node;
            KV_RECORD_BRIDGE(status, bridge.parentNode(child, &node));
            break;
        }
        case tPathStep::kPush: {
            uint32_t bus = 0;  // a path that starts with a push addresses bus 0
            if (node != 0) {
                KV_RECORD_BRIDGE(status,
                                 bridge.nodeAttribute(node, kBridgeAttributeSecondaryBus, &bus));
                if (status.IsError()) return;
            }
            if (!parsed.hasNumber) {
                KV_RECORD(status, kStatusDescriptionValue);
                return;
            }
            const uint8_t device = static_cast<uint8_t>((parsed.number / 8) % 32);
            const uint8_t function = static_cast<uint8_t>(parsed.number % 8);
            KV_RECORD_BRIDGE(status, bridge.nodeOfFunction(&node, LowByte(bus), device, function));
            break;
        }
        case tPathStep::kUnknown:
            KV_RECORD(status, kStatusDescriptionValue);
            break;
    }
}

// An empty path has no steps and leaves node 0.
void WalkPath(const tPXIeSystemModule& module, const tString& path, uint32_t& node,
              tStatus& status) {
    if (path.Empty()) return;
    for (const char* step = path.CStr(); step != nullptr && !status.IsError();
         step = KvNextPathStep(step)) {
        WalkStep(module, step, node, status);
    }
}

// Reads attributes 3 and 8 of the link's node; a value not read is kept as -1.
void ReadLinkValues(uint32_t node, int32_t& attribute3, int32_t& attribute8, tStatus& status) {
    const tBridgeLibrary& bridge = KvLinkedBridgeLibrary();
    uint32_t value = 0;  // shared by both calls, as the library may leave it unwritten
    const int32_t result3 = bridge.nodeAttribute(node, kBridgeAttributeSecondaryBus, &value);
    KV_RECORD_BRIDGE(status, result3);
    attribute3 = result3 < 0 ? -1 : static_cast<int32_t>(value);
    attribute8 = -1;
    if (result3 < 0) return;
    const int32_t result8 = bridge.nodeAttribute(node, kBridgeAttribute8, &value);
    KV_RECORD_BRIDGE(status, result8);
    if (result8 >= 0) attribute8 = static_cast<int32_t>(value);
}

}  // namespace

void tPXIeSystemModule::ReadLinkData(tStatus& callerStatus) {
    if (callerStatus.IsError()) return;
    const char* section = linkCount == 4 ? "4LinkBusNumbers" : "2LinkBusNumbers";

    const tBridgeLibrary& bridge = KvLinkedBridgeLibrary();
    const int32_t openResult = bridge.open();
    KV_RECORD_BRIDGE(callerStatus, openResult);
    for (int32_t link = 1; link <= linkCount && !callerStatus.IsError(); ++link) {
        char key[16];
        std::snprintf(key, sizeof key, "Link%d", link);
        tString path;
        KvReadDescriptionValue(*description, section, key, path, callerStatus);
        if (callerStatus.IsError()) break;
        uint32_t node = 0;
        WalkPath(*this, path, node, callerStatus);
        if (callerStatus.IsError()) break;  // a failed walk stores nothing for its link
        ReadLinkValues(node, linkAttribute3[link - 1], linkAttribute8[link - 1], callerStatus);
    }
    if (openResult >= 0) KV_RECORD_BRIDGE(callerStatus, bridge.close());
    if (callerStatus.IsError()) return;

    tString widths;
    KvReadDescriptionValue(*description, "ModuleParams", "MaximumLinkWidths", widths,
                           callerStatus);
    if (callerStatus.IsError()) return;
    if (!KvParseLinkWidths(widths.CStr(), maximumLinkWidths)) {
        KV_RECORD(callerStatus, kStatusDescriptionValue);
    }
}

}  // namespace nKvPxieSM_4_0_1
