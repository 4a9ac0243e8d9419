// The subcommands of the command-line client.
#include "ClientCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ClientSetup.h"
#include "Diagnosis.h"
#include "KVPXIeSMu.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "smbios/cKvSmBiosProvider.h"
#include "source/DescriptionText.h"

namespace kvclient {

using nlohmann::json;
namespace core = nKvPxieSM_4_0_1;

namespace {

std::string StatusCell(int32_t code) { return code == 0 ? "ok" : DescribeStatus(code); }

struct ModuleName {
    std::string module;
    std::string smbus;
};

// The modules of one pair, discovered afresh.
int32_t DiscoverPair(const ClientContext& context, const char* vendor, const char* model,
                     std::vector<ModuleName>& modules) {
    uint32_t count = 0;
    const int32_t code = context.api.GetCount(vendor, model, &count);
    for (uint32_t i = 1; i <= count; ++i) {
        char module[KVPXI_NAME_BUFFER_SIZE] = {};
        char smbus[KVPXI_NAME_BUFFER_SIZE] = {};
        if (context.api.GetName(vendor, model, static_cast<int32_t>(i), module, smbus) == 0) {
            modules.push_back({module, smbus});
        }
    }
    return code;
}

// The described pairs, read through the description database as the library reads them.
int32_t DescribedPairs(core::cPxiVoDeviceDbManager& database,
                       core::tVector<core::tDescriptionKeyRef>& pairs) {
    core::tStatus status;
    database.ListDescriptionKeys(core::kSystemModuleKinds, pairs, status);
    return status.code;
}

const char* StyleName(uint32_t style) {
    switch (style) {
        case 1: return "Embedded";
        case 2: return "Remote";
        default: return "none";
    }
}

// How an attribute's value reads best: bus numbers in hexadecimal, as lspci shows them.
enum class Shown { Decimal, Bus };

struct Attribute {
    uint32_t id;
    const char* name;
    Shown shown;
};

const Attribute kStandardAttributes[] = {
    {0, "maximum link width 1 (lanes)", Shown::Decimal},
    {1, "maximum link width 2 (lanes)", Shown::Decimal},
    {2, "maximum link width 3 (lanes)", Shown::Decimal},
    {3, "maximum link width 4 (lanes)", Shown::Decimal},
    {4, "maximum link width 5 (lanes)", Shown::Decimal},
    {5, "maximum link width 6 (lanes)", Shown::Decimal},
    {100, "link count", Shown::Decimal},
    {101, "link 1 bus behind its bridge (hex)", Shown::Bus},
    {102, "link 2 bus behind its bridge (hex)", Shown::Bus},
    {103, "link 3 bus behind its bridge (hex)", Shown::Bus},
    {104, "link 4 bus behind its bridge (hex)", Shown::Bus},
    {105, "link 1 bridge value (attribute 8)", Shown::Decimal},
    {106, "link 2 bridge value (attribute 8)", Shown::Decimal},
    {107, "link 3 bridge value (attribute 8)", Shown::Decimal},
    {108, "link 4 bridge value (attribute 8)", Shown::Decimal},
};

std::string ValueText(uint32_t value, Shown shown) {
    const int32_t number = static_cast<int32_t>(value);
    if (shown == Shown::Decimal || number < 0) return std::to_string(number);
    char text[16];
    std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(value));
    return text;
}

uint32_t Checksum(const uint8_t* image) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        if (i != 121 && i != 122) sum += image[i];
    }
    return sum & 0xFFFF;
}

