// The formats of description values: the "push" number, the six link widths, the port
// lists and link path steps, including the inputs whose scanf reading would be undefined.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "quarks/memory/memory.h"
#include "pxiHardwareDatabase/DescriptionValues.h"

using namespace nKvPxieSM_4_0_1;

namespace {

TEST(HexNumber, ReadsAsPercentXDoes) {
    struct Case {
        const char* text;
        bool read;
        uint32_t number;
    };
    const Case cases[] = {
        {"8", true, 0x8},
        {"1c", true, 0x1C},
        {"1C", true, 0x1C},
        {"10,pop", true, 0x10},  // the number ends at the next step
        {" 8", true, 0x8},
        {"0x10", true, 0x10},
        {"+8", true, 0x8},
        {"-8", true, 0xFFFFFFF8u},  // negated modulo 2^32
        {"FFFFFFFF", true, 0xFFFFFFFFu},
        {"00000000000000000010", true, 0x10},  // leading zeros do not overflow
        {"", false, 0},
        {"zz", false, 0},
        {",8", false, 0},
        {"-", false, 0},
        {"0x", false, 0},
        {"100000000", false, 0},  // does not fit 32 bits
        {"FFFFFFFFFFFFFFFFFFFF", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t number = 12345;
        EXPECT_EQ(KvParseHexNumber(c.text, number), c.read);
        if (c.read) EXPECT_EQ(number, c.number);
    }
}

TEST(LinkWidths, ReadsSixNumbersAsTheFormatDoes) {
    struct Case {
        const char* text;
        bool read;
        std::vector<int32_t> widths;
    };
    const Case cases[] = {
        {"4,4,8,8,8,8", true, {4, 4, 8, 8, 8, 8}},
        {" 1, 2, 3, 4, 5, 6", true, {1, 2, 3, 4, 5, 6}},  // blanks before a number
        {"1,2,3,4,5,6,7", true, {1, 2, 3, 4, 5, 6}},      // the rest is ignored
        {"-1,+2,0,0,0,0", true, {-1, 2, 0, 0, 0, 0}},
        {"2147483647,-2147483648,0,0,0,0", true, {2147483647, INT32_MIN, 0, 0, 0, 0}},
        {"4,4,8,8,8", false, {}},
        {"1 ,2,3,4,5,6", false, {}},  // a comma must follow the number directly
        {"1,2,3,4,5,x", false, {}},
        {"1,2,3,4,5,", false, {}},
        {"", false, {}},
        {"2147483648,0,0,0,0,0", false, {}},
        {"-2147483649,0,0,0,0,0", false, {}},
        {"99999999999999999999,0,0,0,0,0", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t widths[kMaximumLinkWidthCount] = {-7, -7, -7, -7, -7, -7};
        EXPECT_EQ(KvParseLinkWidths(c.text, widths), c.read);
        const std::vector<int32_t> got(widths, widths + kMaximumLinkWidthCount);
        EXPECT_EQ(got, c.read ? c.widths : std::vector<int32_t>(6, -7))
            << "widths are written only when all six were read";
    }
}

TEST(PortList, ReadsEachElementAsFourHexDigits) {
    struct Case {
        const char* text;
        std::vector<uint32_t> ports;
        size_t skipped;
    };
    const Case cases[] = {
        {"0100,0108", {0x0100, 0x0108}, 0},
        {" 0108,\t0200", {0x0108, 0x0200}, 0},
        {"ffff", {0xFFFF}, 0},
        {"12345", {0x1234}, 0},  // at most four digits; the rest of the element is ignored
        {"0100 x,0108", {0x0100, 0x0108}, 0},
        // Elements without a digit name no port and are skipped.
        {"", {}, 1},
        {"0100,,0108,", {0x0100, 0x0108}, 2},
        {"zz,0100", {0x0100}, 1},
        {" , ", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tVector<uint32_t> ports;
        tStatus status;
        EXPECT_EQ(KvParsePortList(c.text, ports, status), c.skipped);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(std::vector<uint32_t>(ports.begin(), ports.end()), c.ports);
    }
}

TEST(PortList, ARefusedAllocationIsOutOfMemory) {
    tVector<uint32_t> ports;
    tStatus status;
    KvFailAllocationAt(1);
    KvParsePortList("0100,0108", ports, status);
    KvFailAllocationAt(0);
    EXPECT_EQ(status.code, kStatusOutOfMemory);
}

TEST(PathStep, IsKnownByItsFirstLettersAndAPushByItsNumber) {
    struct Case {
        const char* text;
        tPathStep::tKind kind;
        bool hasNumber;
        uint32_t number;
    };
    const Case cases[] = {
        {"smbus,pop", tPathStep::kSmbus, false, 0},
        {"smbusx", tPathStep::kSmbus, false, 0},  // the first letters decide
        {"pop", tPathStep::kPop, false, 0},
        {"push1c,pop", tPathStep::kPush, true, 0x1C},
        {"push 8", tPathStep::kPush, true, 8},  // "%x" skips blanks before the number
        {"push", tPathStep::kPush, false, 0},
        {"pushz", tPathStep::kPush, false, 0},
        {"push100000000", tPathStep::kPush, false, 0},
        {" pop", tPathStep::kUnknown, false, 0},  // a blank after a comma is no step
        {"Pop", tPathStep::kUnknown, false, 0},
        {"", tPathStep::kUnknown, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const tPathStep step = KvParsePathStep(c.text);
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.hasNumber, c.hasNumber);
        if (c.hasNumber) EXPECT_EQ(step.number, c.number);
    }
}

TEST(PathStep, StepsFollowEachCommaAsTheyStand) {
    const char* path = "smbus, pop,,push8";
    std::vector<std::string> steps;
    for (const char* step = path; step != nullptr; step = KvNextPathStep(step)) {
        steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"smbus, pop,,push8", " pop,,push8", ",push8",
                                               "push8"}));
}

}  // namespace
