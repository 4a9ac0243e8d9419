// The bridge access simulator on a small PCI hierarchy: sessions, the node queries and
// the node attributes, faults.
#include "SimulatorFixture.h"

namespace kvsimtest {
namespace {

// Root port 0:28.0 leads to bus 5; a switch on bus 5 leads to bus 6, and so on.
const char kHierarchy[] = R"({"pci": [
  {"bus": 0, "device": 28, "function": 0, "secondaryBus": 5, "attribute8": 4},
  {"bus": 5, "device": 0, "function": 0, "secondaryBus": "0x06", "attribute8": "0xFFFFFFFF"},
  {"bus": 6, "device": 1, "function": 0, "secondaryBus": 7},
  {"bus": 7, "device": 2, "function": 3}
]})";

// Nodes are numbered from 1 in the order of the "pci" list: with kHierarchy, 0:28.0 is node 1,
// 5:0.0 node 2, 6:1.0 node 3 and 7:2.3 node 4. Inserting an entry into the list shifts the node
// numbers the tests below use.
class PxibafSimulator : public SimulatorTest {
protected:
    void SetUp() override {
        SimulatorTest::SetUp();
        UseChassis(kHierarchy);
    }
};

TEST_F(PxibafSimulator, EveryQueryBeforeOpenFails) {
    // No node or bus of kHierarchy is 77, so finding 77 at the end shows that none of the refused
    // calls stored a result.
    uint32_t value = 77;
    EXPECT_EQ(kvpxibaf_NodeOfBus(&value, 5), KVSIM_ERROR_NOT_OPEN);
    EXPECT_EQ(kvpxibaf_ParentNode(2, &value), KVSIM_ERROR_NOT_OPEN);
    EXPECT_EQ(kvpxibaf_NodeOfFunction(&value, 6, 1, 0), KVSIM_ERROR_NOT_OPEN);
    EXPECT_EQ(kvpxibaf_NodeAttribute(1, kBridgeAttributeSecondaryBus, &value),
              KVSIM_ERROR_NOT_OPEN);
    EXPECT_EQ(kvpxibaf_Close(), KVSIM_ERROR_NOT_OPEN);
    EXPECT_EQ(value, 77u);
}

// The count goes 2, 1, 0. The query after the first close must still answer, and the same query
// after the second must fail, so a close may end just one session.
TEST_F(PxibafSimulator, SessionsAreCountedAndQueriesWorkWhileOneIsOpen) {
    ASSERT_EQ(kvpxibaf_Open(), 0);
    ASSERT_EQ(kvpxibaf_Open(), 0);
    EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 2u);
    EXPECT_EQ(kvpxibaf_Close(), 0);
    uint32_t node = 0;
    EXPECT_EQ(kvpxibaf_NodeOfBus(&node, 5), 0);
    EXPECT_EQ(kvpxibaf_Close(), 0);
    EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u);
    EXPECT_EQ(kvpxibaf_NodeOfBus(&node, 5), KVSIM_ERROR_NOT_OPEN);
}

// One query with its arguments fixed inside `run`, a lambda without captures that converts to a
// plain function pointer. `value` counts for a status of 0 alone; failing rows hold a 0 there that
// is not compared.
struct NodeCase {
    const char* name;
    int32_t (*run)(uint32_t* out);
    int32_t status;
    uint32_t value;
};

