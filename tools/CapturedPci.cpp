// Bridge-library calls as they were answered, turned into the simulator's PCI functions.
#include "CapturedPci.h"

#include <array>
#include <map>
#include <optional>
#include <set>

#include "bridgeaccess/kvpxibaf_orra.h"

namespace kvclient {

using nlohmann::json;

namespace {

using Place = std::array<uint8_t, 3>;  // bus, device, function

// Rebuilds a PCI hierarchy from a list of recorded bridge calls, so that a simulator can give the
// same answers again. Each call is fed to Add, which collects facts per node handle and compares
// them with what earlier calls said. Finish then places the nodes whose position no call revealed
// and writes the functions and faults as JSON. The first contradiction is kept in conflict_, stops
// further collecting and becomes the returned text. Handles serve only to join the calls and do
// not appear in the JSON.
struct Node {
    std::optional<Place> place;
    std::optional<uint32_t> secondaryBus;
    std::optional<uint32_t> attribute8;
    std::optional<uint32_t> parent;  // the parent's handle
    std::map<std::string, int32_t> faults;
};

// Bus and device are in hexadecimal, the function in decimal: bus 0, device 28, function 3 gives
// "00:1c.3".
std::string PlaceText(const Place& place) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x:%02x.%u", place[0], place[1], place[2]);
    return text;
}

// Used once: Add for every call, in recorded order, then a single Finish, which fills in missing
// places and buses in the nodes themselves. The notes vector belongs to the caller and must
// outlive the builder.
class Builder {
public:
    explicit Builder(std::vector<std::string>& notes) : notes_(notes) {}

    void Add(const BridgeCall& call) {
        if (!conflict_.empty()) return;
        switch (call.kind) {
            case BridgeCall::kNodeOfBus: {
                const std::string key = "1006:" + std::to_string(call.bus);
                if (Fault(faults_, key, call.status) && Answered(call.answer)) {
                    Agree(busNodes_, call.bus, call.answer, "bus " + std::to_string(call.bus));
                    // The node that answers for a bus is the one with that bus behind it, so this
                    // fills the same field as the secondary bus attribute, and a differing answer
                    // from either call is a conflict.
                    Agree(NodeOf(call.answer).secondaryBus, uint32_t(call.bus),
                          "the bus behind a node");
                }
                break;
            }
            case BridgeCall::kNodeOfFunction: {
                const Place place{call.bus, call.device, call.function};
                const std::string key = "1002:" + std::to_string(call.bus) + ":" +
                                        std::to_string(call.device) + ":" +
                                        std::to_string(call.function);
                // Recorded before the status is looked at: a function that failed or had no node
                // must stay vacant too, or FreePlace could put a node where the computer showed
                // none.
                asked_.insert(place);
                if (Fault(faults_, key, call.status) && Answered(call.answer)) {
                    Agree(functionNodes_, place, call.answer, "the function " + PlaceText(place));
                    Agree(NodeOf(call.answer).place, place, "the place of a node");
                }
                break;
            }
            case BridgeCall::kParent:
                if (!OnNode(call.node)) break;
                if (Fault(NodeOf(call.node).faults, "1012", call.status) &&
                    Answered(call.answer)) {
                    // Makes the parent known even if no other call mentions it. PlaceChildren
                    // looks parents up by handle, and only handles in order_ are written out.
                    NodeOf(call.answer);
                    Agree(NodeOf(call.node).parent, call.answer, "the parent of a node");
                }
                break;
            case BridgeCall::kAttribute: {
                if (!OnNode(call.node)) break;
                // Answers to other attributes are neither kept nor compared.
                if (call.attribute != kBridgeAttributeSecondaryBus &&
                    call.attribute != kBridgeAttribute8) {
                    break;
                }
                Node& node = NodeOf(call.node);
                const std::string key = "1022:" + std::to_string(call.attribute);
                if (!Fault(node.faults, key, call.status)) break;
                if (call.attribute == kBridgeAttribute8) {
                    Agree(node.attribute8, call.answer, "attribute 8 of a node");
                } else if (call.answer > 255) {
                    // The library takes the low byte; the simulator keeps bus numbers.
                    Conflict("a node reports the bus " + std::to_string(call.answer) +
                             " behind it, more than a bus number holds");
                } else {
                    Agree(node.secondaryBus, call.answer, "the bus behind a node");
                }
                break;
            }
        }
    }

