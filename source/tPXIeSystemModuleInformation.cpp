// Information attributes of a system module: the standard ones from its EEPROM, links
// and description, and the vendor one known since construction.
#include "source/tPXIeSystemModule.h"

namespace nKvPxieSM_4_0_1 {
namespace {

const char kStatusFile[] = ".\\source\\tPXIeSystemModule";

constexpr uint32_t kLinkCountAttribute = PXISA_ATTR_LINK_COUNT;
constexpr uint32_t kFirstAttribute3 = PXISA_ATTR_LINK_ATTRIBUTE3_1;
constexpr uint32_t kFirstAttribute8 = PXISA_ATTR_LINK_ATTRIBUTE8_1;
constexpr uint32_t kModuleStyleAttribute = KVPXI_ATTR_MODULE_STYLE;

}  // namespace

int32_t tPXIeSystemModule::GetStandardAttribute(uint32_t attribute, tStatus& callerStatus) {
    if (callerStatus.IsError()) return -1;
    QueryPrologue(callerStatus);
    Refresh(callerStatus);
    if (callerStatus.IsError()) return -1;

    int32_t value = -1;
    int32_t link = 0;  // 1 to 4 for a link value
    if (attribute < static_cast<uint32_t>(kMaximumLinkWidthCount)) {
        value = maximumLinkWidths[attribute];
    } else if (attribute == kLinkCountAttribute) {
        value = linkCount;
    } else if (attribute >= kFirstAttribute3 && attribute < kFirstAttribute3 + kMaxLinks) {
        link = static_cast<int32_t>(attribute - kFirstAttribute3) + 1;
        value = linkAttribute3[link - 1];
    } else if (attribute >= kFirstAttribute8 && attribute < kFirstAttribute8 + kMaxLinks) {
        link = static_cast<int32_t>(attribute - kFirstAttribute8) + 1;
        value = linkAttribute8[link - 1];
    } else {
        KV_RECORD(callerStatus, kStatusInvalidArgument);
        return -1;
    }

    if (link > linkCount) {
        KV_RECORD(callerStatus, kStatusNotSupported);
        return -1;
    }
    // A width written as -1 is a value; a link value of all ones is one the bridge lacked.
    if (link != 0 && value == -1) KV_RECORD(callerStatus, kStatusAttributeNoValue);
    return value;
}

int32_t tPXIeSystemModule::GetVendorAttribute(uint32_t attribute, tStatus& callerStatus) {
    if (callerStatus.IsError()) return -1;
    QueryPrologue(callerStatus);
    if (callerStatus.IsError()) return -1;
    if (attribute == kModuleStyleAttribute) return moduleStyle;
    KV_RECORD(callerStatus, kStatusNotSupported);
    return -1;
}

}  // namespace nKvPxieSM_4_0_1