// Ports of the module's peer-to-peer table, from its description.
int32_t P2PPorts(const ClientContext& context, const std::string& moduleName,
                 const std::string& smbus, std::vector<uint32_t>& ports) {
    uint32_t linkCount = 0;
    int32_t code = context.api.GetInformation(moduleName.c_str(), smbus.c_str(), 100, &linkCount);
    if (code < 0) return code;
    core::cPxiVoDeviceDbManager database;
    core::tVector<core::tDescriptionKeyRef> pairs;
    code = DescribedPairs(database, pairs);
    if (code < 0) return code;
    for (const auto& pair : pairs) {
        std::vector<ModuleName> modules;
        DiscoverPair(context, pair.vendor, pair.model, modules);
        for (const auto& module : modules) {
            if (module.module != moduleName) continue;
            core::tStatus status;
            core::iPxiDeviceIni* description = nullptr;
            database.FindDescription(core::kSystemModuleKinds, pair.vendor, pair.model,
                                     &description, status);
            core::tString text;
            const char* section = linkCount == 2 ? "2LinkP2PConnectivity" : "4LinkP2PConnectivity";
            if (description != nullptr) description->GetString(section, "Ports", text, status);
            core::tVector<uint32_t> parsed;
            core::KvParsePortList(text.CStr(), parsed, status);
            if (status.IsError()) return status.code;
            ports.assign(parsed.begin(), parsed.end());
            return 0;
        }
    }
    return KVPXI_ERROR_INVALID_ARGUMENT;
}

PciAddress AddressOfPort(uint32_t port) { return {port >> 8, (port >> 3) & 31, port & 7}; }

std::string PortText(uint32_t port) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x:%02x.%u", port >> 8, (port >> 3) & 31, port & 7);
    return text;
}

int32_t AskP2P(const ClientContext& context, const std::string& module, const std::string& smbus,
               const PciAddress& a, const PciAddress& b, uint32_t& supported) {
    const uint32_t first[3] = {a.bus, a.device, a.function};
    const uint32_t second[3] = {b.bus, b.device, b.function};
    return context.api.GetEmbeddedP2PSupport(module.c_str(), smbus.c_str(), first, second,
                                             &supported);
}

std::string IdsText(const SmbusController& controller) {
    return controller.idStatus < 0 ? DescribeStatus(controller.idStatus)
                                   : Hex(controller.vendorId, 4) + ":" + Hex(controller.productId, 4);
}

std::string ControllerName(const SmbusController& controller) {
    return controller.hasName ? controller.name : "(no name: " + DescribeStatus(controller.nameStatus) + ")";
}

json ControllerJson(const SmbusController& controller) {
    return {{"name", controller.hasName ? json(controller.name) : json()},
            {"enabled", controller.enabledStatus < 0 ? json() : json(controller.enabled != 0)},
            {"vendorId", controller.idStatus < 0 ? json() : json(controller.vendorId)},
            {"productId", controller.idStatus < 0 ? json() : json(controller.productId)},
            {"bus", controller.busStatus < 0 ? json() : json(controller.bus)}};
}

// The SMBus access library's controllers, or a failure when it cannot be asked.
bool ReadControllers(const ClientContext& context, std::vector<SmbusController>& controllers,
                     Outcome& outcome) {
    if (!context.smbus.Available()) {
        outcome.Fail(KVPXI_ERROR_RESULT_ABSENT,
                     "the SMBus access library cannot be reached: " + context.smbus.Error());
        return false;
    }
    int32_t status = 0;
    controllers = context.smbus.List(status);
    if (status < 0 && status != KVPXI_ERROR_NO_CONTROLLERS) {
        outcome.Fail(status, FailureMessage("listing the SMBus controllers", status));
        return false;
    }
    return true;
}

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
        const int32_t code = context.api.GetInformation(module.c_str(), smbus.c_str(), 100 + link, &value);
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
            (count >= 0 ? " (" + std::to_string(links) + ")" : "") + "\n    link paths:" +
            (linkText.empty() ? " -" : linkText) + "\n    peer-to-peer table: " +
            StatusCell(p2p) + "\n";
    return {{"eeprom", StatusJson(eeprom)}, {"linkCount", StatusJson(count)},
            {"links", linkCodes}, {"p2p", StatusJson(p2p)}};
}

