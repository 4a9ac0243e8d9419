// Link paths walked through the bridge access library loaded at run time, each call kept.
#include "LinkWalk.h"

#include <cstring>

#include "KVPXIeSMu.h"
#include "bridgeaccess/kvpxibaf_orra.h"
#include "pxiHardwareDatabase/DescriptionValues.h"
#include "source/DescriptionText.h"

namespace kvclient {

namespace core = nKvPxieSM_4_0_1;

namespace {

// The walk's calls, each kept as it is made.
class RecordingWalk {
public:
    // Keeps references only, so the bridge and the walk must outlive this object.
    RecordingWalk(const BridgeLibrary& bridge, LinkWalk& walk) : bridge_(bridge), walk_(walk) {}

    int32_t NodeOfBus(uint8_t bus, uint32_t& node) {
        BridgeCall call;
        call.kind = BridgeCall::kNodeOfBus;
        call.bus = bus;
        // The bridge call is an argument, so it has finished and written call.answer before Keep
        // runs and reads it.
        return Keep(call, bridge_.NodeOfBus(bus, call.answer), node);
    }
    int32_t Parent(uint32_t child, uint32_t& node) {
        BridgeCall call;
        call.kind = BridgeCall::kParent;
        call.node = child;
        return Keep(call, bridge_.ParentNode(child, call.answer), node);
    }
    int32_t NodeOfFunction(uint8_t bus, uint8_t device, uint8_t function, uint32_t& node) {
        BridgeCall call;
        call.kind = BridgeCall::kNodeOfFunction;
        call.bus = bus;
        call.device = device;
        call.function = function;
        return Keep(call, bridge_.NodeOfFunction(bus, device, function, call.answer), node);
    }
    // The value variable is the caller's, as the library shares one for both attributes.
    int32_t Attribute(uint32_t node, uint32_t attribute, uint32_t& value) {
        BridgeCall call;
        call.kind = BridgeCall::kAttribute;
        call.node = node;
        call.attribute = attribute;
        // Preloads the caller's value, so that a call which writes nothing leaves the earlier
        // value in place.
        call.answer = value;
        return Keep(call, bridge_.NodeAttribute(node, attribute, call.answer), value);
    }

private:
    // The answer reaches the walk as the library would see it: written by the call.
    int32_t Keep(BridgeCall& call, int32_t status, uint32_t& out) {
        // Failed calls are recorded too, and `out` is overwritten whatever the status.
        call.status = status;
        out = call.answer;
        walk_.calls.push_back(call);
        return status;
    }

