// The subcommands of the command-line client.
#include "ClientCommands.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "ClientOutput.h"
#include "KVPXIeSMu.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "smbios/cKvSmBiosProvider.h"

namespace kvclient {

using nlohmann::json;
namespace core = nKvPxieSM_4_0_1;

namespace {

constexpr size_t kNameRoom = 1024;

// Prints the result: JSON for scripts, the text for people. Returns the exit status.
int Emit(const ClientContext& context, const json& result, const std::string& text, bool failed) {
    return PrintResult(context.json, result, text, failed);
}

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
        char module[kNameRoom] = {};
        char smbus[kNameRoom] = {};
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

struct Attribute {
    uint32_t id;
    const char* name;
};

const Attribute kStandardAttributes[] = {
    {0, "maximum link width 1"}, {1, "maximum link width 2"}, {2, "maximum link width 3"},
    {3, "maximum link width 4"}, {4, "maximum link width 5"}, {5, "maximum link width 6"},
    {100, "link count"},         {101, "link 1 attribute 3"},  {102, "link 2 attribute 3"},
    {103, "link 3 attribute 3"}, {104, "link 4 attribute 3"},  {105, "link 1 attribute 8"},
    {106, "link 2 attribute 8"}, {107, "link 3 attribute 8"},  {108, "link 4 attribute 8"},
};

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
            if (status.IsError()) return status.code;
            const std::string list = text.CStr();
            for (size_t start = 0;;) {
                const size_t comma = list.find(',', start);
                const std::string piece = list.substr(start, comma - start);
                if (!piece.empty()) ports.push_back(std::strtoul(piece.c_str(), nullptr, 16) & 0xFFFF);
                if (comma == std::string::npos) return 0;
                start = comma + 1;
            }
        }
    }
    return KVPXI_ERROR_INVALID_ARGUMENT;
}

PciAddress AddressOfPort(uint32_t port) { return {port >> 8, (port >> 3) & 31, port & 7}; }

std::string PortText(uint32_t port) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X:%02X.%u", port >> 8, (port >> 3) & 31, port & 7);
    return text;
}

}  // namespace

void DiscoverEveryPair(const ClientContext& context) {
    core::cPxiVoDeviceDbManager database;
    core::tVector<core::tDescriptionKeyRef> pairs;
    DescribedPairs(database, pairs);
    for (const auto& pair : pairs) {
        uint32_t count = 0;
        context.api.GetCount(pair.vendor, pair.model, &count);
    }
}

bool ParsePciAddress(const std::string& text, PciAddress& address) {
    unsigned bus = 0, device = 0, function = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%x:%x.%u%c", &bus, &device, &function, &tail) != 3) return false;
    if (bus > 255 || device > 31 || function > 7) return false;
    address = {bus, device, function};
    return true;
}

int ListModules(const ClientContext& context) {
    core::cPxiVoDeviceDbManager database;
    core::tVector<core::tDescriptionKeyRef> pairs;
    const int32_t listed = DescribedPairs(database, pairs);
    json result = {{"status", StatusJson(listed)}, {"pairs", json::array()}};
    Table table({"VENDOR", "MODEL", "MODULE", "SMBUS CONTROLLER", "STYLE", "STATUS"});
    bool failed = listed < 0;
    for (const auto& pair : pairs) {
        std::vector<ModuleName> modules;
        const int32_t code = DiscoverPair(context, pair.vendor, pair.model, modules);
        failed = failed || code < 0;
        json entry = {{"vendor", pair.vendor}, {"model", pair.model}, {"status", StatusJson(code)},
                      {"modules", json::array()}};
        if (modules.empty()) table.Add({pair.vendor, pair.model, "-", "-", "-", StatusCell(code)});
        for (const auto& module : modules) {
            uint32_t style = 0;
            context.api.KvGetInformation(module.module.c_str(), module.smbus.c_str(), 0, &style);
            entry["modules"].push_back(
                {{"name", module.module}, {"smbus", module.smbus}, {"style", StyleName(style)}});
            table.Add({pair.vendor, pair.model, module.module, module.smbus, StyleName(style),
                       StatusCell(code)});
        }
        result["pairs"].push_back(entry);
    }
    std::string text = listed < 0 ? "description folder: " + DescribeStatus(listed) + "\n" : "";
    return Emit(context, result, text + table.Render(), failed);
}