// Every described pair discovered in the order list uses; the modules found.
std::vector<ModuleName> DiscoverEveryPair(const ClientContext& context) {
    core::cPxiVoDeviceDbManager database;
    core::tVector<core::tDescriptionKeyRef> pairs;
    DescribedPairs(database, pairs);
    std::vector<ModuleName> modules;
    for (const auto& pair : pairs) DiscoverPair(context, pair.vendor, pair.model, modules);
    return modules;
}

}  // namespace

bool ParsePciAddress(const std::string& text, PciAddress& address) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    char tail = 0;
    // The domain is optional, as lspci -D adds it; only domain 0 exists here.
    const bool withDomain = std::count(text.begin(), text.end(), ':') == 2;
    const int read = withDomain ? std::sscanf(text.c_str(), "%x:%x:%x.%u%c", &domain, &bus,
                                              &device, &function, &tail)
                                : std::sscanf(text.c_str(), "%x:%x.%u%c", &bus, &device,
                                              &function, &tail);
    if (read != (withDomain ? 4 : 3)) return false;
    if (domain != 0 || bus > 255 || device > 31 || function > 7) return false;
    address = {bus, device, function};
    return true;
}

std::string RequireModule(const ClientContext& context, const std::string& module) {
    bool held = false;
    for (const ModuleName& name : DiscoverEveryPair(context)) held = held || name.module == module;
    return held ? "" : "no module '" + module + "'; `kvpxi list` shows the modules";
}

Outcome ListModules(const ClientContext& context) {
    Outcome outcome;
    core::cPxiVoDeviceDbManager database;
    core::tVector<core::tDescriptionKeyRef> pairs;
    const int32_t listed = DescribedPairs(database, pairs);
    if (listed < 0) outcome.Fail(listed, FailureMessage("reading the descriptions", listed));
    outcome.result = {{"pairs", json::array()}};
    Table table({"VENDOR", "MODEL", "MODULE", "SMBUS CONTROLLER", "STYLE", "STATUS"});
    Diagnosis diagnosis;
    bool diagnosed = false;
    for (const auto& pair : pairs) {
        std::vector<ModuleName> modules;
        const int32_t code = DiscoverPair(context, pair.vendor, pair.model, modules);
        const std::string label = std::string(pair.vendor) + " " + pair.model;
        if (code < 0) outcome.Fail(code, FailureMessage(label, code));
        json entry = {{"vendor", pair.vendor}, {"model", pair.model}, {"status", StatusJson(code)},
                      {"modules", json::array()}, {"why", nullptr}};
        if (modules.empty()) {
            if (!diagnosed) diagnosis = Diagnose(context.smbus);
            diagnosed = true;
            for (const PairVerdict& verdict : diagnosis.pairs) {
                if (verdict.vendor == pair.vendor && verdict.model == pair.model && !verdict.reason.empty()) {
                    entry["why"] = verdict.reason;
                    outcome.messages.push_back(label + ": no module: " + verdict.reason);
                }
            }
            table.Add({pair.vendor, pair.model, "-", "-", "-", StatusCell(code)});
        }
        for (const auto& module : modules) {
            uint32_t style = 0;
            context.api.KvGetInformation(module.module.c_str(), module.smbus.c_str(), 0, &style);
            entry["modules"].push_back(
                {{"name", module.module}, {"smbus", module.smbus}, {"style", StyleName(style)}});
            table.Add({pair.vendor, pair.model, module.module, module.smbus, StyleName(style),
                       StatusCell(code)});
        }
        outcome.result["pairs"].push_back(entry);
    }
    outcome.text = table.Render();
    return outcome;
}