    const BridgeLibrary& bridge_;
    LinkWalk& walk_;
};

// The first nonzero status is kept, except that an error replaces a warning: (0, 5) gives 5, (5,
// 7) stays 5, (5, -3) gives -3 and (-3, -8) stays -3.
int32_t Merged(int32_t status, int32_t result) {
    if ((status == 0 && result != 0) || (status > 0 && result < 0)) return result;
    return status;
}

}  // namespace

BridgeLibrary::BridgeLibrary() : library_(kvloader::LibraryFileName("kvpxibaf")) {
    if (!library_.IsOpen()) return;
    // Windows imports the closed library by ordinal; elsewhere it exports names.
    available_ = core::KvResolveBridgeLibrary(
                     [this](const char* name, uint16_t ordinal) {
                         return kvloader::PlatformHasOrdinals() ? library_.Ordinal(ordinal)
                                                                : library_.Symbol(name);
                     },
                     table_) == nullptr;
}

HeldConnection::HeldConnection(const core::tSmbusLibrary& smbus, const std::string& controller)
    : smbus_(smbus) {
    // The table of a library that cannot be reached opens nothing.
    open_ = smbus.openConnection != nullptr &&
            smbus.openConnection(controller.c_str(), &connection_) >= 0;
}

HeldConnection::~HeldConnection() {
    // A connection that never opened must not be closed; a warning on opening still counts as
    // open.
    if (open_) smbus_.closeConnection(connection_);
}

// Merges in the order the calls were made, so the earliest error wins. The attribute statuses
// count only if they were asked for.
int32_t LinkWalk::Status() const {
    int32_t status = pathStatus;
    for (const WalkStep& step : steps) status = Merged(status, step.status);
    if (walked) {
        status = Merged(status, status3);
        if (asked8) status = Merged(status, status8);
    }
    return status;
}

// Follows the path step by step, `node` carrying the position from one step to the next, then asks
// the final node for its two attributes. Any negative status ends the walk, with what was done so
// far kept in the result.
LinkWalk WalkLink(const BridgeLibrary& bridge, uint8_t controllerBus, unsigned link,
                  const std::string& path) {
    LinkWalk walk;
    walk.link = link;
    walk.path = path;
    RecordingWalk calls(bridge, walk);
    uint32_t node = 0;
    // An empty path has no steps and leaves node 0.
    for (const char* text = path.empty() ? nullptr : path.c_str(); text != nullptr;
         text = core::KvNextPathStep(text)) {
        const char* comma = std::strchr(text, ',');
        WalkStep step;
        // The remaining text runs on to the end of the path, so it is cut at the comma to keep
        // this step alone.
        step.text = comma == nullptr ? text : std::string(text, comma);
        const core::tPathStep parsed = core::KvParsePathStep(text);
        switch (parsed.kind) {
            case core::tPathStep::kSmbus:
                step.status = calls.NodeOfBus(controllerBus, node);
                break;
            case core::tPathStep::kPop: {
                // Copied because `node` is also where the answer is written.
                const uint32_t child = node;
                step.status = calls.Parent(child, node);
                break;
            }
            case core::tPathStep::kPush: {
                uint32_t bus = 0;  // a path that starts with a push addresses bus 0
                if (node != 0) {
                    // A push goes to a function on the bus behind the current node, so that bus
                    // number is read first. On an error the break leaves the switch with the step
                    // unaddressed.
                    step.status = calls.Attribute(node, kBridgeAttributeSecondaryBus, bus);
                    if (step.status < 0) break;
                }
                if (!parsed.hasNumber) {
                    step.status = KVPXI_ERROR_DESCRIPTION_VALUE;
                    break;
                }
                step.addressed = true;
                step.bus = static_cast<uint8_t>(bus & 0xFF);
                // The number packs device and function as device * 8 + function: 43 is device 5,
                // function 3. The device wraps at 32, so 256 is device 0 again.
                step.device = static_cast<uint8_t>((parsed.number / 8) % 32);
                step.function = static_cast<uint8_t>(parsed.number % 8);
                // Merged keeps a warning from the bus read if finding the function succeeds.
                step.status = Merged(step.status, calls.NodeOfFunction(step.bus, step.device,
                                                                       step.function, node));
                break;
            }
            case core::tPathStep::kUnknown:
                step.status = KVPXI_ERROR_DESCRIPTION_VALUE;
                break;
        }
        step.node = node;
        walk.steps.push_back(step);
        // The step is stored before this test, so a failed walk ends with the step that failed and
        // `walked` stays false.
        if (step.status < 0) return walk;
    }
    walk.walked = true;
    walk.node = node;
    uint32_t value = 0;  // shared by both calls, as the library may leave it unwritten
    walk.status3 = calls.Attribute(node, kBridgeAttributeSecondaryBus, value);
    walk.value3 = value;
    if (walk.status3 < 0) return walk;
    walk.asked8 = true;
    // `value` still holds the first attribute's answer, so if this call writes nothing, value8
    // equals value3.
    walk.status8 = calls.Attribute(node, kBridgeAttribute8, value);
    walk.value8 = value;
    return walk;
}

std::vector<LinkWalk> WalkDescribedLinks(const BridgeLibrary& bridge, core::iPxiDeviceIni& description,
                                         uint8_t controllerBus, unsigned linkCount) {
    std::vector<LinkWalk> walks;
    // Any count other than 4 reads the two-link section.
    const char* section = linkCount == 4 ? "4LinkBusNumbers" : "2LinkBusNumbers";
    for (unsigned link = 1; link <= linkCount; ++link) {
        core::tStatus read;
        core::tString path;
        core::KvReadDescriptionValue(description, section, ("Link" + std::to_string(link)).c_str(),
                                     path, read);
        if (read.IsError()) {
            // A link whose path cannot be read is still reported, with only its number and status.
            LinkWalk missing;
            missing.link = link;
            missing.pathStatus = read.code;
            walks.push_back(missing);
            break;
        }
        walks.push_back(WalkLink(bridge, controllerBus, link, path.CStr()));
        if (walks.back().Status() < 0) break;  // the library stops at a failed link
    }
    return walks;
}

// Needs 256 readable bytes. Bytes 121 and 122 are left out because they hold the stored checksum,
// and the other 254 add up to at most 64770, which fits 16 bits.
uint32_t ImageChecksum(const uint8_t* image) {
    uint32_t sum = 0;
    for (size_t i = 0; i < 256; ++i) {
        if (i != 121 && i != 122) sum += image[i];
    }
    return sum & 0xFFFF;
}

unsigned LinkCountOfImage(const uint8_t* image) {
    if (image[0] != 0x5A || image[1] != 0x31 || image[2] != 0x00) return 0;
    // The stored checksum has its low byte first: 0x34 then 0x12 is 0x1234.
    if (ImageChecksum(image) != uint32_t(image[121] | image[122] << 8)) return 0;
    // Byte 124 selects the layout, 0 for two links and 1 for four; any other value gives 0, the
    // same answer as an image that is not recognised.
    return image[124] == 0 ? 2 : image[124] == 1 ? 4 : 0;
}

}  // namespace kvclient
