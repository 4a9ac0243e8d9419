// The diagnose subcommand: the walk discovery makes, with the verdict on every
// controller, and what the exports answer for each module it predicts.
#include "ClientCommands.h"
#include "ClientSetup.h"
#include "CommandSupport.h"
#include "Diagnosis.h"
#include "KVPXIeSMu.h"

namespace kvclient {

using nlohmann::json;

namespace {

// What the module subcommands check through the exports, for diagnose.
json CheckModule(const ClientContext& context, const std::string& module, const std::string& smbus,
                 bool remote, std::string& text) {
    uint8_t image[256] = {};
    const int32_t eeprom = context.api.GetChassisEEPROM(module.c_str(), smbus.c_str(), image);
    uint32_t links = 0;
    const int32_t count = context.api.GetInformation(module.c_str(), smbus.c_str(), 100, &links);
    json linkCodes = json::array();
    std::string linkText;
    for (uint32_t link = 1; count >= 0 && link <= links && link <= 4; ++link) {
        uint32_t value = 0;
        const int32_t code =
            context.api.GetInformation(module.c_str(), smbus.c_str(), 100 + link, &value);
        linkCodes.push_back(StatusJson(code));
        linkText += " " + std::to_string(link) + ": " + StatusCell(code);
    }
    // A remote module has no peer-to-peer table: the export answers "not supported".
    std::vector<uint32_t> ports;
    int32_t p2p = remote ? 0 : P2PPorts(context, module, smbus, ports);
    if (remote || (p2p >= 0 && !ports.empty())) {
        uint32_t supported = 0;
        const uint32_t from = ports.empty() ? 0 : ports.front();
        const uint32_t to = ports.empty() ? 0 : ports.back();
        p2p = AskP2P(context, module, smbus, AddressOfPort(from), AddressOfPort(to), supported);
    }
    text += "    EEPROM: " + StatusCell(eeprom) + "\n    link count: " + StatusCell(count) +
            (count >= 0 ? " (" + std::to_string(links) + ")" : "") +
            "\n    link paths:" + (linkText.empty() ? " -" : linkText) +
            "\n    peer-to-peer table: " + StatusCell(p2p) + "\n";
    return {{"eeprom", StatusJson(eeprom)},
            {"linkCount", StatusJson(count)},
            {"links", linkCodes},
            {"p2p", StatusJson(p2p)}};
}

}  // namespace

Outcome DiagnoseModules(const ClientContext& context, const std::string& vendor,
                        const std::string& model) {
    Outcome outcome;
    const Diagnosis diagnosis = Diagnose(context.smbus, vendor, model);
    // The exports are asked after the walk, for the modules it predicts.
    DiscoverEveryPair(context);
    std::string text;
    const DescriptionFolder& folder = diagnosis.folder;
    text += "registry: " +
            (folder.status < 0 ? FailureMessage("Path", folder.status)
                               : "Path = '" + folder.path + "'") +
            "\n";
    if (folder.status < 0) outcome.Fail(folder.status, FailureMessage("registry", folder.status));
    json files = json::array();
    if (folder.status >= 0) {
        text += "description folder: '" + folder.folder + "'" +
                (diagnosis.filesStatus != 0
                     ? ": " + FailureMessage("searching it", diagnosis.filesStatus)
                     : "") +
                "\n";
        if (diagnosis.filesStatus < 0) {
            outcome.Fail(diagnosis.filesStatus,
                         FailureMessage("description folder", diagnosis.filesStatus));
        }
        for (const DescriptionFile& file : diagnosis.files) {
            files.push_back(
                {{"path", file.path},
                 {"acceptedBy", file.acceptedBy.empty() ? json() : json(file.acceptedBy)},
                 {"vendor", file.vendor},
                 {"model", file.model},
                 {"rejected", file.acceptedBy.empty() ? json(file.reason) : json()}});
            text += "  " + file.path + ": " +
                    (file.acceptedBy.empty()
                         ? "rejected: " + file.reason
                         : file.acceptedBy + " (" + file.vendor + " " + file.model + ")") +
                    "\n";
        }
    }
    text += "SMBIOS product: " +
            (diagnosis.productStatus < 0 ? FailureMessage("reading it", diagnosis.productStatus)
                                         : "'" + diagnosis.product + "'") +
            "\n";
    text +=
        "SMBus controllers:" +
        std::string(diagnosis.smbusAvailable ? "" : " the SMBus access library cannot be reached") +
        (diagnosis.enumerationStatus != 0 ? " " + DescribeStatus(diagnosis.enumerationStatus)
                                          : "") +
        "\n";
    json controllers = json::array();
    for (const SmbusController& controller : diagnosis.controllers) {
        controllers.push_back(ControllerJson(controller));
        text += "  " + ControllerName(controller) + ": " +
                (controller.enabled != 0 ? "enabled" : "disabled") + ", IDs " +
                IdsText(controller) + "\n";
    }
    json pairs = json::array();
    for (const PairVerdict& pair : diagnosis.pairs) {
        text += "\n" + pair.vendor + " " + pair.model +
                (pair.style.empty() ? "" : " (" + pair.style + ")") + ": " +
                std::to_string(pair.taken) + " module" + (pair.taken == 1 ? "" : "s") +
                (pair.status != 0 ? ", " + DescribeStatus(pair.status) : "") + "\n";
        if (!pair.reason.empty()) text += "  why: " + pair.reason + "\n";
        json verdicts = json::array();
        for (const ControllerVerdict& verdict : pair.controllers) {
            const SmbusController& controller = diagnosis.controllers[verdict.controller];
            json entry = {{"controller", controller.hasName ? json(controller.name) : json()},
                          {"taken", verdict.taken},
                          {"module", verdict.taken ? json(verdict.moduleName) : json()},
                          {"reason", verdict.taken ? json() : json(verdict.reason)}};
            text += "  " + ControllerName(controller) + ": " +
                    (verdict.taken ? "taken as '" + verdict.moduleName + "'"
                                   : "not taken: " + verdict.reason) +
                    "\n";
            if (verdict.taken) {
                entry["checks"] = CheckModule(context, verdict.moduleName, controller.name,
                                              pair.style == "Remote", text);
            }
            verdicts.push_back(entry);
        }
        pairs.push_back({{"vendor", pair.vendor},
                         {"model", pair.model},
                         {"style", pair.style.empty() ? json() : json(pair.style)},
                         {"status", StatusJson(pair.status)},
                         {"modules", pair.taken},
                         {"why", pair.reason.empty() ? json() : json(pair.reason)},
                         {"controllers", verdicts}});
    }
    if (!vendor.empty() && diagnosis.pairs.empty()) {
        outcome.Fail(KVPXI_ERROR_NO_DESCRIPTION, FailureMessage("'" + vendor + "' '" + model + "'",
                                                                KVPXI_ERROR_NO_DESCRIPTION));
    }
    outcome.result = {
        {"registry", {{"status", StatusJson(folder.status)}, {"path", folder.path}}},
        {"folder", {{"path", folder.folder}, {"status", StatusJson(diagnosis.filesStatus)}}},
        {"files", files},
        {"smbiosProduct",
         {{"status", StatusJson(diagnosis.productStatus)},
          {"name", diagnosis.productStatus < 0 ? json() : json(diagnosis.product)}}},
        {"controllers", controllers},
        {"pairs", pairs}};
    outcome.text = text;
    return outcome;
}

}  // namespace kvclient