Outcome ShowInformation(const ClientContext& context, const std::string& module,
                        const std::string& smbus) {
    Outcome outcome;
    outcome.result = {{"module", module}, {"smbus", smbus}, {"attributes", json::array()}};
    Table table({"ID", "ATTRIBUTE", "VALUE", "STATUS"});
    auto add = [&](const char* kind, uint32_t id, const char* name, Shown shown, int32_t code,
                   uint32_t value) {
        // Links 3 and 4 of a two-link module are not supported: an answer, not a failure.
        if (code < 0 && code != KVPXI_ERROR_NOT_SUPPORTED) {
            outcome.Fail(code, FailureMessage(name, code));
        }
        const json shownValue = code < 0 ? json() : json(static_cast<int32_t>(value));
        outcome.result["attributes"].push_back({{"kind", kind}, {"id", id}, {"name", name},
                                                {"value", shownValue}, {"status", StatusJson(code)}});
        table.Add({std::string(kind) + " " + std::to_string(id), name,
                   code < 0 ? "-" : ValueText(value, shown), StatusCell(code)});
    };
    for (const Attribute& attribute : kStandardAttributes) {
        uint32_t value = 0;
        const int32_t code =
            context.api.GetInformation(module.c_str(), smbus.c_str(), attribute.id, &value);
        add("standard", attribute.id, attribute.name, attribute.shown, code, value);
    }
    uint32_t style = 0;
    const int32_t code = context.api.KvGetInformation(module.c_str(), smbus.c_str(), 0, &style);
    add("vendor", 0, "module style (1 embedded, 2 remote)", Shown::Decimal, code, style);
    outcome.text = table.Render();
    return outcome;
}

Outcome ShowEeprom(const ClientContext& context, const std::string& module, const std::string& smbus) {
    Outcome outcome;
    uint8_t image[256] = {};
    const int32_t code = context.api.GetChassisEEPROM(module.c_str(), smbus.c_str(), image);
    outcome.status = code;
    if (code < 0) {
        // A failed read leaves nothing worth decoding.
        outcome.Fail(code, FailureMessage("reading the chassis EEPROM of '" + module + "'", code));
        return outcome;
    }
    const bool signatureOk = image[0] == 0x5A && image[1] == 0x31 && image[2] == 0x00;
    const uint32_t stored = image[121] | image[122] << 8;
    const uint32_t computed = Checksum(image);
    const char* links = image[124] == 0 ? "2 links" : image[124] == 1 ? "4 links" : "unknown";
    outcome.result = {
        {"module", module},
        {"image", std::vector<uint8_t>(image, image + 256)},
        {"signature", {{"bytes", {image[0], image[1], image[2]}}, {"valid", signatureOk}}},
        {"checksum", {{"stored", stored}, {"computed", computed}, {"valid", stored == computed}}},
        {"linkConfiguration", {{"byte", image[124]}, {"meaning", links}}}};
    Table fields({"FIELD", "VALUE", "MEANING"});
    fields.Add({"signature (0-2)", Hex(image[0], 2) + " " + Hex(image[1], 2) + " " + Hex(image[2], 2),
                signatureOk ? "valid" : "not recognised"});
    fields.Add({"checksum (121-122)", "stored " + Hex(stored, 4) + ", computed " + Hex(computed, 4),
                stored == computed ? "valid" : "mismatch"});
    fields.Add({"link configuration (124)", Hex(image[124], 2), links});
    outcome.text = (code > 0 ? "warning: " + DescribeStatus(code) + "\n" : "") +
                   HexDump(image, 256) + "\n" + fields.Render();
    return outcome;
}

Outcome ShowP2P(const ClientContext& context, const std::string& module, const std::string& smbus,
                const PciAddress& first, const PciAddress& second) {
    Outcome outcome;
    uint32_t supported = 0;
    const int32_t code = AskP2P(context, module, smbus, first, second, supported);
    outcome.status = code;
    if (code < 0) {
        outcome.Fail(code, FailureMessage("peer-to-peer of '" + module + "'", code));
        return outcome;
    }
    outcome.result = {{"module", module}, {"supported", supported != 0}};
    outcome.text = supported != 0 ? "supported\n" : "not supported\n";
    return outcome;
}

