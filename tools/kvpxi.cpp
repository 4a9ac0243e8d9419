// kvpxi: the command-line client of the library. It loads the library at run time by
// name, like any client, and offers each of its questions as a subcommand.
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ClientCommands.h"
#include "ClientPlatform.h"
#include "ClientSetup.h"
#include "KVPXIeSMu.h"
#include "simulators/kvsim_control.h"

namespace {

using namespace kvclient;

const char kEnvironment[] =
    "Global options, before or after the subcommand: --json, --simulate, --library PATH.\n\n"
    "Environment:\n"
    "  KVPXI_REGISTRY    Linux: the registry file naming the description folder\n"
    "                    (default /etc/kvpxi/registry.ini)\n"
    "  KVPXI_SMBIOS_DIR  Linux: the folder of the SMBIOS tables (default /sys/firmware/dmi/tables)\n"
    "  KVPXI_SIMULATE    1: load the simulated closed libraries, as --simulate does\n"
    "  KVSIM_CHASSIS     with the simulators: the chassis file (JSON) they simulate\n"
    "  KVSIM_TRACE       with the simulators: a file every closed-library call is logged to\n"
    "Exit status: 0 success, 1 a failure was reported (on standard error), 2 usage error.\n";

std::string Version() {
    return std::to_string(KVPXI_VERSION_MAJOR) + "." + std::to_string(KVPXI_VERSION_MINOR) + "." +
           std::to_string(KVPXI_VERSION_PATCH);
}

// A subcommand with its example and the common footer.
CLI::App* AddCommand(CLI::App& parent, const std::string& name, const std::string& description,
                     const std::string& example) {
    CLI::App* command = parent.add_subcommand(name, description);
    command->footer("Example:\n  " + example + "\n\n" + kEnvironment);
    return command;
}

CLI::Option* AddModuleArguments(CLI::App* command, std::string& module, std::string& smbus) {
    command->add_option("MODULE", module, "Module name, as `kvpxi list` shows it")->required();
    return command->add_option("SMBUS", smbus, "Its SMBus controller, as `kvpxi list` shows it")
        ->required();
}

// Option types and defaults are parser detail: the help shows names and sentences only.
void PlainHelp(CLI::App& app) {
    for (CLI::Option* option : app.get_options()) option->type_name("");
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) PlainHelp(*sub);
}

// The first word that is no option of the global ones, or "".
std::string FirstWord(int argc, char** argv, int& index) {
    for (; index < argc; ++index) {
        const std::string word = argv[index];
        if (word == "--library") {
            ++index;
            continue;
        }
        if (!word.empty() && word[0] == '-') continue;
        return word;
    }
    return "";
}

// An unknown subcommand named as such, before the parser's own words for it.
std::string UnknownSubcommand(CLI::App& app, int argc, char** argv) {
    int index = 1;
    const std::string word = FirstWord(argc, argv, index);
    if (word.empty()) return "";
    CLI::App* command = nullptr;
    try {
        command = app.get_subcommand(word);
    } catch (const CLI::OptionNotFound&) {
        return "unknown subcommand '" + word + "'; `kvpxi --help` lists the subcommands";
    }
    if (command->get_subcommands([](CLI::App*) { return true; }).empty()) return "";
    ++index;
    const std::string inner = FirstWord(argc, argv, index);
    try {
        if (!inner.empty()) command->get_subcommand(inner);
    } catch (const CLI::OptionNotFound&) {
        return "unknown subcommand '" + word + " " + inner + "'; `kvpxi " + word +
               " --help` lists them";
    }
    return "";
}

std::string ChosenCommand(CLI::App& app) {
    std::string name;
    for (CLI::App* command = &app; command != nullptr;) {
        const auto chosen = command->get_subcommands();
        command = chosen.empty() ? nullptr : chosen.front();
        if (command != nullptr) name += (name.empty() ? "" : " ") + command->get_name();
    }
    return name;
}

// i2cset's question before a write on a terminal; true to go on.
bool Confirmed(bool yes, const std::string& what) {
    if (yes || !InputIsTerminal()) return true;
    std::cerr << "kvpxi: " << what << ". Continue? [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return answer == "y" || answer == "Y" || answer == "yes";
}