// A bus belongs to the node whose secondaryBus names it: bus 7 gives node 3. The parent of a node
// is the node of the bus it sits on: node 4 sits on bus 7, so its parent is 3, while node 1 sits
// on bus 0, which no entry leads to. Nodes 0 and 5 lie just outside the valid range 1 to 4.
const NodeCase kNodes[] = {
    {"node_of_bus_5", [](uint32_t* o) { return kvpxibaf_NodeOfBus(o, 5); }, 0, 1},
    {"node_of_bus_7", [](uint32_t* o) { return kvpxibaf_NodeOfBus(o, 7); }, 0, 3},
    {"node_of_bus_0_has_none", [](uint32_t* o) { return kvpxibaf_NodeOfBus(o, 0); },
     KVSIM_ERROR_NO_NODE, 0},
    {"parent_of_switch", [](uint32_t* o) { return kvpxibaf_ParentNode(2, o); }, 0, 1},
    {"parent_of_endpoint", [](uint32_t* o) { return kvpxibaf_ParentNode(4, o); }, 0, 3},
    {"parent_of_root_port", [](uint32_t* o) { return kvpxibaf_ParentNode(1, o); },
     KVSIM_ERROR_NO_NODE, 0},
    {"parent_of_node_0", [](uint32_t* o) { return kvpxibaf_ParentNode(0, o); }, KVSIM_ERROR_NO_NODE,
     0},
    {"parent_of_node_5", [](uint32_t* o) { return kvpxibaf_ParentNode(5, o); }, KVSIM_ERROR_NO_NODE,
     0},
    {"function_0_28_0", [](uint32_t* o) { return kvpxibaf_NodeOfFunction(o, 0, 28, 0); }, 0, 1},
    {"function_7_2_3", [](uint32_t* o) { return kvpxibaf_NodeOfFunction(o, 7, 2, 3); }, 0, 4},
    {"function_7_2_4", [](uint32_t* o) { return kvpxibaf_NodeOfFunction(o, 7, 2, 4); },
     KVSIM_ERROR_NO_NODE, 0},
    {"secondary_bus", [](uint32_t* o) { return kvpxibaf_NodeAttribute(1, 3, o); }, 0, 5},
    {"secondary_bus_from_hex", [](uint32_t* o) { return kvpxibaf_NodeAttribute(2, 3, o); }, 0, 6},
    {"attribute8", [](uint32_t* o) { return kvpxibaf_NodeAttribute(1, 8, o); }, 0, 4},
    {"attribute8_all_ones", [](uint32_t* o) { return kvpxibaf_NodeAttribute(2, 8, o); }, 0,
     0xFFFFFFFF},
    {"attribute8_absent", [](uint32_t* o) { return kvpxibaf_NodeAttribute(3, 8, o); },
     KVSIM_ERROR_NO_VALUE, 0},
    {"secondary_bus_absent", [](uint32_t* o) { return kvpxibaf_NodeAttribute(4, 3, o); },
     KVSIM_ERROR_NO_VALUE, 0},
    {"other_attribute", [](uint32_t* o) { return kvpxibaf_NodeAttribute(1, 5, o); },
     KVSIM_ERROR_UNKNOWN_ATTRIBUTE, 0},
    {"attribute_of_node_0", [](uint32_t* o) { return kvpxibaf_NodeAttribute(0, 3, o); },
     KVSIM_ERROR_NO_NODE, 0},
    {"null_out", [](uint32_t*) { return kvpxibaf_NodeOfBus(nullptr, 5); },
     KVSIM_ERROR_INVALID_ARGUMENT, 0},
};

TEST_F(PxibafSimulator, NodesFollowThePciListAndItsBuses) {
    ASSERT_EQ(kvpxibaf_Open(), 0);
    for (const NodeCase& c : kNodes) {
        SCOPED_TRACE(c.name);
        // The marker is set anew for each row, so a failing query that stored anything, even 0, is
        // caught, and a result left by the row before cannot pass for this one.
        uint32_t value = 0xEEEE;
        EXPECT_EQ(c.run(&value), c.status);
        EXPECT_EQ(value, c.status == 0 ? c.value : 0xEEEEu);
    }
    EXPECT_EQ(kvpxibaf_Close(), 0);
}

// "0xFFFFFFFF" in the chassis must reach the caller with its 32 bits intact, so that a caller
// reading the value as signed sees -1.
TEST_F(PxibafSimulator, AllOnesReadsAsMinusOne) {
    ASSERT_EQ(kvpxibaf_Open(), 0);
    uint32_t value = 0;
    ASSERT_EQ(kvpxibaf_NodeAttribute(2, kBridgeAttribute8, &value), 0);
    EXPECT_EQ(static_cast<int32_t>(value), -1);
    kvpxibaf_Close();
}

