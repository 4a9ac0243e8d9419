// The subcommands of the command-line client. Each returns what it has to say (a table
// for people, JSON for scripts, messages naming causes); the caller prints it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ClientOutput.h"
#include "SmbusArguments.h"
#include "SmbusControllers.h"
#include "loader/KvpxiLibrary.h"

namespace kvclient {

struct ClientContext {
    const kvloader::Exports& api;
    const SmbusControllers& smbus;
    const kvloader::KvpxiLibrary& library;  // which files were loaded, for diagnose
};

// A PCI function: bus, device, function.
struct PciAddress {
    uint32_t bus = 0;
    uint32_t device = 0;
    uint32_t function = 0;
};
// "BB:DD.F" or "DDDD:BB:DD.F" (domain 0 only), hexadecimal as lspci writes them.
bool ParsePciAddress(const std::string& text, PciAddress& address);

// The module a module subcommand names, as the exports hold it, and where it comes from.
struct ModuleTarget {
    std::string module;
    std::string smbus;
    std::string vendor;
    std::string model;
};

// A new process's library holds no modules: the module subcommands discover the
// described pairs first, each once, until the module is held. "" when it is, with
// `target` filled (the controller taken from the module when `smbus` is empty); else
// the message, with `usage` set when the arguments themselves are wrong.
std::string RequireModule(const ClientContext& context, const std::string& module,
                          const std::string& smbus, ModuleTarget& target, bool& usage);

Outcome ListModules(const ClientContext& context);
Outcome ShowInformation(const ClientContext& context, const ModuleTarget& target);
Outcome ShowEeprom(const ClientContext& context, const ModuleTarget& target);
Outcome ShowP2P(const ClientContext& context, const ModuleTarget& target, const PciAddress& first,
                const PciAddress& second);
Outcome ShowP2PMatrix(const ClientContext& context, const ModuleTarget& target);
// The controller named by `given`: its name, its position in `smbus list` (0 first), or
// on hardware its kernel adapter i2c-N; `given` itself when none matches, so that the
// SMBus library reports it.
std::string ResolveController(const ClientContext& context, const std::string& given);
Outcome RunSmbus(const ClientContext& context, const SmbusRequest& request);
// `set -r`: the write, then `read` (BuildReadBack); fails when the values differ.
Outcome WriteAndReadBack(const ClientContext& context, const SmbusRequest& write,
                         const SmbusRequest& read);
Outcome ListControllers(const ClientContext& context);
// `smbus funcs`: what the controller's adapter can do, as i2cdetect -F shows it.
Outcome ShowFunctionality(const ClientContext& context, const std::string& controller);
Outcome ScanController(const ClientContext& context, const std::string& controller,
                       const ScanPlan& plan);
// The i2cdump grid of `device`'s registers (its command is each register in turn).
Outcome DumpRegisters(const ClientContext& context, const SmbusRequest& device,
                      const DumpPlan& plan);
Outcome DiagnoseModules(const ClientContext& context, const std::string& vendor,
                        const std::string& model);
Outcome ShowProductName();

}  // namespace kvclient
