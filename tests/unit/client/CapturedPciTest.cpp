// The simulator's PCI functions made from bridge calls as they were answered: each node
// in its place, each failure a fault of its call, and a refusal where one chassis cannot
// answer alike.
#include <gtest/gtest.h>

#include "CapturedPci.h"

namespace {

using kvclient::BridgeCall;
using nlohmann::json;

BridgeCall OfBus(uint8_t bus, uint32_t node, int32_t status = 0) {
    BridgeCall call;
    call.kind = BridgeCall::kNodeOfBus;
    call.bus = bus;
    call.answer = node;
    call.status = status;
    return call;
}
BridgeCall Parent(uint32_t child, uint32_t node, int32_t status = 0) {
    BridgeCall call;
    call.kind = BridgeCall::kParent;
    call.node = child;
    call.answer = node;
    call.status = status;
    return call;
}
BridgeCall OfFunction(uint8_t bus, uint8_t device, uint8_t function, uint32_t node,
                      int32_t status = 0) {
    BridgeCall call;
    call.kind = BridgeCall::kNodeOfFunction;
    call.bus = bus;
    call.device = device;
    call.function = function;
    call.answer = node;
    call.status = status;
    return call;
}
BridgeCall Attribute(uint32_t node, uint32_t attribute, uint32_t value, int32_t status = 0) {
    BridgeCall call;
    call.kind = BridgeCall::kAttribute;
    call.node = node;
    call.attribute = attribute;
    call.answer = value;
    call.status = status;
    return call;
}

// The walk smbus,pop,push8 from bus 5 on a computer whose node numbers are its own.
const std::vector<BridgeCall> kWalk = {
    OfBus(5, 700), Parent(700, 900), Attribute(900, 3, 2), OfFunction(2, 1, 0, 800),
    Attribute(800, 3, 3), Attribute(800, 8, 4, -72025), Attribute(700, 3, 5)};

TEST(CapturedPci, EachNodeSitsWhereTheSimulatorFindsItAndEachFailureIsItsCallsFault) {
    json pci, faults = json::object();
    std::vector<std::string> notes;
    ASSERT_EQ(kvclient::PciModelOf(kWalk, pci, faults, notes), "");
    ASSERT_EQ(pci.size(), 3u);
    // Node of bus 5: behind it bus 5, on the bus behind its parent (2).
    EXPECT_EQ(pci[0]["secondaryBus"], 5);
    EXPECT_EQ(pci[0]["bus"], 2);
    // The parent: behind it bus 2, at a place of its own.
    EXPECT_EQ(pci[1]["secondaryBus"], 2);
    // The pushed function at the place the walk asked for, with its failure.
    EXPECT_EQ(pci[2]["bus"], 2);
    EXPECT_EQ(pci[2]["device"], 1);
    EXPECT_EQ(pci[2]["function"], 0);
    EXPECT_EQ(pci[2]["faults"], json({{"1022:8", -72025}}));
    EXPECT_FALSE(pci[2].contains("attribute8"));
    // No two functions share a place.
    EXPECT_FALSE(pci[0]["device"] == 1 && pci[0]["function"] == 0);
    EXPECT_TRUE(faults.empty());
    EXPECT_TRUE(notes.empty());
}

TEST(CapturedPci, FailuresOfABusOrAFunctionAndWarningsAreKept) {
    json pci, faults = json::object();
    std::vector<std::string> notes;
    const std::vector<BridgeCall> calls = {OfBus(9, 0, -72021), OfFunction(0, 2, 0, 0, -72022),
                                           OfBus(5, 700, 7), Parent(700, 0, -72023),
                                           Attribute(700, 3, 5)};
    ASSERT_EQ(kvclient::PciModelOf(calls, pci, faults, notes), "");
    EXPECT_EQ(faults, json({{"1006:9", -72021}, {"1002:0:2:0", -72022}, {"1006:5", 7}}));
    ASSERT_EQ(pci.size(), 1u);
    EXPECT_EQ(pci[0]["faults"], json({{"1012", -72023}}));
    EXPECT_EQ(pci[0]["secondaryBus"], 5);
}

TEST(CapturedPci, CallsOneChassisCannotAnswerAlikeAreRefused) {
    const struct {
        const char* name;
        std::vector<BridgeCall> calls;
        const char* why;
    } kCases[] = {
        {"one bus, two nodes (two domains)", {OfBus(0, 1), OfBus(0, 2)}, "answered by two nodes"},
        {"one function, two nodes", {OfFunction(3, 0, 0, 1), OfFunction(3, 0, 0, 2)},
         "answered by two nodes"},
        {"one call, two statuses", {OfBus(0, 1), OfBus(0, 0, -72021)}, "answered 0 once"},
        {"two nodes behind one bus", {Attribute(1, 3, 4), Attribute(2, 3, 4)},
         "two nodes report the bus 4"},
        {"a node of bus 4 with bus 6 behind it", {OfBus(4, 1), Attribute(1, 3, 6)},
         "two answers"},
        {"a child off its parent's bus", {Parent(1, 2), OfFunction(7, 0, 0, 1), Attribute(2, 3, 3)},
         "has a parent whose bus behind it is 3"},
        {"a bus number past 255", {Attribute(1, 3, 256)}, "more than a bus number holds"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        json pci, faults = json::object();
        std::vector<std::string> notes;
        const std::string why = kvclient::PciModelOf(c.calls, pci, faults, notes);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(CapturedPci, NodeZeroIsNoNodeAndSaidSo) {
    json pci, faults = json::object();
    std::vector<std::string> notes;
    ASSERT_EQ(kvclient::PciModelOf({Attribute(0, 3, 0, -72022)}, pci, faults, notes), "");
    EXPECT_TRUE(pci.empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("leaves no node"), std::string::npos);
}

}  // namespace
