// The subcommands of the command-line client. Each prints a table for people or JSON
// for scripts and returns the exit status: 0 success, 1 a failure was reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/KvpxiLibrary.h"

namespace kvclient {

struct ClientContext {
    const kvloader::Exports& api;
    bool json;
};

// A PCI function: bus, device, function.
struct PciAddress {
    uint32_t bus = 0;
    uint32_t device = 0;
    uint32_t function = 0;
};
// "B:D.F" with bus and device in hexadecimal, as lspci writes them; false if malformed.
bool ParsePciAddress(const std::string& text, PciAddress& address);

struct SmbusRequest {
    std::string moduleName = "kvpxi";
    std::string controller;
    int32_t operation = 0;
    uint32_t address = 0;  // the address byte: 7-bit address shifted, R/W bit in bit 0
    uint32_t command = 0;
    uint32_t options = 0;
    std::vector<uint8_t> write;
};

// A new process's library holds no modules: the module subcommands discover every
// described pair first, as list does.
void DiscoverEveryPair(const ClientContext& context);

int ListModules(const ClientContext& context);
int ShowInformation(const ClientContext& context, const std::string& module,
                    const std::string& smbus);
int ShowEeprom(const ClientContext& context, const std::string& module, const std::string& smbus);
int ShowP2P(const ClientContext& context, const std::string& module, const std::string& smbus,
            const PciAddress& first, const PciAddress& second);
int ShowP2PMatrix(const ClientContext& context, const std::string& module,
                  const std::string& smbus);
int RunSmbus(const ClientContext& context, const SmbusRequest& request);
int ShowProductName(const ClientContext& context);

}  // namespace kvclient
