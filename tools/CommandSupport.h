// What the subcommands share: discovery through the exports, the peer-to-peer ports of
// a module, and how codes, buses and SMBus controllers are shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ClientCommands.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"

namespace kvclient {

struct ModuleName {
    std::string module;
    std::string smbus;
    bool operator==(const ModuleName& other) const {
        return module == other.module && smbus == other.smbus;
    }
};

// "ok" for 0, else the code and its name.
std::string StatusCell(int32_t code);
// A bus number in hexadecimal, as lspci shows it.
std::string BusText(uint32_t bus);

// The computer's SMBIOS product name as the library reads it; the provider's code.
int32_t ReadProductName(std::string& name);

// The modules of one pair, discovered afresh through the exports.
int32_t DiscoverPair(const ClientContext& context, const char* vendor, const char* model,
                     std::vector<ModuleName>& modules);
// The modules the library holds for one pair since its last discovery (a GetCount or a
// rebuild of the cache), without discovering it.
int32_t HeldModules(const ClientContext& context, const char* vendor, const char* model,
                    std::vector<ModuleName>& modules);

// Every module of every described pair, each pair discovered afresh once.
std::vector<ModuleTarget> DiscoverAllModules(const ClientContext& context);

// Whether a code is a description's fault: a value missing or malformed.
bool IsDescriptionFault(int32_t code);
// Ports of a peer-to-peer table of a module with `linkCount` links, from its description.
int32_t P2PPorts(nKvPxieSM_4_0_1::iPxiDeviceIni& description, uint32_t linkCount,
                 std::vector<uint32_t>& ports);
PciAddress AddressOfPort(uint32_t port);
std::string PortText(uint32_t port);
int32_t AskP2P(const ClientContext& context, const std::string& module, const std::string& smbus,
               const PciAddress& a, const PciAddress& b, uint32_t& supported);

// "vvvv:pppp", vendor and product ID in hexadecimal.
std::string IdsText(uint32_t vendorId, uint32_t productId);
// A controller's vendor:product IDs, its name, and both with its flag and bus in JSON.
std::string IdsText(const SmbusController& controller);
std::string ControllerName(const SmbusController& controller);
nlohmann::json ControllerJson(const SmbusController& controller);

}  // namespace kvclient
