// The bridge access library simulated over the chassis's "pci" list: node n is the n-th
// function, 0 is no node; sessions must be open around every other call.
#include <atomic>
#include <cstring>

#include "Simulator.h"
#include "bridgeaccess/kvpxibaf_orra.h"

namespace {

using kvsim::AfterWarning;
using kvsim::Chassis;
using kvsim::FaultOf;
using kvsim::PciFunction;
using kvsim::TraceLine;

struct BridgeSimulator {
    // A change of the chassis is seen when a session opens.
    kvsim::Simulator simulator{"kvpxibaf", {1023}};
    // Nothing of the state leaves a call: node numbers and values are copied out.
    bool HandedOut() const { return false; }
};

kvsim::Resident<BridgeSimulator> gState;
std::atomic<uint32_t> gOpenSessions{0};

__attribute__((constructor)) void Loaded() {
    gState.Make();
    nKvPxieSM_4_0_1::KvRegisterCallForkHandlers();
}

__attribute__((destructor)) void Unloaded() { gState.Unmake(); }

const PciFunction* FunctionOfNode(const std::vector<PciFunction>& functions, uint32_t node) {
    return node == 0 || node > functions.size() ? nullptr : &functions[node - 1];
}

// The node of the first function that `matches`, or 0.
template <typename Matches>
uint32_t FindNode(const std::vector<PciFunction>& functions, Matches&& matches) {
    for (size_t i = 0; i < functions.size(); ++i) {
        if (matches(functions[i])) return uint32_t(i + 1);
    }
    return 0;
}

// The frame of the node queries: chassis, fault of the call (for `argument`: the
// attribute, bus or PCI address it is keyed by), arguments, an open session, then `work`
// on the chassis's functions.
template <typename Arguments, typename Work>
int32_t NodeQuery(uint32_t ordinal, std::optional<uint32_t> argument, bool argumentsValid,
                  Arguments&& arguments, Work&& work) {
    return gState.Call(ordinal, arguments, [&](Chassis& chassis) -> int32_t {
        if (chassis.state != 0) return chassis.state;
        const int32_t fault = FaultOf(chassis.model.faults, ordinal, argument);
        if (fault < 0) return fault;
        if (!argumentsValid) return KVSIM_ERROR_INVALID_ARGUMENT;
        if (gOpenSessions.load() == 0) return KVSIM_ERROR_NOT_OPEN;
        return AfterWarning(fault, work(chassis.model.pci));
    });
}

void NoArguments(TraceLine&) {}

// The work of a call on `function` after the fault the chassis gives for that node: an
// error instead of the work, a warning after it.
template <typename Work>
int32_t OnNode(const PciFunction& function, uint32_t ordinal, std::optional<uint32_t> attribute,
               Work&& work) {
    const int32_t fault = FaultOf(function.faults, ordinal, attribute);
    if (fault < 0) return fault;
    return AfterWarning(fault, work());
}

}  // namespace