int ShowInformation(const ClientContext& context, const std::string& module,
                    const std::string& smbus) {
    json result = {{"module", module}, {"smbus", smbus}, {"attributes", json::array()}};
    Table table({"ID", "ATTRIBUTE", "VALUE", "STATUS"});
    bool failed = false;
    auto add = [&](const char* kind, uint32_t id, const char* name, int32_t code, uint32_t value) {
        // Links 3 and 4 of a two-link module are not supported: an answer, not a failure.
        failed = failed || (code < 0 && code != KVPXI_ERROR_NOT_SUPPORTED);
        const json shown = code < 0 ? json() : json(static_cast<int32_t>(value));
        result["attributes"].push_back({{"kind", kind}, {"id", id}, {"name", name},
                                        {"value", shown}, {"status", StatusJson(code)}});
        table.Add({std::string(kind) + " " + std::to_string(id), name,
                   code < 0 ? "-" : std::to_string(static_cast<int32_t>(value)), StatusCell(code)});
    };
    for (const Attribute& attribute : kStandardAttributes) {
        uint32_t value = 0;
        const int32_t code =
            context.api.GetInformation(module.c_str(), smbus.c_str(), attribute.id, &value);
        add("standard", attribute.id, attribute.name, code, value);
    }
    uint32_t style = 0;
    const int32_t code = context.api.KvGetInformation(module.c_str(), smbus.c_str(), 0, &style);
    add("vendor", 0, "module style", code, style);
    return Emit(context, result, table.Render(), failed);
}

int ShowEeprom(const ClientContext& context, const std::string& module, const std::string& smbus) {
    uint8_t image[256] = {};
    const int32_t code = context.api.GetChassisEEPROM(module.c_str(), smbus.c_str(), image);
    const bool signatureOk = image[0] == 0x5A && image[1] == 0x31 && image[2] == 0x00;
    const uint32_t stored = image[121] | image[122] << 8;
    const uint32_t computed = Checksum(image);
    const char* links = image[124] == 0 ? "2 links" : image[124] == 1 ? "4 links" : "unknown";
    json result = {{"module", module},
                   {"status", StatusJson(code)},
                   {"image", std::vector<uint8_t>(image, image + 256)},
                   {"signature", {{"bytes", {image[0], image[1], image[2]}}, {"valid", signatureOk}}},
                   {"checksum", {{"stored", stored}, {"computed", computed}, {"valid", stored == computed}}},
                   {"linkConfiguration", {{"byte", image[124]}, {"meaning", links}}}};
    std::string text = "status: " + StatusCell(code) + "\n" + HexDump(image, 256) + "\n";
    Table fields({"FIELD", "VALUE", "MEANING"});
    fields.Add({"signature (0-2)", Hex(image[0], 2) + " " + Hex(image[1], 2) + " " + Hex(image[2], 2),
                signatureOk ? "valid" : "not recognised"});
    fields.Add({"checksum (121-122)", "stored " + Hex(stored, 4) + ", computed " + Hex(computed, 4),
                stored == computed ? "valid" : "mismatch"});
    fields.Add({"link configuration (124)", Hex(image[124], 2), links});
    return Emit(context, result, text + fields.Render(), code < 0);
}

int ShowP2P(const ClientContext& context, const std::string& module, const std::string& smbus,
            const PciAddress& first, const PciAddress& second) {
    const uint32_t a[3] = {first.bus, first.device, first.function};
    const uint32_t b[3] = {second.bus, second.device, second.function};
    uint32_t supported = 0;
    const int32_t code =
        context.api.GetEmbeddedP2PSupport(module.c_str(), smbus.c_str(), a, b, &supported);
    json result = {{"module", module}, {"status", StatusJson(code)},
                   {"supported", code < 0 ? json() : json(supported != 0)}};
    const std::string text = code < 0 ? "status: " + DescribeStatus(code) + "\n"
                                      : std::string(supported != 0 ? "supported\n" : "not supported\n");
    return Emit(context, result, text, code < 0);
}

