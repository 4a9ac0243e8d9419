// One discovered system module: an SMBus controller whose IDs match a system-module
// description. Its EEPROM image, link data and peer-to-peer table fill lazily.
#pragma once

#include <cstdint>

#include "protons/status/tStatus.h"
#include "pxiHardwareDatabase/DescriptionValues.h"
#include "pxiHardwareDatabase/iPxiDeviceIni.h"
#include "quarks/memory/containers.h"
#include "source/DescriptionText.h"

namespace nKvPxieSM_4_0_1 {

constexpr uint32_t kEepromSize = 256;
constexpr int32_t kMaxLinks = 4;

struct tPXIeSystemModule {
    // Names the module from the controller, reads its style and bus. Errors of the
    // naming stay in `status` (the cache then drops the record); later ones are kept
    // in the module's own `status`, and `status` is handed back clean.
    tPXIeSystemModule(const char* vendorName, const char* modelName, uint64_t controller,
                      iPxiDeviceIni* moduleDescription, tStatus& callerStatus);
    ~tPXIeSystemModule() = default;
    tPXIeSystemModule(const tPXIeSystemModule&) = delete;
    tPXIeSystemModule& operator=(const tPXIeSystemModule&) = delete;

    // Common opening of every query: merges a failed construction into `callerStatus`.
    void QueryPrologue(tStatus& callerStatus) const;

    // Chassis EEPROM: reads and checks the image, the link count and the link data once.
    void Refresh(tStatus& callerStatus);
    // The image into the caller's 256 bytes, whatever the refresh reported.
    void ReadImage(uint8_t* buffer, tStatus& callerStatus);

    // PCI Express link data, called by Refresh with the SMBus connection open.
    void ReadLinkData(tStatus& callerStatus);

    // Information attributes: -1 on failure.
    int32_t GetStandardAttribute(uint32_t attribute, tStatus& callerStatus);
    int32_t GetVendorAttribute(uint32_t attribute, tStatus& callerStatus);

    // Peer-to-peer: 1 reaches, 0 does not, -1 on failure.
    int32_t GetEmbeddedP2PSupport(uint32_t bus1, uint32_t device1, uint32_t function1,
                                  uint32_t bus2, uint32_t device2, uint32_t function2,
                                  tStatus& callerStatus);
    void BuildP2PTable(tStatus& callerStatus);

    iPxiDeviceIni* description;  // owned by the description database
    tString vendor;
    tString model;
    uint16_t controllerBus = 0;
    tString name;
    tString smbusName;
    bool eepromLoaded = false;
    bool p2pTableBuilt = false;
    uint8_t eepromImage[kEepromSize] = {};
    int32_t linkCount = -1;
    int32_t maximumLinkWidths[kMaximumLinkWidthCount] = {-1, -1, -1, -1, -1, -1};
    int32_t linkAttribute3[kMaxLinks] = {-1, -1, -1, -1};
    int32_t linkAttribute8[kMaxLinks] = {-1, -1, -1, -1};
    int32_t moduleStyle = kModuleStyleNone;
    tMap<uint32_t, tVector<uint32_t>> p2pTable;
    tStatus status;  // the construction status
};

}  // namespace nKvPxieSM_4_0_1