Outcome ShowP2PMatrix(const ClientContext& context, const std::string& module,
                      const std::string& smbus) {
    Outcome outcome;
    std::vector<uint32_t> ports;
    const int32_t listed = P2PPorts(context, module, smbus, ports);
    if (listed < 0) {
        outcome.Fail(listed, FailureMessage("the peer-to-peer ports of '" + module + "'", listed));
        return outcome;
    }
    outcome.result = {{"module", module}, {"ports", json::array()}, {"matrix", json::array()}};
    std::vector<std::string> header{"FROM \\ TO"};
    for (uint32_t port : ports) {
        header.push_back(PortText(port));
        outcome.result["ports"].push_back(PortText(port));
    }
    Table table(header);
    for (uint32_t from : ports) {
        std::vector<std::string> row{PortText(from)};
        json answers = json::array();
        for (uint32_t to : ports) {
            uint32_t supported = 0;
            const int32_t code =
                AskP2P(context, module, smbus, AddressOfPort(from), AddressOfPort(to), supported);
            if (code < 0) outcome.Fail(code, FailureMessage(PortText(from) + " to " + PortText(to), code));
            row.push_back(code < 0 ? DescribeStatus(code) : supported != 0 ? "yes" : "no");
            answers.push_back(code < 0 ? json(StatusJson(code)) : json(supported != 0));
        }
        table.Add(row);
        outcome.result["matrix"].push_back(answers);
    }
    outcome.text = table.Render();
    return outcome;
}

Outcome RunSmbus(const ClientContext& context, const SmbusRequest& request) {
    Outcome outcome;
    uint32_t readLength = 0;
    uint8_t readData[256] = {};
    const int32_t code = context.api.SMBusOperation(
        request.moduleName.c_str(), request.controller.c_str(), request.operation,
        request.address, request.command, request.options,
        static_cast<uint32_t>(request.write.size()),
        request.write.empty() ? nullptr : request.write.data(), &readLength, readData);
    outcome.status = code;
    if (code < 0) {
        outcome.Fail(code, FailureMessage("SMBus controller '" + request.controller + "', address " +
                                              Hex(request.address >> 1, 2), code));
        return outcome;
    }
    if (code > 0) outcome.messages.push_back("warning: " + FailureMessage("SMBus", code));
    std::vector<uint8_t> read;
    switch (request.operation) {
        case PXISA_SMBUS_RECEIVE_BYTE:
        case PXISA_SMBUS_READ_BYTE: read.assign(readData, readData + 1); break;
        case PXISA_SMBUS_READ_WORD:
        case PXISA_SMBUS_PROCESS_CALL: read.assign(readData, readData + 2); break;
        case PXISA_SMBUS_BLOCK_READ: read.assign(readData, readData + (readLength & 0xFF)); break;
        default: break;
    }
    outcome.result = {{"controller", request.controller}, {"operation", request.operation},
                      {"read", read}};
    // Only the value reaches standard output, so that a script can take it.
    if (read.size() == 2 && request.operation != PXISA_SMBUS_BLOCK_READ) {
        outcome.text = Hex(static_cast<uint32_t>(read[0] | read[1] << 8), 4) + "\n";
    } else if (!read.empty()) {
        for (uint8_t byte : read) outcome.text += Hex(byte, 2) + " ";
        outcome.text.back() = '\n';
    }
    return outcome;
}

Outcome ListControllers(const ClientContext& context) {
    Outcome outcome;
    std::vector<SmbusController> controllers;
    if (!ReadControllers(context, controllers, outcome)) return outcome;
    outcome.result = json::array();
    Table table({"CONTROLLER", "ENABLED", "VENDOR:PRODUCT", "BUS"});
    for (const SmbusController& controller : controllers) {
        outcome.result.push_back(ControllerJson(controller));
        table.Add({ControllerName(controller),
                   controller.enabledStatus < 0 ? DescribeStatus(controller.enabledStatus)
                                                : controller.enabled != 0 ? "yes" : "no",
                   IdsText(controller),
                   controller.busStatus < 0 ? DescribeStatus(controller.busStatus)
                                            : ValueText(controller.bus, Shown::Bus)});
    }
    outcome.text = table.Render();
    return outcome;
}

