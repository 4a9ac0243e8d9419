// kvpxi: the command-line client of the library. It loads the library at run time by
// name, like any client, and offers each of its questions as a subcommand.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ClientCommands.h"
#include "check/CheckCommand.h"
#include "KVPXIeSMu.h"

namespace {

constexpr int kExitUsage = 2;

uint32_t ParseNumber(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

// CLI11 check: a number in decimal, or hexadecimal with 0x.
const auto kNumber = CLI::Validator(
    [](std::string& text) {
        char* end = nullptr;
        std::strtoul(text.c_str(), &end, 0);
        return text.empty() || *end != '\0' ? std::string("not a number: ") + text : std::string();
    },
    "NUMBER");

// The 7-bit SMBus address of i2c tools, as the address byte with its R/W bit.
uint32_t AddressByte(const std::string& address, bool read) {
    return (ParseNumber(address) & 0x7F) << 1 | (read ? 1u : 0u);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kvpxi: system modules of PXI Express chassis, through the KVPXIeSMu library"};
    app.require_subcommand(1);
    bool json = false;
    std::string libraryPath;
    app.add_flag("--json", json, "Print JSON for scripts instead of tables");
    app.add_option("--library", libraryPath,
                   "The library to load (default: the one beside this program, else the installed one)");

    auto* list = app.add_subcommand("list", "List the modules of every described vendor and model");

    std::string module, smbus;
    auto* info = app.add_subcommand("info", "Information attributes of a module");
    info->add_option("module", module, "Module name, as list shows it")->required();
    info->add_option("smbus", smbus, "Its SMBus controller")->required();

    auto* eeprom = app.add_subcommand("eeprom", "The chassis EEPROM as a hex dump, fields decoded");
    eeprom->add_option("module", module, "Module name")->required();
    eeprom->add_option("smbus", smbus, "Its SMBus controller")->required();

    std::string firstText, secondText;
    auto* p2p = app.add_subcommand("p2p", "Whether one PCI function reaches another peer-to-peer");
    p2p->add_option("module", module, "Module name")->required();
    p2p->add_option("smbus", smbus, "Its SMBus controller")->required();
    p2p->add_option("from", firstText, "First function, BB:DD.F (hexadecimal bus and device)")->required();
    p2p->add_option("to", secondText, "Second function, BB:DD.F")->required();

    auto* matrix = app.add_subcommand("p2p-matrix", "Peer-to-peer answers between every port of a module");
    matrix->add_option("module", module, "Module name")->required();
    matrix->add_option("smbus", smbus, "Its SMBus controller")->required();

    kvclient::SmbusRequest request;
    std::string address, command, mode;
    std::vector<std::string> values;
    bool quickRead = false;
    auto* smbusCommand = app.add_subcommand("smbus", "One SMBus transaction, argument order as i2cget/i2cset");
    smbusCommand->require_subcommand(1);
    smbusCommand->add_option("--module", request.moduleName, "Module name passed along (not used)");
    smbusCommand->add_option("--options", request.options, "Option value passed to the SMBus library");
    auto* quick = smbusCommand->add_subcommand("quick", "Quick command");
    quick->add_option("controller", request.controller, "SMBus controller name")->required();
    quick->add_option("address", address, "7-bit device address")->required()->check(kNumber);
    quick->add_flag("--read", quickRead, "Set the R/W bit");
    auto* get = smbusCommand->add_subcommand(
        "get", "Read: receive byte without COMMAND; MODE b (read byte, default), w (word), s (block)");
    get->add_option("controller", request.controller, "SMBus controller name")->required();
    get->add_option("address", address, "7-bit device address")->required()->check(kNumber);
    get->add_option("command", command, "Command code")->check(kNumber);
    get->add_option("mode", mode, "b, w or s")->check(CLI::IsMember({"b", "w", "s"}));
    auto* set = smbusCommand->add_subcommand(
        "set", "Write: send byte without VALUE; MODE b (write byte, default), w (word), s (block)");
    set->add_option("controller", request.controller, "SMBus controller name")->required();
    set->add_option("address", address, "7-bit device address")->required()->check(kNumber);
    set->add_option("command", command, "Command code (the byte sent without VALUE)")->required()->check(kNumber);
    set->add_option("values", values, "Values, optionally followed by the mode b, w or s");
    auto* call = smbusCommand->add_subcommand("call", "Process call: writes a word, reads a word");
    call->add_option("controller", request.controller, "SMBus controller name")->required();
    call->add_option("address", address, "7-bit device address")->required()->check(kNumber);
    call->add_option("command", command, "Command code")->required()->check(kNumber);
    call->add_option("word", values, "Word to write")->required()->expected(1)->check(kNumber);

    std::vector<std::string> files;
    auto* check = app.add_subcommand(
        "check", "Which description class accepts each file, and every value a query reads");
    check->add_option("files", files, "Description files")->required();

    auto* product = app.add_subcommand("product", "The SMBIOS system product name of this computer");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? 0 : kExitUsage;
    }

    if (*check) return kvclient::CheckDescriptions(json, files);
    if (*product) return kvclient::ShowProductName({kvloader::Exports{}, json});

    kvloader::KvpxiLibrary library(kvloader::Binding::ByName, libraryPath);
    if (!library.Loaded()) {
        std::cerr << "kvpxi: cannot load the library: " << library.Error() << "\n";
        return 1;
    }
    const kvclient::ClientContext context{library.Api(), json};
    if (*list) return kvclient::ListModules(context);
    if (*info || *eeprom || *matrix || *p2p) kvclient::DiscoverEveryPair(context);
    if (*info) return kvclient::ShowInformation(context, module, smbus);
    if (*eeprom) return kvclient::ShowEeprom(context, module, smbus);
    if (*matrix) return kvclient::ShowP2PMatrix(context, module, smbus);
    if (*p2p) {
        kvclient::PciAddress first, second;
        if (!kvclient::ParsePciAddress(firstText, first) || !kvclient::ParsePciAddress(secondText, second)) {
            std::cerr << "kvpxi: a PCI function is written BB:DD.F (bus and device in hexadecimal)\n";
            return kExitUsage;
        }
        return kvclient::ShowP2P(context, module, smbus, first, second);
    }

    request.command = command.empty() ? 0 : ParseNumber(command);
    if (*quick) {
        request.operation = PXISA_SMBUS_QUICK_COMMAND;
        request.address = AddressByte(address, quickRead);
    } else if (*get) {
        request.address = AddressByte(address, true);
        request.operation = command.empty() ? PXISA_SMBUS_RECEIVE_BYTE
                            : mode == "w"   ? PXISA_SMBUS_READ_WORD
                            : mode == "s"   ? PXISA_SMBUS_BLOCK_READ
                                            : PXISA_SMBUS_READ_BYTE;
    } else if (*call) {
        request.operation = PXISA_SMBUS_PROCESS_CALL;
        request.address = AddressByte(address, false);
        const uint32_t word = ParseNumber(values.front());
        request.write = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8 & 0xFF)};
    } else {
        request.address = AddressByte(address, false);
        std::string setMode = "b";
        if (!values.empty() && (values.back() == "b" || values.back() == "w" || values.back() == "s")) {
            setMode = values.back();
            values.pop_back();
        }
        for (const std::string& value : values) {
            char* end = nullptr;
            std::strtoul(value.c_str(), &end, 0);
            if (value.empty() || *end != '\0') {
                std::cerr << "kvpxi: not a number: " << value << "\n";
                return kExitUsage;
            }
        }
        if (values.empty()) {
            request.operation = PXISA_SMBUS_SEND_BYTE;
            request.write = {static_cast<uint8_t>(request.command & 0xFF)};
        } else if (setMode == "w") {
            const uint32_t word = ParseNumber(values.front());
            request.operation = PXISA_SMBUS_WRITE_WORD;
            request.write = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8 & 0xFF)};
        } else if (setMode == "s") {
            request.operation = PXISA_SMBUS_BLOCK_WRITE;
            for (const std::string& value : values) request.write.push_back(ParseNumber(value) & 0xFF);
        } else {
            request.operation = PXISA_SMBUS_WRITE_BYTE;
            request.write = {static_cast<uint8_t>(ParseNumber(values.front()) & 0xFF)};
        }
    }
    return kvclient::RunSmbus(context, request);
}
