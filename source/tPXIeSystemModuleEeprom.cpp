// The chassis EEPROM of a system module: one read of the image over the module's SMBus
// connection, its checks, the link count it gives, and the link data read behind it.
#include <cstring>

#include "bridgeaccess/tSmbusLibrary.h"
#include "source/tPXIeSystemModule.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = ".\\source\\tPXIeSystemModule";

constexpr uint8_t kSignature[] = {0x5A, 0x31, 0x00};
constexpr uint32_t kChecksumOffset = 121;  // 16 bits, low byte first
constexpr uint32_t kLinkConfigurationOffset = 124;

// The sum of every byte but the checksum's own two, in 16 bits.
uint16_t ImageSum(const uint8_t* image) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kEepromSize; ++i) {
        if (i != kChecksumOffset && i != kChecksumOffset + 1) sum += image[i];
    }
    return static_cast<uint16_t>(sum & 0xFFFF);
}

// A wrong signature is reported before, and so in place of, a wrong checksum.
void CheckImage(const uint8_t* image, tStatus& status) {
    if (status.IsError()) return;
    if (std::memcmp(image, kSignature, sizeof kSignature) != 0) {
        KV_RECORD(status, kStatusEepromUnrecognised);
    }
    const uint16_t stored =
        static_cast<uint16_t>(image[kChecksumOffset] | image[kChecksumOffset + 1] << 8);
    if (ImageSum(image) != stored) KV_RECORD(status, kStatusEepromChecksum);
}

void TakeLinkCount(const uint8_t* image, int32_t& linkCount, tStatus& status) {
    if (status.IsError()) return;
    switch (image[kLinkConfigurationOffset]) {
        case 0: linkCount = 2; break;
        case 1: linkCount = 4; break;
        default: KV_RECORD(status, kStatusEepromUnrecognised); break;
    }
}

}  // namespace

void tPXIeSystemModule::Refresh(tStatus& callerStatus) {
    if (callerStatus.IsError() || eepromLoaded) return;
    const tSmbusLibrary& smbus = KvLinkedSmbusLibrary();
    uint64_t connection = 0;
    KV_RECORD(callerStatus, smbus.openConnection(smbusName.CStr(), &connection));
    if (callerStatus.IsError()) return;

    KV_RECORD(callerStatus, smbus.readChassisEeprom(connection, 0, kEepromSize, eepromImage));
    CheckImage(eepromImage, callerStatus);
    TakeLinkCount(eepromImage, linkCount, callerStatus);
    ReadLinkData(callerStatus);

    // Closed on every path after the open. What was read stands whatever the close says.
    smbus.closeConnection(connection);
    if (!callerStatus.IsError()) eepromLoaded = true;
}

void tPXIeSystemModule::ReadImage(uint8_t* buffer, tStatus& callerStatus) {
    if (callerStatus.IsError()) return;
    QueryPrologue(callerStatus);
    if (callerStatus.IsError()) return;  // a failed construction leaves the buffer alone
    Refresh(callerStatus);
    // The image goes out whatever the refresh said: with a checksum error the caller
    // still sees what was read.
    std::memcpy(buffer, eepromImage, kEepromSize);
}

}  // namespace nKvPxieSM_4_0_1