bool WantsSimulators(bool flag) {
    const char* variable = std::getenv("KVPXI_SIMULATE");
    return flag || (variable != nullptr && std::string(variable) == "1");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kvpxi: the system modules of PXI Express chassis, through the KVPXIeSMu library"};
    app.require_subcommand(1);
    app.fallthrough();
    app.footer(std::string("Example:\n  kvpxi list\n  kvpxi --simulate diagnose\n\n") + kEnvironment);
    bool json = false, simulate = false, version = false;
    std::string libraryPath;
    app.add_flag("--json", json, "Print one JSON object for scripts instead of tables");
    app.add_option("--library", libraryPath,
                   "The library file to load (default: the one beside this program, else the installed one)");
    app.add_flag("--simulate", simulate,
                 "Load the simulated closed libraries installed with the client (as KVPXI_SIMULATE=1)");
    app.add_flag("--version", version, "Print the version and exit");

    auto* list = AddCommand(app, "list", "List the modules of every described vendor and model",
                            "kvpxi list");

    std::string module, smbus;
    auto* info = AddCommand(app, "info", "Information attributes of a module",
                            "kvpxi info \"Kalvern KVE-4410 (SMBus 0)\" \"SMBus 0\"");
    AddModuleArguments(info, module, smbus);

    auto* eeprom = AddCommand(app, "eeprom", "The chassis EEPROM as a hex dump, its fields decoded",
                              "kvpxi eeprom \"Kalvern KVE-4410 (SMBus 0)\" \"SMBus 0\"");
    AddModuleArguments(eeprom, module, smbus);

    std::string firstText, secondText;
    auto* p2p = AddCommand(app, "p2p", "Whether one PCI function reaches another peer-to-peer",
                           "kvpxi p2p \"Kalvern KVE-4410 (SMBus 0)\" \"SMBus 0\" 03:00.0 04:00.0");
    AddModuleArguments(p2p, module, smbus);
    p2p->add_option("FROM", firstText, "First function, BB:DD.F or DDDD:BB:DD.F in hexadecimal, as lspci shows it")->required();
    p2p->add_option("TO", secondText, "Second function, written the same way")->required();

    auto* matrix = AddCommand(app, "p2p-matrix", "Peer-to-peer answers between every port of a module",
                              "kvpxi p2p-matrix \"Kalvern KVE-4410 (SMBus 0)\" \"SMBus 0\"");
    AddModuleArguments(matrix, module, smbus);

    std::string vendor, model;
    auto* diagnose = AddCommand(app, "diagnose",
                                "Why each SMBus controller is or is not a module of each described model",
                                "kvpxi diagnose Kalvern KVE-4410");
    diagnose->add_option("VENDOR", vendor, "Only this vendor's model (with MODEL)");
    diagnose->add_option("MODEL", model, "The model");

    SmbusRequest request;
    std::string address, command, mode, word;
    std::vector<std::string> values;
    bool quickRead = false, yes = false, longBlocks = false;
    auto* smbusCommand = app.add_subcommand("smbus", "SMBus transactions and controllers, as i2c-tools do them");
    smbusCommand->require_subcommand(1);
    smbusCommand->footer(std::string("Addresses are 7-bit, 0x03-0x77; bytes 0-0xFF, words 0-0xFFFF.\n\nExample:\n  kvpxi smbus get \"SMBus 0\" 0x50 0x10\n\n") + kEnvironment);
    auto addOptions = [&](CLI::App* sub) {
        sub->add_option("--options", request.options, "Option value passed to the SMBus library");
    };
    auto addTarget = [&](CLI::App* sub) {
        sub->add_option("CONTROLLER", request.controller, "SMBus controller, as `kvpxi smbus list` shows it")->required();
        sub->add_option("ADDRESS", address, "7-bit device address, 0x03-0x77")->required();
    };
    auto addYes = [&](CLI::App* sub) {
        sub->add_flag("-y,--yes", yes, "Do not ask for confirmation on a terminal");
    };
    auto* smbusList = AddCommand(*smbusCommand, "list", "The SMBus controllers with their IDs and bus, as i2cdetect -l", "kvpxi smbus list");
    std::string scanned;
    auto* scan = AddCommand(*smbusCommand, "scan", "Probe addresses 0x03-0x77 with quick commands; the i2cdetect grid", "kvpxi smbus scan -y \"SMBus 0\"");
    scan->add_option("CONTROLLER", scanned, "SMBus controller")->required();
    addYes(scan);
    auto* quick = AddCommand(*smbusCommand, "quick", "Quick command", "kvpxi smbus quick -y \"SMBus 0\" 0x50");
    addYes(quick);
    addTarget(quick);
    quick->add_flag("--read", quickRead, "Set the R/W bit (a quick read)");
    auto* get = AddCommand(*smbusCommand, "get",
                           "Read, as i2cget: receive byte without COMMAND; MODE b (read byte, the default), w (word), s (block). Prints only the value.",
                           "v=$(kvpxi smbus get \"SMBus 0\" 0x50 0x20 w)");
    addTarget(get);
    get->add_option("COMMAND", command, "Command code, 0-0xFF");
    get->add_option("MODE", mode, "b, w or s");
    addOptions(get);
    auto* set = AddCommand(*smbusCommand, "set",
                           "Write, as i2cset: send byte with COMMAND alone; else MODE b (write byte, the default), w (word), s (block of VALUEs)",
                           "kvpxi smbus set -y \"SMBus 0\" 0x50 0x10 0x2C b");
    addYes(set);
    addTarget(set);
    set->add_option("COMMAND", command, "Command code, 0-0xFF (the byte sent when no VALUE follows)")->required();
    set->add_option("VALUE", values, "Value(s), then optionally MODE b, w or s");
    set->add_flag("--long-blocks", longBlocks, "Allow blocks of up to 255 bytes (SMBus allows 32)");
    addOptions(set);
    auto* call = AddCommand(*smbusCommand, "call", "Process call: writes a word, reads a word",
                            "kvpxi smbus call -y \"SMBus 0\" 0x50 0x40 0x1234");
    addYes(call);
    addTarget(call);
    call->add_option("COMMAND", command, "Command code, 0-0xFF")->required();
    call->add_option("WORD", word, "Word to write, 0-0xFFFF")->required();
    addOptions(call);

    std::vector<std::string> files;
    auto* check = AddCommand(app, "check", "Which description class accepts each file, or why neither does",
                             "kvpxi check \"examples/PXIe System Modules/KVE-4410.ini\"");
    check->add_option("FILE", files, "Description files")->required();

    auto* product = AddCommand(app, "product", "The SMBIOS system product name of this computer", "kvpxi product");
    PlainHelp(app);
    app.get_option("--library")->type_name("PATH");

    for (int i = 1; i < argc; ++i) json = json || std::string(argv[i]) == "--json";
    const std::string unknown = UnknownSubcommand(app, argc, argv);
    if (!unknown.empty()) return EmitUsage(json, "", unknown);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        const std::string name = ChosenCommand(app);
        if (version && name.empty()) {
            Outcome shown;
            shown.result = {{"version", Version()}};
            shown.text = "kvpxi " + Version() + "\n";
            return Emit(json, "version", shown);
        }
        return EmitUsage(json, name, std::string(error.what()) + "; `kvpxi " + name + " --help` shows the usage");
    }
    const std::string name = ChosenCommand(app);

    if (*check) return Emit(json, name, CheckDescriptions(files));
    if (*product) return Emit(json, name, ShowProductName());

    // Arguments are checked before anything is loaded or written.
    PciAddress first, second;
    if (*p2p && (!ParsePciAddress(firstText, first) || !ParsePciAddress(secondText, second))) {
        return EmitUsage(json, name, "a PCI function is written BB:DD.F or 0000:BB:DD.F (hexadecimal), as lspci shows it");
    }
    if (*diagnose && vendor.size() != 0 && model.empty()) {
        return EmitUsage(json, name, "VENDOR needs its MODEL: kvpxi diagnose VENDOR MODEL");
    }
    std::string invalid;
    if (*quick) invalid = BuildQuick(address, quickRead, request);
    if (*get) invalid = BuildGet(address, command, mode, request);
    if (*set) invalid = BuildSet(address, command, values, longBlocks, request);
    if (*call) invalid = BuildCall(address, command, word, request);
    if (!invalid.empty()) return EmitUsage(json, name, invalid);

    Outcome failure;
    if (WantsSimulators(simulate)) {
        const std::string error = PreloadSimulators();
        if (!error.empty()) {
            failure.Fail(KVPXI_ERROR_RESULT_ABSENT, error);
            return Emit(json, name, failure);
        }
    }
    kvloader::KvpxiLibrary library(kvloader::Binding::ByName, libraryPath);
    if (!library.Loaded()) {
        failure.Fail(KVPXI_ERROR_RESULT_ABSENT,
                     "cannot load the library: " + library.Error() +
                         "; --library PATH names the library file");
        return Emit(json, name, failure);
    }
    const SmbusControllers controllers;
    const ClientContext context{library.Api(), controllers};
    const std::string noChassis = MissingChassis(controllers.Simulated());
    if (!noChassis.empty()) {
        failure.Fail(KVSIM_ERROR_NO_CHASSIS, noChassis);
        return Emit(json, name, failure);
    }
    if (*info || *eeprom || *p2p || *matrix) {
        const std::string missing = RequireModule(context, module);
        if (!missing.empty()) {
            failure.Fail(KVPXI_ERROR_INVALID_ARGUMENT, missing);
            return Emit(json, name, failure);
        }
    }
    if (*list) return Emit(json, name, ListModules(context));
    if (*info) return Emit(json, name, ShowInformation(context, module, smbus));
    if (*eeprom) return Emit(json, name, ShowEeprom(context, module, smbus));
    if (*matrix) return Emit(json, name, ShowP2PMatrix(context, module, smbus));
    if (*p2p) return Emit(json, name, ShowP2P(context, module, smbus, first, second));
    if (*diagnose) return Emit(json, name, DiagnoseModules(context, vendor, model));
    if (*smbusList) return Emit(json, name, ListControllers(context));
    if (*scan) {
        if (!Confirmed(yes, "this probes every address of '" + scanned + "' with a quick write")) return kExitFailure;
        return Emit(json, name, ScanController(context, scanned));
    }
    const bool writes = request.operation != PXISA_SMBUS_RECEIVE_BYTE &&
                        request.operation != PXISA_SMBUS_READ_BYTE &&
                        request.operation != PXISA_SMBUS_READ_WORD &&
                        request.operation != PXISA_SMBUS_BLOCK_READ;
    if (writes && !Confirmed(yes, "this writes to address " + Hex(request.address >> 1, 2) + " of '" + request.controller + "'")) {
        return kExitFailure;
    }
    return Emit(json, name, RunSmbus(context, request));
}