int ShowP2PMatrix(const ClientContext& context, const std::string& module,
                  const std::string& smbus) {
    std::vector<uint32_t> ports;
    const int32_t listed = P2PPorts(context, module, smbus, ports);
    json result = {{"module", module}, {"status", StatusJson(listed)}, {"ports", json::array()},
                   {"matrix", json::array()}};
    if (listed < 0) return Emit(context, result, "status: " + DescribeStatus(listed) + "\n", true);
    std::vector<std::string> header{"FROM \\ TO"};
    for (uint32_t port : ports) {
        header.push_back(PortText(port));
        result["ports"].push_back(PortText(port));
    }
    Table table(header);
    bool failed = false;
    for (uint32_t from : ports) {
        std::vector<std::string> row{PortText(from)};
        json answers = json::array();
        for (uint32_t to : ports) {
            const PciAddress a = AddressOfPort(from), b = AddressOfPort(to);
            const uint32_t first[3] = {a.bus, a.device, a.function};
            const uint32_t second[3] = {b.bus, b.device, b.function};
            uint32_t supported = 0;
            const int32_t code = context.api.GetEmbeddedP2PSupport(module.c_str(), smbus.c_str(),
                                                                   first, second, &supported);
            failed = failed || code < 0;
            row.push_back(code < 0 ? DescribeStatus(code) : supported != 0 ? "yes" : "no");
            answers.push_back(code < 0 ? json(StatusJson(code)) : json(supported != 0));
        }
        table.Add(row);
        result["matrix"].push_back(answers);
    }
    return Emit(context, result, table.Render(), failed);
}

int RunSmbus(const ClientContext& context, const SmbusRequest& request) {
    uint32_t readLength = 0;
    uint8_t readData[256] = {};
    const int32_t code = context.api.SMBusOperation(
        request.moduleName.c_str(), request.controller.c_str(), request.operation,
        request.address, request.command, request.options,
        static_cast<uint32_t>(request.write.size()),
        request.write.empty() ? nullptr : request.write.data(), &readLength, readData);
    std::vector<uint8_t> read;
    switch (request.operation) {
        case PXISA_SMBUS_RECEIVE_BYTE:
        case PXISA_SMBUS_READ_BYTE: read.assign(readData, readData + 1); break;
        case PXISA_SMBUS_READ_WORD:
        case PXISA_SMBUS_PROCESS_CALL: read.assign(readData, readData + 2); break;
        case PXISA_SMBUS_BLOCK_READ: read.assign(readData, readData + (readLength & 0xFF)); break;
        default: break;
    }
    if (code < 0) read.clear();
    json result = {{"controller", request.controller}, {"operation", request.operation},
                   {"status", StatusJson(code)}, {"read", read}};
    std::string text = "status: " + StatusCell(code) + "\n";
    if (!read.empty()) {
        if (read.size() == 2 && request.operation != PXISA_SMBUS_BLOCK_READ) {
            text += Hex(static_cast<uint32_t>(read[0] | read[1] << 8), 4) + "\n";
        } else {
            for (uint8_t byte : read) text += Hex(byte, 2) + " ";
            text.back() = '\n';
        }
    }
    return Emit(context, result, text, code < 0);
}

int ShowProductName(const ClientContext& context) {
    char name[1024] = {};
    uint32_t size = sizeof name;
    const int32_t code =
        core::nKVSMBIOS_1_1::KvSmBiosProvider().GetSystemProductName(name, &size);
    json result = {{"status", StatusJson(code)}, {"productName", code < 0 ? json() : json(name)}};
    const std::string text =
        code < 0 ? "status: " + DescribeStatus(code) + "\n"
                 : std::string(name) + (code > 0 ? "  (" + DescribeStatus(code) + ")" : "") + "\n";
    return Emit(context, result, text, code < 0);
}

}  // namespace kvclient