Outcome ScanController(const ClientContext& context, const std::string& controller) {
    Outcome outcome;
    std::vector<SmbusController> controllers;
    if (!ReadControllers(context, controllers, outcome)) return outcome;
    bool known = false;
    for (const SmbusController& listed : controllers) known = known || listed.name == controller;
    if (!known) {
        // Every probe would fail alike: say so once instead of drawing an empty grid.
        outcome.Fail(KVPXI_ERROR_INVALID_ARGUMENT,
                     "no SMBus controller '" + controller + "'; `kvpxi smbus list` shows them");
        return outcome;
    }
    json answering = json::array();
    std::string grid = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
    for (uint32_t row = 0; row < 0x80; row += 0x10) {
        char label[8];
        std::snprintf(label, sizeof label, "%02x:", row);
        grid += label;
        for (uint32_t address = row; address < row + 0x10; ++address) {
            if (address < kFirstAddress || address > kLastAddress) {
                grid += "   ";
                continue;
            }
            SmbusRequest probe;
            probe.controller = controller;
            BuildQuick(std::to_string(address), false, probe);
            uint32_t length = 0;
            uint8_t data[256] = {};
            const int32_t code = context.api.SMBusOperation(
                probe.moduleName.c_str(), controller.c_str(), probe.operation, probe.address, 0,
                0, 0, nullptr, &length, data);
            char cell[8];
            std::snprintf(cell, sizeof cell, " %02x", address);
            grid += code >= 0 ? cell : " --";
            if (code >= 0) answering.push_back(address);
        }
        grid += "\n";
    }
    outcome.result = {{"controller", controller}, {"answering", answering}};
    outcome.text = grid;
    return outcome;
}

Outcome DiagnoseModules(const ClientContext& context, const std::string& vendor,
                        const std::string& model) {
    Outcome outcome;
    const Diagnosis diagnosis = Diagnose(context.smbus, vendor, model);
    // The exports are asked after the walk, for the modules it predicts.
    DiscoverEveryPair(context);
    std::string text;
    const DescriptionFolder& folder = diagnosis.folder;
    text += "registry: " + (folder.status < 0 ? FailureMessage("Path", folder.status)
                                              : "Path = '" + folder.path + "'") + "\n";
    if (folder.status < 0) outcome.Fail(folder.status, FailureMessage("registry", folder.status));
    json files = json::array();
    if (folder.status >= 0) {
        text += "description folder: '" + folder.folder + "'" +
                (diagnosis.filesStatus != 0 ? ": " + FailureMessage("searching it", diagnosis.filesStatus) : "") +
                "\n";
        if (diagnosis.filesStatus < 0) {
            outcome.Fail(diagnosis.filesStatus, FailureMessage("description folder", diagnosis.filesStatus));
        }
        for (const DescriptionFile& file : diagnosis.files) {
            files.push_back({{"path", file.path},
                             {"acceptedBy", file.acceptedBy.empty() ? json() : json(file.acceptedBy)},
                             {"vendor", file.vendor}, {"model", file.model},
                             {"rejected", file.acceptedBy.empty() ? json(file.reason) : json()}});
            text += "  " + file.path + ": " +
                    (file.acceptedBy.empty() ? "rejected: " + file.reason
                                             : file.acceptedBy + " (" + file.vendor + " " + file.model + ")") +
                    "\n";
        }
    }
    text += "SMBIOS product: " + (diagnosis.productStatus < 0
                                       ? FailureMessage("reading it", diagnosis.productStatus)
                                       : "'" + diagnosis.product + "'") + "\n";
    text += "SMBus controllers:" + std::string(diagnosis.smbusAvailable ? "" : " the SMBus access library cannot be reached") +
            (diagnosis.enumerationStatus != 0 ? " " + DescribeStatus(diagnosis.enumerationStatus) : "") + "\n";
    json controllers = json::array();
    for (const SmbusController& controller : diagnosis.controllers) {
        controllers.push_back(ControllerJson(controller));
        text += "  " + ControllerName(controller) + ": " +
                (controller.enabled != 0 ? "enabled" : "disabled") + ", IDs " + IdsText(controller) + "\n";
    }
    json pairs = json::array();
    for (const PairVerdict& pair : diagnosis.pairs) {
        text += "\n" + pair.vendor + " " + pair.model + (pair.style.empty() ? "" : " (" + pair.style + ")") +
                ": " + std::to_string(pair.taken) + " module" + (pair.taken == 1 ? "" : "s") +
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
                    (verdict.taken ? "taken as '" + verdict.moduleName + "'" : "not taken: " + verdict.reason) + "\n";
            if (verdict.taken) {
                entry["checks"] = CheckModule(context, verdict.moduleName, controller.name,
                                              pair.style == "Remote", text);
            }
            verdicts.push_back(entry);
        }
        pairs.push_back({{"vendor", pair.vendor}, {"model", pair.model},
                         {"style", pair.style.empty() ? json() : json(pair.style)},
                         {"status", StatusJson(pair.status)}, {"modules", pair.taken},
                         {"why", pair.reason.empty() ? json() : json(pair.reason)},
                         {"controllers", verdicts}});
    }
    if (!vendor.empty() && diagnosis.pairs.empty()) {
        outcome.Fail(KVPXI_ERROR_NO_DESCRIPTION,
                     FailureMessage("'" + vendor + "' '" + model + "'", KVPXI_ERROR_NO_DESCRIPTION));
    }
    outcome.result = {{"registry", {{"status", StatusJson(folder.status)}, {"path", folder.path}}},
                      {"folder", {{"path", folder.folder}, {"status", StatusJson(diagnosis.filesStatus)}}},
                      {"files", files},
                      {"smbiosProduct", {{"status", StatusJson(diagnosis.productStatus)},
                                         {"name", diagnosis.productStatus < 0 ? json() : json(diagnosis.product)}}},
                      {"controllers", controllers},
                      {"pairs", pairs}};
    outcome.text = text;
    return outcome;
}

