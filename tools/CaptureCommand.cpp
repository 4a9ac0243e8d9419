// kvpxi capture: the SMBus controllers, the chassis EEPROMs and the link walks of this
// computer, read with reads only, written as a simulated chassis beside the descriptions,
// the registry file and the SMBIOS tables the library read.
#include "CaptureCommand.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "CaptureFiles.h"
#include "CapturedPci.h"
#include "ClientPlatform.h"
#include "ClientSetup.h"
#include "CommandSupport.h"
#include "KVPXIeSMu.h"
#include "LinkWalk.h"
#include "bridgeaccess/tSmbusLibrary.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"

namespace kvclient {

using nlohmann::json;
namespace core = nKvPxieSM_4_0_1;

const char kCaptureManifest[] = "manifest.json";
const char kCaptureChassis[] = "chassis.json";

namespace {

const char kDescriptionFolder[] = "PXIe System Modules";
const char kRegistrySection[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion]";
// A description the library reads holds at most 1 MiB; one a little larger is copied so
// that the replay refuses it as the library did.
constexpr size_t kLargestDescription = (1u << 20) + 1;
// The library reads no more of a table than 64 KiB and its entry point.
constexpr size_t kLargestSmbiosFile = 1u << 20;
constexpr int kCaptureFormat = 1;

// A status other than success becomes a fault of the chassis under `key`.
void KeepStatus(json& faults, const std::string& key, int32_t status) {
    if (status != 0) faults[key] = status;
}

// One controller of the enumeration as the chassis writes it, with each failed read as
// its fault; `name` gets its name when it has one.
json CaptureController(const core::tSmbusLibrary& smbus, uint64_t handle, std::string& name) {
    json controller = json::object();
    json faults = json::object();
    const char* text = nullptr;
    const int32_t named = smbus.getControllerAttribute(handle, kSmbusAttributeName, &text);
    KeepStatus(faults, "421:301", named);
    if (named >= 0) controller["name"] = text != nullptr ? json(text) : json();
    if (named >= 0 && text != nullptr) name = text;
    uint32_t enabled = 0;
    const int32_t flag = smbus.getControllerAttribute(handle, kSmbusAttributeEnabled, &enabled);
    KeepStatus(faults, "421:1002", flag);
    if (flag >= 0) controller["enabled"] = enabled;
    const struct {
        uint32_t attribute;
        const char* key;
    } kWords[] = {{kSmbusAttributeVendorId, "vendorId"},
                  {kSmbusAttributeProductId, "productId"},
                  {kSmbusAttributeBus, "bus"}};
    for (const auto& word : kWords) {
        uint16_t value = 0;
        const int32_t status = smbus.getControllerAttribute(handle, word.attribute, &value);
        KeepStatus(faults, "421:" + std::to_string(word.attribute), status);
        if (status >= 0) controller[word.key] = value;
    }
    if (!faults.empty()) controller["faults"] = faults;
    return controller;
}

// The chassis EEPROM of the controller `name`, read as the library reads it: one
// connection, 256 bytes from offset 0. A failed call is kept as its fault.
void CaptureEeprom(const core::tSmbusLibrary& smbus, const std::string& name, json& controller,
                   std::vector<uint8_t>& image) {
    json& faults = controller["faults"];
    if (faults.is_null()) faults = json::object();
    uint64_t connection = 0;
    const int32_t opened = smbus.openConnection(name.c_str(), &connection);
    KeepStatus(faults, "401", opened);
    if (opened >= 0) {
        std::vector<uint8_t> bytes(256, 0);
        const int32_t read = smbus.readChassisEeprom(connection, 0, 256, bytes.data());
        KeepStatus(faults, "516", read);
        if (read >= 0) {
            controller["eeprom"] = {{"bytes", bytes}};
            image = bytes;
        }
        KeepStatus(faults, "402", smbus.closeConnection(connection));
    }
    if (faults.empty()) controller.erase("faults");
}

// Attribute 3 of every node met whose bus behind it no call asked: a child's place in
// the replay follows from it.
void ReadBusesBehind(const BridgeLibrary& bridge, std::vector<BridgeCall>& calls) {
    std::set<uint32_t> met, asked;
    for (const BridgeCall& call : calls) {
        if (call.kind == BridgeCall::kAttribute && call.attribute == kBridgeAttributeSecondaryBus) {
            asked.insert(call.node);
        }
        if (call.kind != BridgeCall::kAttribute && call.status >= 0 && call.answer != 0)
            met.insert(call.answer);
    }
    for (const uint32_t node : met) {
        if (asked.count(node)) continue;
        BridgeCall call;
        call.kind = BridgeCall::kAttribute;
        call.node = node;
        call.attribute = kBridgeAttributeSecondaryBus;
        call.status = bridge.NodeAttribute(node, kBridgeAttributeSecondaryBus, call.answer);
        calls.push_back(call);
    }
}

// A file name of ours for a name taken from the description folder: ASCII letters,
// digits and ".-_+ " kept, anything else '_', at most 120 characters with its suffix, and
// no two alike in any letter case.
std::string SafeFileName(const std::string& name, std::set<std::string>& used) {
    std::string safe;
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool kept = byte < 0x80 && (std::isalnum(byte) || std::strchr(".-_+ ", c) != nullptr);
        safe += kept ? c : '_';
    }
    std::string suffix;
    const size_t dot = safe.rfind('.');
    if (dot != std::string::npos && safe.size() - dot <= 8) {
        suffix = safe.substr(dot);
        safe.resize(dot);
    }
    // A name starts with a letter, a digit or '_': no hidden file, no option-like name.
    if (safe.empty() || !std::isalnum(static_cast<unsigned char>(safe[0]))) safe = "_" + safe;
    if (safe.size() > 100) safe.resize(100);
    for (unsigned n = 1;; ++n) {
        const std::string candidate = n == 1 ? safe + suffix : safe + "-" + std::to_string(n) + suffix;
        std::string folded = candidate;
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (used.insert(folded).second) return candidate;
    }
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder + name
                                                                          : folder + "/" + name;
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    if (const std::tm* utc = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    return text;
}

// A 64-bit entry point (version 3.2) and a table with the system information (type 1)
// naming `product`: the SMBIOS tables of a computer whose tables come through WMI.
void SmbiosTablesOf(const std::string& product, std::string& entry, std::string& table) {
    const std::string strings = std::string("Captured") + '\0' + product + '\0' + '\0';
    table = std::string("\x01\x08\x01\x00\x01\x02\x00\x00", 8) + strings +
            std::string("\x7F\x04\x02\x00\x00\x00", 6);
    entry = std::string("_SM3_\x00\x18\x03\x02\x00\x01\x00", 12);
    const uint32_t length = static_cast<uint32_t>(table.size());
    for (int i = 0; i < 4; ++i) entry += static_cast<char>((length >> (8 * i)) & 0xFF);
    entry += std::string(8, '\0');
    unsigned sum = 0;
    for (const char c : entry) sum += static_cast<unsigned char>(c);
    entry[5] = static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF);
}

// Everything capture read, and the files it makes of it, before one is written.
struct Capture {
    json chassis = {{"controllers", json::array()}, {"pci", json::array()}, {"faults", json::object()}};
    std::map<std::string, size_t> controllerByName;  // position in "controllers"
    std::vector<ModuleTarget> modules;
    std::map<std::string, std::vector<uint8_t>> images;  // by controller
    std::vector<std::string> notes;
    std::vector<std::string> folders;  // relative to the capture folder, made first
    struct File {
        std::string name;  // relative to the capture folder, '/' between folders
        std::string bytes;
    };
    std::vector<File> files;
};

std::string Dump(const json& value) {
    return value.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

// The chassis with one controller and one PCI function a line, so that a 256-byte image
// stays one line.
std::string ChassisText(const json& chassis) {
    std::string text = "{\n";
    bool first = true;
    for (const auto& member : chassis.items()) {
        text += std::string(first ? "" : ",\n") + " " + json(member.key()).dump() + ": ";
        first = false;
        if (!member.value().is_array() || member.value().empty()) {
            text += member.value().dump();
            continue;
        }
        text += "[\n";
        for (size_t i = 0; i < member.value().size(); ++i) {
            text += "  " + member.value()[i].dump() + (i + 1 < member.value().size() ? ",\n" : "\n");
        }
        text += " ]";
    }
    return text + "\n}\n";
}

}  // namespace

std::string CapturedSetUpProblem(const std::string& folder) {
    std::string bytes;
    const std::string why = ReadSourceFile(Join(folder, kCaptureChassis), 64u << 20, bytes);
    if (!why.empty()) {
        return "'" + folder + "' holds no captured set-up (" + why +
               "); `kvpxi capture DIR` writes one";
    }
    return "";
}

std::vector<std::string> CapturedAbsenceReasons(const std::string& folder) {
    std::string bytes;
    std::vector<std::string> reasons;
    if (!ReadSourceFile(Join(folder, kCaptureManifest), 16u << 20, bytes).empty()) return reasons;
    const json manifest = json::parse(bytes, nullptr, false);
    if (!manifest.is_object() || !manifest.contains("controllersAbsent")) return reasons;
    for (const json& reason : manifest["controllersAbsent"]) {
        if (reason.is_string()) reasons.push_back(reason.get<std::string>());
    }
    return reasons;
}

namespace {

// The controllers as enumerated; "" or why they cannot be captured.
std::string CaptureControllers(const core::tSmbusLibrary& smbus, Capture& capture) {
    uint32_t count = 0;
    int32_t listed = 0;
    uint64_t* handles = smbus.listControllers(&count, &listed);
    KeepStatus(capture.chassis["faults"], "481", listed);
    std::string refused;
    for (uint32_t i = 0; handles != nullptr && listed >= 0 && i < count && refused.empty(); ++i) {
        std::string name;
        capture.chassis["controllers"].push_back(CaptureController(smbus, handles[i], name));
        // Connections are opened by name: a chassis names each controller once.
        if (!name.empty() && !capture.controllerByName.emplace(name, i).second) {
            refused = "two SMBus controllers are named '" + name +
                      "', which a simulated chassis cannot tell apart";
        }
    }
    if (handles != nullptr) {
        KeepStatus(capture.chassis["faults"], "482", smbus.releaseControllerList(count, handles));
    }
    return refused;
}

// Each module's EEPROM, once per controller, then its link walks; "" or why the bridge
// calls cannot be replayed.
std::string CaptureModules(const core::tSmbusLibrary& smbus, core::cPxiVoDeviceDbManager& database,
                           Capture& capture) {
    for (const ModuleTarget& module : capture.modules) {
        const auto controller = capture.controllerByName.find(module.smbus);
        if (controller == capture.controllerByName.end() || capture.images.count(module.smbus)) {
            continue;
        }
        CaptureEeprom(smbus, module.smbus, capture.chassis["controllers"][controller->second],
                      capture.images[module.smbus]);
    }
    const BridgeLibrary bridge;
    std::vector<BridgeCall> calls;
    const int32_t opened = bridge.Available() ? bridge.Open() : KVPXI_ERROR_RESULT_ABSENT;
    if (!bridge.Available()) {
        capture.notes.push_back("the bridge access library kvpxibaf cannot be loaded: no link "
                                "was walked");
    } else {
        KeepStatus(capture.chassis["faults"], "1023", opened);
    }
    if (opened >= 0) {
        for (const ModuleTarget& module : capture.modules) {
            const auto index = capture.controllerByName.find(module.smbus);
            if (index == capture.controllerByName.end()) continue;
            const json& controller = capture.chassis["controllers"][index->second];
            const std::vector<uint8_t>& image = capture.images[module.smbus];
            const unsigned links = image.size() == 256 ? LinkCountOfImage(image.data()) : 0;
            core::iPxiDeviceIni* description = nullptr;
            core::tStatus found;
            database.FindDescription(core::kSystemModuleKinds, module.vendor.c_str(),
                                     module.model.c_str(), &description, found);
            if (links == 0 || !controller.contains("bus") || description == nullptr) continue;
            const uint8_t bus = static_cast<uint8_t>(controller["bus"].get<uint32_t>() & 0xFF);
            const HeldConnection held(smbus, module.smbus);
            for (const LinkWalk& walk : WalkDescribedLinks(bridge, *description, bus, links)) {
                calls.insert(calls.end(), walk.calls.begin(), walk.calls.end());
            }
        }
        ReadBusesBehind(bridge, calls);
        KeepStatus(capture.chassis["faults"], "1024", bridge.Close());
    }
    const std::string conflict =
        PciModelOf(calls, capture.chassis["pci"], capture.chassis["faults"], capture.notes);
    if (capture.chassis["faults"].empty()) capture.chassis.erase("faults");
    return conflict.empty() ? "" : "the PCI hierarchy cannot be replayed by a simulated chassis: " + conflict;
}

// The registry file and the description files, as the library found them; their
// entries for the manifest.
json CaptureDescriptions(core::cPxiVoDeviceDbManager& database, const DescriptionFolder& registry,
                         Capture& capture) {
    json descriptions = json::array();
    core::tVector<core::tDescriptionFileVerdict> listing;
    core::tStatus filesListed;
    if (registry.status >= 0) database.ListDescriptionFiles(listing, filesListed);
    if (registry.status != KVPXI_ERROR_REGISTRY_KEY) {
        capture.files.push_back({"registry.ini", std::string(kRegistrySection) + "\n" +
                                                     (registry.status >= 0 ? "Path = ./\n" : "")});
    }
    if (registry.status < 0 || filesListed.code == KVPXI_ERROR_SEARCH_FAILED) return descriptions;
    capture.folders.push_back(kDescriptionFolder);
    std::set<std::string> used;
    for (const core::tDescriptionFileVerdict& file : listing) {
        const std::string path = ShownPath(file.path.CStr());
        std::string bytes;
        const std::string why = file.outcome == core::tDescriptionFileVerdict::tOutcome::kBadName
                                    ? "its name is not UTF-8"
                                    : ReadSourceFile(path, kLargestDescription, bytes);
        if (!why.empty()) {
            capture.notes.push_back("description file '" + path + "' not captured: " + why);
            continue;
        }
        const std::string name = SafeFileName(BaseName(path), used);
        capture.files.push_back({std::string(kDescriptionFolder) + "/" + name, bytes});
        descriptions.push_back({{"file", name}, {"from", path}});
    }
    return descriptions;
}

// The SMBIOS tables where the library reads them from; else tables of the product name
// it read. Their entry for the manifest.
json CaptureSmbios(Capture& capture) {
    json smbios = {{"from", nullptr}, {"files", json::array()}};
    const std::string tables = SmbiosTablesFolder();
    capture.folders.push_back("smbios");
    if (!tables.empty()) {
        smbios["from"] = tables;
        for (const char* name : {"smbios_entry_point", "DMI"}) {
            std::string bytes;
            const std::string why = ReadSourceFile(Join(tables, name), kLargestSmbiosFile, bytes);
            if (!why.empty()) {
                capture.notes.push_back("SMBIOS file not captured: " + why);
                continue;
            }
            capture.files.push_back({std::string("smbios/") + name, bytes});
            smbios["files"].push_back(name);
        }
        return smbios;
    }
    std::string product;
    const int32_t read = ReadProductName(product);
    smbios["productName"] = read >= 0 ? json(product) : json();
    if (read < 0) {
        capture.notes.push_back(FailureMessage("the SMBIOS product name", read));
        return smbios;
    }
    std::string entry, table;
    SmbiosTablesOf(product, entry, table);
    capture.files.push_back({"smbios/smbios_entry_point", entry});
    capture.files.push_back({"smbios/DMI", table});
    smbios["files"] = {"smbios_entry_point", "DMI"};
    return smbios;
}

// Into the new or empty `folder`: its folders, then its files, none replacing another.
std::string WriteCapture(const std::string& folder, const Capture& capture) {
    std::string why = PrepareCaptureFolder(folder);
    for (size_t i = 0; why.empty() && i < capture.folders.size(); ++i) {
        why = MakeFolder(Join(folder, capture.folders[i]));
    }
    for (size_t i = 0; why.empty() && i < capture.files.size(); ++i) {
        why = WriteNewFile(Join(folder, capture.files[i].name), capture.files[i].bytes);
    }
    return why;
}

std::string ClientVersion() {
    return std::to_string(KVPXI_VERSION_MAJOR) + "." + std::to_string(KVPXI_VERSION_MINOR) + "." +
           std::to_string(KVPXI_VERSION_PATCH);
}

}  // namespace

Outcome CaptureSetUp(const ClientContext& context, const std::string& folder) {
    Outcome outcome;
    // Reads only: the controller list, the attributes, the chassis EEPROM through a
    // connection; nothing here writes to a device.
    if (!context.smbus.Available()) {
        outcome.Fail(KVPXI_ERROR_RESULT_ABSENT,
                     "the SMBus access library cannot be reached: " + context.smbus.Error());
        return outcome;
    }
    const core::tSmbusLibrary& smbus = context.smbus.Library();
    Capture capture;
    core::cPxiVoDeviceDbManager database;
    core::tVector<core::tDescriptionKeyRef> pairs;
    core::tStatus pairsListed;
    database.ListDescriptionKeys(core::kSystemModuleKinds, pairs, pairsListed);
    json described = json::array();
    for (const auto& pair : pairs) described.push_back({{"vendor", pair.vendor}, {"model", pair.model}});
    std::string refused = CaptureControllers(smbus, capture);
    if (refused.empty()) {
        capture.modules = DiscoverAllModules(context);
        refused = CaptureModules(smbus, database, capture);
    }
    if (!refused.empty()) {
        outcome.Fail(KVPXI_ERROR_RESULT_ABSENT, refused + "; nothing was written");
        return outcome;
    }
    json modules = json::array();
    for (const ModuleTarget& module : capture.modules) {
        modules.push_back({{"vendor", module.vendor},
                           {"model", module.model},
                           {"module", module.module},
                           {"smbus", module.smbus}});
    }
    const DescriptionFolder registry = ReadDescriptionFolder();
    const json descriptions = CaptureDescriptions(database, registry, capture);
    const json smbios = CaptureSmbios(capture);
    capture.chassis["//"] = "written by kvpxi capture; see manifest.json";
    try {
        capture.files.push_back({kCaptureChassis, ChassisText(capture.chassis)});
    } catch (const json::type_error&) {
        // JSON holds UTF-8 only: the replay could not give such a name as it is.
        outcome.Fail(KVPXI_ERROR_RESULT_ABSENT,
                     "an SMBus controller's name is not UTF-8, which a chassis file cannot "
                     "hold as it stands; nothing was written");
        return outcome;
    }
    json manifest = {{"format", kCaptureFormat},
                     {"captured", UtcNow()},
                     {"client", {{"version", ClientVersion()}}},
                     {"libraries", LoadedLibrariesJson(LoadedLibraries(context.library))},
                     {"registry", {{"status", registry.status}, {"path", registry.path}}},
                     {"descriptions", descriptions},
                     {"smbios", smbios},
                     {"controllers", capture.chassis["controllers"].size()},
                     {"controllersAbsent", context.smbus.AbsenceReasons()},
                     {"pairs", described},
                     {"modules", modules},
                     {"notes", capture.notes}};
    capture.files.push_back({kCaptureManifest, Dump(manifest)});
    const std::string written = WriteCapture(folder, capture);
    if (!written.empty()) {
        outcome.Fail(KVPXI_ERROR_INVALID_ARGUMENT, written);
        return outcome;
    }
    for (const std::string& note : capture.notes) outcome.messages.push_back("note: " + note);
    outcome.result = manifest;
    outcome.result["folder"] = folder;
    outcome.text = "captured " + std::to_string(capture.chassis["controllers"].size()) +
                   " SMBus controllers, " + std::to_string(capture.modules.size()) +
                   " modules and " + std::to_string(descriptions.size()) +
                   " description files into '" + folder + "'; replay it with kvpxi --simulate --from '" +
                   folder + "' ...\n";
    return outcome;
}

}  // namespace kvclient