extern "C" {

int32_t kvpxibaf_Open(void) {
    return gState.Call(1023, NoArguments, [](Chassis& chassis) -> int32_t {
        if (chassis.state != 0) return chassis.state;
        const int32_t fault = FaultOf(chassis.model.faults, 1023);
        if (fault < 0) return fault;
        ++gOpenSessions;
        return AfterWarning(fault, 0);
    });
}

int32_t kvpxibaf_Close(void) {
    return gState.Call(1024, NoArguments, [](Chassis& chassis) -> int32_t {
        // Closes even when the chassis is gone, so no session stays counted open.
        const int32_t state = chassis.state;
        const int32_t fault = state == 0 ? FaultOf(chassis.model.faults, 1024) : 0;
        if (fault < 0) return fault;
        // Never below zero, however many threads close at once.
        uint32_t open = gOpenSessions.load();
        do {
            if (open == 0) return KVSIM_ERROR_NOT_OPEN;
        } while (!gOpenSessions.compare_exchange_weak(open, open - 1));
        return state ? state : AfterWarning(fault, 0);
    });
}

int32_t kvpxibaf_NodeOfBus(uint32_t* node, uint8_t bus) {
    return NodeQuery(
        1006, bus, node != nullptr, [&](TraceLine& trace) { trace.Number(bus); },
        [&](const std::vector<PciFunction>& functions) -> int32_t {
            const uint32_t found = FindNode(
                functions, [&](const PciFunction& f) { return f.secondaryBus == uint32_t(bus); });
            if (found == 0) return KVSIM_ERROR_NO_NODE;
            *node = found;
            return 0;
        });
}

int32_t kvpxibaf_ParentNode(uint32_t node, uint32_t* parent) {
    return NodeQuery(
        1012, std::nullopt, parent != nullptr, [&](TraceLine& trace) { trace.Number(node); },
        [&](const std::vector<PciFunction>& functions) -> int32_t {
            const PciFunction* child = FunctionOfNode(functions, node);
            if (child == nullptr) return KVSIM_ERROR_NO_NODE;
            return OnNode(*child, 1012, std::nullopt, [&]() -> int32_t {
                const uint32_t found = FindNode(functions, [&](const PciFunction& f) {
                    return f.secondaryBus == uint32_t(child->bus);
                });
                if (found == 0) return KVSIM_ERROR_NO_NODE;  // a function on the root bus
                *parent = found;
                return 0;
            });
        });
}

int32_t kvpxibaf_NodeOfFunction(uint32_t* node, uint8_t bus, uint8_t device, uint8_t function) {
    return NodeQuery(
        1002, uint32_t(bus) << 16 | uint32_t(device) << 8 | function, node != nullptr,
        [&](TraceLine& trace) { trace.Number(bus).Number(device).Number(function); },
        [&](const std::vector<PciFunction>& functions) -> int32_t {
            const uint32_t found = FindNode(functions, [&](const PciFunction& f) {
                return f.bus == bus && f.device == device && f.function == function;
            });
            if (found == 0) return KVSIM_ERROR_NO_NODE;
            *node = found;
            return 0;
        });
}

int32_t kvpxibaf_NodeAttribute(uint32_t node, uint32_t attribute, uint32_t* value) {
    return NodeQuery(
        1022, attribute, value != nullptr,
        [&](TraceLine& trace) { trace.Number(node).Number(attribute); },
        [&](const std::vector<PciFunction>& functions) -> int32_t {
            const PciFunction* function = FunctionOfNode(functions, node);
            if (function == nullptr) return KVSIM_ERROR_NO_NODE;
            return OnNode(*function, 1022, attribute, [&]() -> int32_t {
                std::optional<uint32_t> field;
                if (attribute == kBridgeAttributeSecondaryBus) {
                    field = function->secondaryBus;
                } else if (attribute == kBridgeAttribute8) {
                    field = function->attribute8;
                } else {
                    return KVSIM_ERROR_UNKNOWN_ATTRIBUTE;
                }
                if (!field) return KVSIM_ERROR_NO_VALUE;
                *value = *field;
                return 0;
            });
        });
}

int32_t kvsim_pxibaf_LoadChassisText(const char* json) {
    return gState.Run(int32_t(KVSIM_ERROR_OUT_OF_MEMORY), [&](BridgeSimulator& state) {
        return state.simulator.LoadText(json);
    });
}

void kvsim_pxibaf_Reset(void) {
    gState.Run(0, [](BridgeSimulator& state) {
        state.simulator.Reset([] { gOpenSessions = 0; });
        return 0;
    });
}

uint32_t kvsim_pxibaf_CallCount(uint32_t ordinal) {
    return gState.Run(0u, [&](BridgeSimulator& state) { return state.simulator.CallCount(ordinal); });
}

uint32_t kvsim_pxibaf_OpenSessions(void) {
    return gOpenSessions.load();
}
}
