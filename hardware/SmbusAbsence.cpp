// Surveys the i2c tree and probes each controller's device node, naming what is missing.
#include "SmbusAbsence.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "HardwareStatus.h"
#include "I2cAdapters.h"
#include "SmbusConnection.h"
#include "kvhw_smbus_extras.h"

namespace kvhw {
namespace {

// The udev rule installed with the hardware libraries and the group it gives the nodes.
constexpr char kUdevRule[] = "99-kvpxi-i2c.rules";
constexpr char kGroup[] = "i2c";

// Expands the status code list into one case per code, so the text follows that list without a
// second table here. Each case joins the stringized name, a colon and the message into one
// literal, which needs every message to be a string literal.
const char* CodeText(int32_t code) {
    switch (code) {
#define KV_CODE_TEXT(name, value, message) case value: return #name ": " message;
        KVPXI_STATUS_CODES(KV_CODE_TEXT)
#undef KV_CODE_TEXT
        default: return "an unknown code";
    }
}

// The reason one controller's node does not open, with what to do about it.
std::string NodeReason(const tSmbusAdapter& controller, int32_t status) {
    const std::string path = I2cDevicePath(controller.number);
    const std::string label = "'" + controller.name + "' (i2c-" + std::to_string(controller.number) + "): ";
    switch (status) {
        case KVPXI_HW_ERROR_NO_DEVICE_NODE:
            return label + "no " + path + ": the i2c-dev kernel module is not loaded (modprobe i2c-dev; "
                   "the hardware package's modules-load.d entry loads it at boot)";
        case KVPXI_HW_ERROR_PERMISSION:
            return label + "no permission to open " + path + " read-write: the udev rule " + kUdevRule +
                   " gives i2c-* nodes to group '" + kGroup + "' (usermod -aG " + kGroup +
                   " USER, then log in again)";
        case KVPXI_HW_ERROR_NO_EEPROM_TRANSACTIONS:
            return label + "its adapter offers neither SMBus Read Byte nor I2C Block Read, so no module's "
                   "chassis EEPROM can be read through it (kvpxi smbus funcs shows what it offers)";
        // Any other status, such as running out of memory while opening, keeps its number beside
        // the text, so a code that CodeText doesn't know can still be identified.
        default:
            return label + path + ": " + std::to_string(status) + " (" + CodeText(status) + ")";
    }
}

// Only whether the variable is set decides the wording: a set one points the reader at the
// configured folder, an unset one at the kernel.
std::string TreeReason(const std::string& root) {
    const bool configured = std::getenv("KVPXI_I2C_SYSFS") != nullptr;
    return "no i2c adapters: " + root + "/devices does not exist (" +
           (configured ? "KVPXI_I2C_SYSFS names that folder" : "the kernel has no i2c support loaded") + ")";
}

}  // namespace

// Opens the node for real rather than checking its mode bits, then lets it go; no connection
// outlives the call.
int32_t ProbeController(const tSmbusAdapter& controller) {
    tSmbusConnection* probe = nullptr;
    int32_t status = tSmbusConnection::Open(I2cDevicePath(controller.number).c_str(), probe);
    // The mask test passes when at least one of its bits is offered, so an adapter with a single
    // way to read an EEPROM is enough.
    if (status == KVPXI_SUCCESS && (probe->Funcs() & KVHW_FUNCS_FOR_EEPROM) == 0) {
        status = KVPXI_HW_ERROR_NO_EEPROM_TRANSACTIONS;
    }
    // Open leaves the pointer null when it fails, so this delete serves both outcomes.
    delete probe;
    return status;
}

std::vector<std::string> AbsenceReasons() {
    const std::string root = I2cSysfsRoot();
    tAdapterSurvey survey;
    const int32_t status = SurveyAdapters(root, survey);
    if (status != KVPXI_SUCCESS) {
        // Copied into a string first, because building the message below may itself change errno.
        const std::string why = std::strerror(errno);
        return {"the i2c sysfs folder " + root + "/devices cannot be read: " + why + " (" + std::to_string(status) +
                ")"};
    }
    if (!survey.treeFound) return {TreeReason(root)};
    if (survey.controllers.empty()) {
        // With adapters that were passed over, this first line is a heading ending in a colon and
        // their reasons follow it: two such adapters give three lines.
        std::vector<std::string> reasons = {
            survey.notTaken.empty() ? root + "/devices holds no i2c adapter (no adapter driver is loaded)"
                                    : "no i2c adapter in " + root + " belongs to a PCI SMBus function:"};
        reasons.insert(reasons.end(), survey.notTaken.begin(), survey.notTaken.end());
        return reasons;
    }
    std::vector<std::string> reasons;
    for (const tSmbusAdapter& controller : survey.controllers) {
        const int32_t usable = ProbeController(controller);
        // One usable controller settles the matter: reasons already gathered for earlier ones are
        // dropped. If the first lacks permission and the second opens, the result is empty.
        if (usable == KVPXI_SUCCESS) return {};
        reasons.push_back(NodeReason(controller, usable));
    }
    return reasons;
}

}  // namespace kvhw
