// A module's link paths walked as the library walks them, through the bridge access
// library the process has loaded, with every call and its answer kept: capture records
// them as a simulated chassis, topology draws them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridgeaccess/tBridgeLibrary.h"
#include "bridgeaccess/tSmbusLibrary.h"
#include "loader/KvpxiLibrary.h"
#include "pxiHardwareDatabase/iPxiDeviceIni.h"

namespace kvclient {

// The bridge access library loaded at run time (by ordinal on Windows), never linked, so
// that the client runs where it is absent.
class BridgeLibrary {
public:
    BridgeLibrary();
    bool Available() const { return available_; }

    int32_t Open() const { return table_.open(); }
    int32_t Close() const { return table_.close(); }
    int32_t NodeOfBus(uint8_t bus, uint32_t& node) const { return table_.nodeOfBus(&node, bus); }
    int32_t ParentNode(uint32_t node, uint32_t& parent) const {
        return table_.parentNode(node, &parent);
    }
    int32_t NodeOfFunction(uint8_t bus, uint8_t device, uint8_t function, uint32_t& node) const {
        return table_.nodeOfFunction(&node, bus, device, function);
    }
    int32_t NodeAttribute(uint32_t node, uint32_t attribute, uint32_t& value) const {
        return table_.nodeAttribute(node, attribute, &value);
    }

private:
    kvloader::DynamicLibrary library_;
    nKvPxieSM_4_0_1::tBridgeLibrary table_ = {};
    bool available_ = false;
};

// A connection to a module's SMBus controller, held open while its links are walked, as
// the library holds one through its refresh: a bridge library that resolves bus numbers
// in several PCI domains learns the walk's domain from it (the Linux hardware libraries
// do). Opened through the SMBus access library the process has loaded; not opened when
// that fails, and the walk then runs without it.
class HeldConnection {
public:
    HeldConnection(const nKvPxieSM_4_0_1::tSmbusLibrary& smbus, const std::string& controller);
    ~HeldConnection();
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;

private:
    const nKvPxieSM_4_0_1::tSmbusLibrary& smbus_;
    uint64_t connection_ = 0;
    bool open_ = false;
};

// One call of a walk and what it answered.
struct BridgeCall {
    enum Kind { kNodeOfBus, kParent, kNodeOfFunction, kAttribute };
    Kind kind = kNodeOfBus;
    uint32_t node = 0;       // kParent, kAttribute: the node asked
    uint8_t bus = 0;         // kNodeOfBus, kNodeOfFunction
    uint8_t device = 0, function = 0;
    uint32_t attribute = 0;  // kAttribute
    int32_t status = 0;
    uint32_t answer = 0;     // the node or value, when the status is not negative
};

// One step of a path: its text as written, the node it led to.
struct WalkStep {
    std::string text;
    int32_t status = 0;  // of the step's last call; -26902 for a step that is none
    uint32_t node = 0;
    bool addressed = false;  // push: the function it asked for
    uint8_t bus = 0, device = 0, function = 0;
};

struct LinkWalk {
    unsigned link = 0;
    std::string path;
    int32_t pathStatus = 0;  // reading the key: -26902 when missing
    std::vector<WalkStep> steps;
    bool walked = false;     // every step answered: attributes 3 and 8 were asked
    uint32_t node = 0;
    int32_t status3 = 0, status8 = 0;
    uint32_t value3 = 0, value8 = 0;
    bool asked8 = false;     // attribute 8 is asked only after attribute 3 answered
    std::vector<BridgeCall> calls;

    // The first failure of the walk, or the last warning; 0 when it answered.
    int32_t Status() const;
};

// Walks `path` from the controller's bus as the library does (steps smbus, pop,
// push<hex>, each taken by its first letters; a failure ends the walk), then asks the
// last node for attributes 3 and 8. The bridge library must be open.
LinkWalk WalkLink(const BridgeLibrary& bridge, uint8_t controllerBus, unsigned link,
                  const std::string& path);

// Links 1 to `linkCount` of the description's link section walked as the library walks
// them, ending with the first that fails (a Link key missing: its pathStatus).
std::vector<LinkWalk> WalkDescribedLinks(const BridgeLibrary& bridge,
                                         nKvPxieSM_4_0_1::iPxiDeviceIni& description,
                                         uint8_t controllerBus, unsigned linkCount);

// The checksum of a chassis EEPROM image of 256 bytes: the sum of every byte but the
// checksum's own two (121 and 122), in 16 bits.
uint32_t ImageChecksum(const uint8_t* image);

// The link count the library takes from a chassis EEPROM image of 256 bytes once it is
// checked (signature, checksum, byte 124); 0 where the library stops at the image.
unsigned LinkCountOfImage(const uint8_t* image);

}  // namespace kvclient
