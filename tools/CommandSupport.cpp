// What the subcommands share.
#include "CommandSupport.h"

#include <cstdio>

#include "KVPXIeSMu.h"
#include "smbios/cKvSmBiosProvider.h"
#include "source/DescriptionText.h"

namespace kvclient {

using nlohmann::json;
namespace core = nKvPxieSM_4_0_1;

namespace {

// Names fit KVPXI_NAME_BUFFER_SIZE; the room beyond it keeps a library built before that
// limit from writing past the buffers.
constexpr size_t kNameRoom = 4 * KVPXI_NAME_BUFFER_SIZE;
constexpr uint32_t kProductNameBufferSize = 1024;

}  // namespace

std::string BusText(uint32_t bus) {
    // The width is a minimum: 5 gives "05" and 256 gives "100". Eight hex digits and the
    // terminator, the longest case, fit.
    char text[16];
    std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(bus));
    return text;
}

// Warnings show their code too; only exactly 0 is "ok".
std::string StatusCell(int32_t code) { return code == 0 ? "ok" : DescribeStatus(code); }

int32_t ReadProductName(std::string& name) {
    char product[kProductNameBufferSize] = {};
    uint32_t size = kProductNameBufferSize;
    const int32_t code =
        core::nKVSMBIOS_1_1::KvSmBiosProvider().GetSystemProductName(product, &size);
    // A name that fills the buffer might come without a terminator, so one is forced before the
    // conversion. `name` is set even when the call fails, to "" if nothing was written.
    product[kProductNameBufferSize - 1] = '\0';
    name = product;
    return code;
}

namespace {

// The pair's modules as `countOf` counts them, each named by GetName.
int32_t ModulesCounted(const ClientContext& context, kvloader::GetCountFn countOf,
                       const char* vendor, const char* model, std::vector<ModuleName>& modules) {
    // Starting at 0 means a count call that fails without setting it leads to no GetName calls.
    uint32_t count = 0;
    const int32_t code = countOf(vendor, model, &count);
    // GetName numbers modules from 1, so the loop includes `count` itself.
    for (uint32_t i = 1; i <= count; ++i) {
        char module[kNameRoom] = {};
        char smbus[kNameRoom] = {};
        // A module whose name gives any non-zero code is passed over, so `modules` can gain fewer
        // entries than `count`. Entries are appended; what the caller had stays.
        if (context.api.GetName(vendor, model, static_cast<int32_t>(i), module, smbus) == 0) {
            modules.push_back({module, smbus});
        }
    }
    // The code is that of the count alone; failures of GetName do not show in it.
    return code;
}

}  // namespace

int32_t DiscoverPair(const ClientContext& context, const char* vendor, const char* model,
                     std::vector<ModuleName>& modules) {
    // DiscoverPair and HeldModules differ only in the count function they pass; naming and error
    // handling are shared.
    return ModulesCounted(context, context.api.GetCount, vendor, model, modules);
}

int32_t HeldModules(const ClientContext& context, const char* vendor, const char* model,
                    std::vector<ModuleName>& modules) {
    return ModulesCounted(context, context.api.GetCountNoCache, vendor, model, modules);
}

std::vector<ModuleTarget> DiscoverAllModules(const ClientContext& context) {
    core::cPxiVoDeviceDbManager database;
    core::tVector<core::tDescriptionKeyRef> pairs;
    core::tStatus listed;
    database.ListDescriptionKeys(core::kSystemModuleKinds, pairs, listed);
    std::vector<ModuleTarget> targets;
    for (const auto& pair : pairs) {
        // Fresh for each pair, because DiscoverPair appends and would otherwise repeat the earlier
        // pair's modules under this one.
        std::vector<ModuleName> modules;
        // The code is dropped on purpose of the loop: a pair that yields nothing adds no target
        // and the remaining pairs are still visited.
        DiscoverPair(context, pair.vendor, pair.model, modules);
        for (const ModuleName& name : modules) {
            targets.push_back({name.module, name.smbus, pair.vendor, pair.model});
        }
    }
    return targets;
}

bool IsDescriptionFault(int32_t code) {
    // Exact codes, not a range: a new code for a bad description value must be added here to be
    // recognised.
    return code == KVPXI_ERROR_DESCRIPTION_VALUE || code == KVPXI_ERROR_KEY_MISSING ||
           code == KVPXI_ERROR_VALUE_INVALID || code == KVPXI_ERROR_INVALID_TEXT ||
           code == KVPXI_ERROR_YES_NO_VALUE;
}

int32_t P2PPorts(core::iPxiDeviceIni& description, uint32_t linkCount,
                 std::vector<uint32_t>& ports) {
    core::tStatus status;
    core::tString text;
    core::KvReadDescriptionValue(description, core::KvP2PSection(static_cast<int32_t>(linkCount)),
                                 "Ports", text, status);
    core::tVector<uint32_t> parsed;
    core::KvParsePortList(text.CStr(), parsed, status);
    // One status runs through reading and parsing and is tested once, before `ports` is touched,
    // so on an error the caller's list is unchanged. Otherwise the list is replaced and 0
    // returned.
    if (status.IsError()) return status.code;
    ports.assign(parsed.begin(), parsed.end());
    return 0;
}

// The low 3 bits are the function, the next 5 the device, the rest the bus: 0x0A21 gives bus 10,
// device 4, function 1.
PciAddress AddressOfPort(uint32_t port) { return {port >> 8, (port >> 3) & 31, port & 7}; }

std::string PortText(uint32_t port) {
    char text[16];
    // Splits the port as AddressOfPort does, so change both together; 0x0A21 reads "0a:04.1". The
    // bus is not masked, and even its six possible digits fit the buffer.
    std::snprintf(text, sizeof text, "%02x:%02x.%u", port >> 8, (port >> 3) & 31, port & 7);
    return text;
}

int32_t AskP2P(const ClientContext& context, const std::string& module, const std::string& smbus,
               const PciAddress& a, const PciAddress& b, uint32_t& supported) {
    // The library takes each address as three numbers in the order bus, device, function.
    const uint32_t first[3] = {a.bus, a.device, a.function};
    const uint32_t second[3] = {b.bus, b.device, b.function};
    return context.api.GetEmbeddedP2PSupport(module.c_str(), smbus.c_str(), first, second,
                                             &supported);
}

std::string IdsText(uint32_t vendorId, uint32_t productId) {
    return Hex(vendorId, 4) + ":" + Hex(productId, 4);
}

std::string IdsText(const SmbusController& controller) {
    // Only a negative status hides the numbers; a positive one, a warning, still shows them.
    return controller.idStatus < 0 ? DescribeStatus(controller.idStatus)
                                   : IdsText(controller.vendorId, controller.productId);
}

std::string ControllerName(const SmbusController& controller) {
    return controller.hasName ? controller.name
                              : "(no name: " + DescribeStatus(controller.nameStatus) + ")";
}

json ControllerJson(const SmbusController& controller) {
    // Each field is judged by its own status, so one failed read turns only that field into null.
    // Both branches are json because a conditional expression needs a common type.
    return {{"name", controller.hasName ? json(controller.name) : json()},
            {"enabled", controller.enabledStatus < 0 ? json() : json(controller.enabled != 0)},
            {"vendorId", controller.idStatus < 0 ? json() : json(controller.vendorId)},
            {"productId", controller.idStatus < 0 ? json() : json(controller.productId)},
            {"bus", controller.busStatus < 0 ? json() : json(controller.bus)}};
}

}  // namespace kvclient