    // Returns the conflict, or an empty string on success. Children are placed first because that
    // can assign bus numbers, which the uniqueness check and the output both need. pci is replaced
    // as a whole, while faults is added to, so entries the caller already holds under other keys
    // remain.
    std::string Finish(json& pci, json& faults) {
        if (!conflict_.empty()) return conflict_;
        PlaceChildren();
        if (!conflict_.empty()) return conflict_;
        std::map<uint32_t, uint32_t> behind;  // secondary bus -> handle
        for (const uint32_t handle : order_) {
            const Node& node = nodes_[handle];
            // The simulator finds a parent by the bus behind it, so two nodes with one bus number
            // would make a child's parent ambiguous.
            if (node.secondaryBus && !behind.emplace(*node.secondaryBus, handle).second) {
                return "two nodes report the bus " + std::to_string(*node.secondaryBus) +
                       " behind them (two PCI domains with one bus number)";
            }
        }
        pci = json::array();
        for (const uint32_t handle : order_) {
            Node& node = nodes_[handle];
            // Still without a place here is a node that no function lookup returned and that has
            // no recorded parent; it goes to a vacant function on bus 0.
            if (!node.place) node.place = FreePlace(0);
            json function = {{"bus", (*node.place)[0]},
                             {"device", (*node.place)[1]},
                             {"function", (*node.place)[2]}};
            if (node.secondaryBus) function["secondaryBus"] = *node.secondaryBus;
            if (node.attribute8) function["attribute8"] = *node.attribute8;
            const json injected = Injected(node.faults);
            if (!injected.empty()) function["faults"] = injected;
            pci.push_back(function);
        }
        const json injected = Injected(faults_);
        for (const auto& fault : injected.items()) faults[fault.key()] = fault.value();
        return "";
    }

private:
    // The node of `handle`, made at its first appearance.
    Node& NodeOf(uint32_t handle) {
        // The handle is added to order_ exactly when its node is created, so both hold the same
        // handles and none is written twice.
        if (nodes_.find(handle) == nodes_.end()) order_.push_back(handle);
        return nodes_[handle];
    }

    // Node 0 is no node: the simulator answers calls on it with its own code.
    bool OnNode(uint32_t handle) {
        if (handle != 0) return true;
        Note("a link path leaves no node; the replay answers the calls on it with the "
             "simulator's own code");
        return false;
    }
    bool Answered(uint32_t handle) { return OnNode(handle); }

    void Note(const std::string& note) {
        for (const std::string& known : notes_) {
            if (known == note) return;
        }
        notes_.push_back(note);
    }

    // Records the status of the call under `key` (0 too, so that a later other answer
    // is seen); true when the call did its work (success or warning), so that its
    // answer is to be kept.
    bool Fault(std::map<std::string, int32_t>& table, const std::string& key, int32_t status) {
        // emplace leaves an existing entry alone, so the first status stays and is compared with
        // the new one. A status of 0 followed by -5 under one key is a conflict, since a chassis
        // holds one status per key.
        const auto known = table.emplace(key, status);
        if (known.first->second != status) {
            Conflict("the call " + key + " answered " + std::to_string(known.first->second) +
                     " once and " + std::to_string(status) + " another time");
            return false;
        }
        return status >= 0;
    }

    // The statuses that are not plain success: what the chassis has to inject.
    static json Injected(const std::map<std::string, int32_t>& table) {
        json injected = json::object();
        for (const auto& entry : table) {
            // Warnings are injected as well as errors: a positive status is written beside the
            // answer it came with.
            if (entry.second != 0) injected[entry.first] = entry.second;
        }
        return injected;
    }