// A fault key is the number of a call, optionally narrowed by an argument: "1022:8" hits reads of
// attribute 8 and leaves attribute 3 alone. A negative code stops the call before it stores
// anything; a positive one is returned after the work is done.
TEST_F(SimulatorTest, BridgeFaultsFailOrWarnTheirCalls) {
    UseChassis(
        R"({"pci": [{"bus": 0, "device": 1, "function": 0, "secondaryBus": 1, "attribute8": 2}],
                   "faults": {"1022:8": -300001, "1006": 12, "1024": 3}})");
    ASSERT_EQ(kvpxibaf_Open(), 0);
    uint32_t value = 0;
    EXPECT_EQ(kvpxibaf_NodeAttribute(1, kBridgeAttribute8, &value), -300001);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(kvpxibaf_NodeAttribute(1, kBridgeAttributeSecondaryBus, &value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(kvpxibaf_NodeOfBus(&value, 1), 12);
    EXPECT_EQ(value, 1u) << "a warning still answers";
    // The warning 3 comes back from a close that did take place, hence the session count of 0 on
    // the next line.
    EXPECT_EQ(kvpxibaf_Close(), 3);
    EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u);

    // No reset runs in between, so the new chassis must take effect through the changed path in
    // KVSIM_CHASSIS. An open that fails may not count as a session.
    UseChassis(R"({"faults": {"1023": -300010}})", "open-fails.json");
    EXPECT_EQ(kvpxibaf_Open(), -300010);
    EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u);
}

// A captured failure answers only the call it was recorded for: one bus, one function,
// one node's parent or attribute.
TEST_F(SimulatorTest, FaultsOfABusAFunctionOrANodeFailOnlyThatCall) {
    // Faults inside a "pci" entry apply to that entry's node, so "1012" in the first one hits the
    // parent query of node 1. At the top level the arguments are part of the key: "1006:2" is bus
    // 2, "1002:1:2:3" is bus 1, device 2, function 3.
    UseChassis(R"({"pci": [
        {"bus": 0, "device": 1, "function": 0, "secondaryBus": 1, "attribute8": 2,
         "faults": {"1012": -72023, "1022:8": 5}},
        {"bus": 1, "device": 2, "function": 3, "secondaryBus": 2, "attribute8": 4,
         "faults": {"1022:3": -72024}}],
      "faults": {"1006:2": -72021, "1002:1:2:3": 6, "1002:0:1:1": -72022}})");
    ASSERT_EQ(kvpxibaf_Open(), 0);
    // Most faults are paired with the same query on another target, which must stay untouched.
    // Function 0:1.1 of "function_fault" is not in the list at all, yet the answer is -72022, so
    // the fault takes precedence over the missing node.
    const struct {
        const char* name;
        int32_t (*run)(uint32_t* out);
        int32_t status;
        uint32_t value;  // written when the status is not negative
    } kCases[] = {
        {"bus_fault", [](uint32_t* o) { return kvpxibaf_NodeOfBus(o, 2); }, -72021, 0},
        {"other_bus", [](uint32_t* o) { return kvpxibaf_NodeOfBus(o, 1); }, 0, 1},
        {"function_warning_answers", [](uint32_t* o) { return kvpxibaf_NodeOfFunction(o, 1, 2, 3); }, 6, 2},
        {"function_fault", [](uint32_t* o) { return kvpxibaf_NodeOfFunction(o, 0, 1, 1); }, -72022, 0},
        {"other_function", [](uint32_t* o) { return kvpxibaf_NodeOfFunction(o, 0, 1, 0); }, 0, 1},
        {"parent_fault", [](uint32_t* o) { return kvpxibaf_ParentNode(1, o); }, -72023, 0},
        {"other_parent", [](uint32_t* o) { return kvpxibaf_ParentNode(2, o); }, 0, 1},
        {"attribute_fault", [](uint32_t* o) { return kvpxibaf_NodeAttribute(2, 3, o); }, -72024, 0},
        {"other_attribute", [](uint32_t* o) { return kvpxibaf_NodeAttribute(2, 8, o); }, 0, 4},
        {"attribute_warning_answers", [](uint32_t* o) { return kvpxibaf_NodeAttribute(1, 8, o); }, 5, 2},
        {"other_node", [](uint32_t* o) { return kvpxibaf_NodeAttribute(1, 3, o); }, 0, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        uint32_t value = 0xEEEE;
        EXPECT_EQ(c.run(&value), c.status);
        // Warnings store a result too, so the test is `>= 0` here: "function_warning_answers"
        // returns 6 and still stores node 2.
        EXPECT_EQ(value, c.status >= 0 ? c.value : 0xEEEEu);
    }
    EXPECT_EQ(kvpxibaf_Close(), 0);
}

}  // namespace
}  // namespace kvsimtest