Outcome CheckDescriptions(const std::vector<std::string>& files) {
    Outcome outcome;
    outcome.result = json::array();
    Table table({"FILE", "ACCEPTED BY", "VENDOR", "MODEL", "STYLE / WHY NOT"});
    for (const std::string& path : files) {
        const DescriptionFile file = ExamineFile(path);
        json entry = {{"file", path}};
        if (!file.acceptedBy.empty()) {
            const char* style = file.embeddedStatus >= 0 && file.remoteStatus < 0 ? "Embedded" : "Remote";
            entry.update({{"class", file.acceptedBy}, {"vendor", file.vendor},
                          {"model", file.model}, {"style", style}});
            table.Add({path, file.acceptedBy, file.vendor, file.model, style});
            outcome.result.push_back(entry);
            continue;
        }
        outcome.Fail(file.embeddedStatus, path + ": neither description class accepts it: " + file.reason);
        entry["class"] = nullptr;
        entry["rejected"] = {
            {"cPxieEmbeddedControllerIni", {{"status", StatusJson(file.embeddedStatus)}}},
            {"cPxieRemoteControllerIni", {{"status", StatusJson(file.remoteStatus)}}},
            {"reason", file.reason}};
        table.Add({path, "none", "-", "-",
                   "embedded: " + DescribeStatus(file.embeddedStatus) + "; remote: " +
                       DescribeStatus(file.remoteStatus) + "; " + file.reason});
        outcome.result.push_back(entry);
    }
    outcome.text = table.Render();
    return outcome;
}

Outcome ShowProductName() {
    Outcome outcome;
    char name[1024] = {};
    uint32_t size = sizeof name;
    const int32_t code =
        core::nKVSMBIOS_1_1::KvSmBiosProvider().GetSystemProductName(name, &size);
    outcome.status = code;
    if (code < 0) {
        outcome.Fail(code, FailureMessage("reading the SMBIOS product name", code));
        return outcome;
    }
    if (code > 0) outcome.messages.push_back("warning: " + FailureMessage("SMBIOS", code));
    outcome.result = {{"productName", name}};
    outcome.text = std::string(name) + "\n";
    return outcome;
}

}  // namespace kvclient
