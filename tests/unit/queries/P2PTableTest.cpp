// The peer-to-peer table of a module: its section follows the link count, a build that
// fails part way is finished by the next query.
#include "unit/queries/ModuleFixture.h"

namespace queries_test {
namespace {

// One function only, at bus 0, device 2, so every "push10" path ends there (0x10 is device 2,
// function 0) and the link walk succeeds for both link counts.
std::string ChassisWithLinks(int links) {
    return R"({"controllers": [{"name": "SMBus 0", "enabled": true, "vendorId": "0x1AB4",
               "productId": "0x0201", "bus": 0, "eeprom": {"links": )" +
           std::to_string(links) + R"(}}],
               "pci": [{"bus": 0, "device": 2, "function": 0, "secondaryBus": 1,
                        "attribute8": 4}]})";
}

// Bus number sections for both counts, because the links are read before the table is built and a
// missing section would fail the query earlier.
const char kLinks[] =
    "[ModuleParams]\nModuleStyle = Embedded\nMaximumLinkWidths = 4,4,4,4,4,4\n"
    "[2LinkBusNumbers]\nLink1 = push10\nLink2 = push10\n"
    "[4LinkBusNumbers]\nLink1 = push10\nLink2 = push10\nLink3 = push10\nLink4 = push10\n";

class P2PTable : public ModuleFixture {
protected:
    // Asks about function 0 of both devices. A port is written as bus, then device times 8: bus 1,
    // device 1 is 0108. The answer is 1 or 0, and -1 with a failed status.
    int32_t Ask(uint32_t bus1, uint32_t device1, uint32_t bus2, uint32_t device2,
                tStatus& status) {
        return module_->GetEmbeddedP2PSupport(bus1, device1, 0, bus2, device2, 0, status);
    }
};

TEST_F(P2PTable, TheLinkCountChoosesTheSection) {
    const std::string tables = std::string(kLinks) +
                               "[2LinkP2PConnectivity]\nPorts = 0100,0108\n0100 = 0108\n0108 = 0100\n"
                               "[4LinkP2PConnectivity]\nPorts = 0100,0108\n0100 = 0100\n0108 = 0100\n";
    for (int links : {2, 4}) {
        SCOPED_TRACE(links);
        kvsim_smbus_Reset();
        kvsim_pxibaf_Reset();
        UseChassis(ChassisWithLinks(links));
        UseDescription(tables);
        BuildModule();
        tStatus status;
        // Port 0100 to 0108: the two-link section lists 0108 under 0100, while the four-link one
        // lists only 0100 itself, so the answer shows which section was read.
        EXPECT_EQ(Ask(1, 0, 1, 1, status), links == 2 ? 1 : 0);
        EXPECT_EQ(status.code, 0);
        EXPECT_TRUE(module_->p2pTableBuilt);
    }
}

TEST_F(P2PTable, AnUnfinishedBuildKeepsItsEntriesAndTheNextQueryFinishesIt) {
    UseChassis(ChassisWithLinks(2));
    UseDescription(std::string(kLinks) + "[2LinkP2PConnectivity]\nPorts = 0100,0108\n0100 = 0108\n");
    BuildModule();
    tStatus first;
    EXPECT_EQ(Ask(1, 0, 1, 1, first), -1);
    EXPECT_EQ(first.code, kStatusDescriptionValue) << "port 0108 has no key";
    EXPECT_FALSE(module_->p2pTableBuilt);
    EXPECT_TRUE(module_->eepromLoaded);
    EXPECT_NE(module_->p2pTable.Find(0x0100), nullptr);

    // The description now lists other ports for 0100; the entry already made stays.
    UseDescription(std::string(kLinks) +
                   "[2LinkP2PConnectivity]\nPorts = 0100,0108\n0100 = 0200\n0108 = 0100\n");
    tStatus second;
    // Still 1 because 0100 kept its first entry, 0108. Had it been read again as 0200, the answer
    // would be 0.
    EXPECT_EQ(Ask(1, 0, 1, 1, second), 1);
    EXPECT_EQ(second.code, 0);
    EXPECT_TRUE(module_->p2pTableBuilt);
    EXPECT_EQ(kvsim_smbus_CallCount(516), 1u) << "the loaded EEPROM is not read again";
}

// The chassis has four links but only the two-link section exists. That section would answer for
// 0100, so -1 shows that it is not used in place of the missing one.
TEST_F(P2PTable, AMissingPortsKeyIsADescriptionFault) {
    UseChassis(ChassisWithLinks(4));
    UseDescription(std::string(kLinks) + "[2LinkP2PConnectivity]\nPorts = 0100\n0100 = 0100\n");
    BuildModule();
    tStatus status;
    EXPECT_EQ(Ask(1, 0, 1, 0, status), -1);
    EXPECT_EQ(status.code, kStatusDescriptionValue);
    EXPECT_STREQ(status.file, ".\\source\\tPXIeSystemModule");
}

}  // namespace
}  // namespace queries_test