    template <typename Key, typename Value>
    void Agree(std::map<Key, Value>& table, const Key& key, const Value& value,
               const std::string& what) {
        const auto found = table.emplace(key, value);
        if (found.first->second != value) Conflict(what + " is answered by two nodes");
    }
    template <typename Value>
    void Agree(std::optional<Value>& field, const Value& value, const std::string& what) {
        // An empty field accepts any value; a filled one accepts only the same value again.
        if (field && *field != value) Conflict(what + " has two answers");
        field = value;
    }

    void Conflict(const std::string& why) {
        // Only the first reason is kept, as later ones may merely follow from it.
        if (conflict_.empty()) conflict_ = why;
    }

    // A child sits on the bus behind its parent: the simulator finds the parent so.
    void PlaceChildren() {
        for (const uint32_t handle : order_) {
            Node& child = nodes_[handle];
            if (!child.parent) continue;
            Node& parent = nodes_[*child.parent];
            // The bus is invented when no call told it. If reading it had failed, that fault is
            // still written next to the invented number.
            if (!parent.secondaryBus) parent.secondaryBus = FreeBus();
            const uint8_t bus = static_cast<uint8_t>(*parent.secondaryBus);
            // With bus 5 behind the parent, a child recorded at 06:00.0 cannot be replayed,
            // because its bus would lead to another parent or to none.
            if (child.place && (*child.place)[0] != bus) {
                Conflict("the function " + PlaceText(*child.place) +
                         " has a parent whose bus behind it is " + std::to_string(bus));
                return;
            }
            if (!child.place) child.place = FreePlace(bus);
        }
    }

    // A bus number no node reports behind it and no call asks for.
    uint32_t FreeBus() {
        std::set<uint32_t> used;
        for (const auto& node : nodes_) {
            if (node.second.secondaryBus) used.insert(*node.second.secondaryBus);
        }
        for (const auto& bus : busNodes_) used.insert(bus.first);
        // Searches downwards from 255 and never hands out 0, which therefore only marks failure,
        // together with the conflict.
        for (uint32_t bus = 255; bus > 0; --bus) {
            if (!used.count(bus)) return bus;
        }
        Conflict("no bus number is left for a bridge whose bus is not known");
        return 0;
    }

    // A place on `bus` that no node holds and no call asks for.
    Place FreePlace(uint8_t bus) {
        // Counts through the 32 devices of 8 functions each: 9 is device 1, function 1.
        for (unsigned devfn = 0; devfn < 256; ++devfn) {
            const Place place{bus, static_cast<uint8_t>(devfn / 8), static_cast<uint8_t>(devfn % 8)};
            bool taken = asked_.count(place) != 0;
            // A node without a place never equals one, so it blocks nothing.
            for (const auto& node : nodes_) taken = taken || node.second.place == place;
            if (!taken) {
                // Reserves the place at once, so that a later search cannot return it again.
                asked_.insert(place);
                return place;
            }
        }
        Conflict("no free function is left on bus " + std::to_string(bus));
        return Place{};
    }

    std::vector<std::string>& notes_;
    // A map keeps references to its nodes valid while others are added, which the methods holding
    // a Node& rely on.
    std::map<uint32_t, Node> nodes_;
    // Handles in order of first appearance; this fixes the order of the functions in the output.
    std::vector<uint32_t> order_;
    // Statuses of calls that start from a bus or a function; those made on a node are kept in the
    // node.
    std::map<std::string, int32_t> faults_;
    std::map<uint8_t, uint32_t> busNodes_;
    std::map<Place, uint32_t> functionNodes_;
    std::set<Place> asked_;
    std::string conflict_;
};

}  // namespace

std::string PciModelOf(const std::vector<BridgeCall>& calls, json& pci, json& faults,
                       std::vector<std::string>& notes) {
    // Notes reach the caller's list even when a conflict is returned, whereas pci and faults are
    // then left untouched.
    Builder builder(notes);
    for (const BridgeCall& call : calls) builder.Add(call);
    return builder.Finish(pci, faults);
}

}  // namespace kvclient
