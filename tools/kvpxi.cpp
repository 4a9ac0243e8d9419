// kvpxi: the command-line client of the library. It loads the library at run time by
// name, like any client, and offers each of its questions as a subcommand.
#include "ClientMain.h"

#include <iostream>
#include <string>

#include "CaptureCommand.h"
#include "CaptureFiles.h"
#include "ClientCli.h"
#include "ClientCommands.h"
#include "check/CheckCommand.h"
#include "ClientPlatform.h"
#include "ClientSetup.h"
#include "KVPXIeSMu.h"
#include "TopologyCommand.h"
#include "simulators/kvsim_control.h"

namespace {

using namespace kvclient;

std::string Version() {
    return std::to_string(KVPXI_VERSION_MAJOR) + "." + std::to_string(KVPXI_VERSION_MINOR) + "." +
           std::to_string(KVPXI_VERSION_PATCH);
}

// i2cset's question before a write on a terminal; true to go on.
bool Confirmed(bool yes, const std::string& what) {
    if (yes || !InputIsTerminal()) return true;
    std::cerr << "kvpxi: " << ShownText(what) << ". Continue? [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return answer == "y" || answer == "Y" || answer == "yes";
}

// What to do when the library does not load: most often a closed library it needs is
// missing, which the simulators or the hardware libraries provide.
std::string LoadFailureAdvice(const std::string& error) {
    if (error.find("kvsmbus") != std::string::npos || error.find("kvpxibaf") != std::string::npos) {
        return "the closed libraries kvsmbus and kvpxibaf are not installed beside the library: "
               "--simulate (or KVPXI_SIMULATE=1) loads the simulators; on Linux the component "
               "'hardware' installs the hardware libraries, on Windows the real ones belong "
               "beside KVPXIeSMu.dll";
    }
    return "--library PATH names the library file";
}

bool WantsSimulators(const CommandLine& line) {
    return line.simulate || !line.fromFolder.empty() ||
           EnvironmentValue("KVPXI_SIMULATE") == "1";
}

// Usage errors the parser does not see: PCI functions, the diagnose pair, the SMBus ranges.
// Fills the parsed PCI functions and the SMBus request; "" when all is well.
std::string ArgumentProblem(CommandLine& line, PciAddress& first, PciAddress& second) {
    if (*line.p2p && line.secondText.empty()) {
        // SMBUS left out: the parser took FROM for SMBUS and TO for FROM.
        if (line.firstText.empty()) {
            return "p2p needs FROM and TO; `kvpxi p2p --help` shows the usage";
        }
        line.secondText = line.firstText;
        line.firstText = line.smbus;
        line.smbus.clear();
    }
    if (*line.p2p &&
        (!ParsePciAddress(line.firstText, first) || !ParsePciAddress(line.secondText, second))) {
        return "a PCI function is written BB:DD.F or 0000:BB:DD.F (hexadecimal), as lspci shows it";
    }
    if (*line.diagnose && !line.vendor.empty() && line.model.empty()) {
        return "VENDOR needs its MODEL: kvpxi diagnose VENDOR MODEL";
    }
    if (*line.quick) return BuildQuick(line.address, line.quickRead, line.request);
    if (*line.get) return BuildGet(line.address, line.command, line.mode, line.request);
    if (*line.set) {
        const std::string problem =
            BuildSet(line.address, line.command, line.values, line.longBlocks, line.request);
        if (!problem.empty() || !line.readBack) return problem;
        return BuildReadBack(line.request, line.readBackRequest);
    }
    if (*line.call) return BuildCall(line.address, line.command, line.word, line.request);
    if (*line.scan) {
        return BuildScan(line.scanQuick, line.scanReceive, line.scanAll, line.scanRange,
                         line.scanPlan);
    }
    if (*line.dump)
        return BuildDump(line.address, line.mode, line.dumpRange, line.request, line.dumpPlan);
    return "";
}

// Why the library's subcommands cannot run in this set-up, with its code; "" if they can.
// The module subcommands find their module here; `usage` says the arguments are wrong.
std::string SetupProblem(const ClientContext& context, const CommandLine& line,
                         ModuleTarget& target, int32_t& code, bool& usage) {
    usage = false;
    code = KVSIM_ERROR_NO_CHASSIS;
    const std::string noChassis = MissingChassis(context.smbus.Simulated());
    if (!noChassis.empty()) return noChassis;
    code = KVPXI_ERROR_INVALID_ARGUMENT;
    if (*line.info || *line.eeprom || *line.p2p || *line.matrix ||
        (*line.topology && !line.module.empty()))
        return RequireModule(context, line.module, line.smbus, target, usage);
    return "";
}

bool Writes(int32_t operation) {
    return operation != PXISA_SMBUS_RECEIVE_BYTE && operation != PXISA_SMBUS_READ_BYTE &&
           operation != PXISA_SMBUS_READ_WORD && operation != PXISA_SMBUS_BLOCK_READ;
}

// The subcommands that ask the library.
int RunWithLibrary(const CommandLine& line, const std::string& name, const ClientContext& context,
                   const ModuleTarget& target, const PciAddress& first, const PciAddress& second) {
    const bool json = line.json;
    if (*line.list) return Emit(json, name, ListModules(context));
    if (*line.info) return Emit(json, name, ShowInformation(context, target));
    if (*line.eeprom) return Emit(json, name, ShowEeprom(context, target));
    if (*line.matrix) return Emit(json, name, ShowP2PMatrix(context, target));
    if (*line.p2p) return Emit(json, name, ShowP2P(context, target, first, second));
    if (*line.diagnose) return Emit(json, name, DiagnoseModules(context, line.vendor, line.model));
    if (*line.capture) return Emit(json, name, CaptureSetUp(context, line.captureFolder));
    if (*line.topology) {
        const TopologyFormat format =
            line.topologyFormat == "dot" ? TopologyFormat::kDot : TopologyFormat::kTree;
        return Emit(json, name, ShowTopology(context, target, format));
    }
    if (*line.smbusList) return Emit(json, name, ListControllers(context));
    if (*line.funcs) return Emit(json, name, ShowFunctionality(context, ResolveController(context, line.scanned)));
    if (*line.scan) {
        const std::string controller = ResolveController(context, line.scanned);
        if (!Confirmed(line.yes, "this probes the addresses of '" + controller +
                                     "' with quick writes and receive bytes")) {
            return kExitFailure;
        }
        return Emit(json, name, ScanController(context, controller, line.scanPlan));
    }
    SmbusRequest request = line.request;
    request.controller = ResolveController(context, request.controller);
    if (*line.dump) return Emit(json, name, DumpRegisters(context, request, line.dumpPlan));
    if (Writes(request.operation) &&
        !Confirmed(line.yes, "this writes to address " + Hex(request.address >> 1, 2) + " of '" +
                                 request.controller + "'")) {
        return kExitFailure;
    }
    if (line.readBack) {
        SmbusRequest read = line.readBackRequest;
        read.controller = request.controller;
        return Emit(json, name, WriteAndReadBack(context, request, read));
    }
    return Emit(json, name, RunSmbus(context, request));
}

int Fail(bool json, const std::string& name, int32_t code, const std::string& message) {
    Outcome failure;
    failure.Fail(code, message);
    return Emit(json, name, failure);
}

// A replay takes its whole set-up from the captured folder; otherwise, simulated,
// whatever the user leaves unset comes from the installed examples.
void UseExamplesWhenSimulated(const CommandLine& line) {
    if (!line.fromFolder.empty()) {
        const char last = line.fromFolder.back();
        UseSetUp(last == '/' || last == '\\' ? line.fromFolder : line.fromFolder + "/", true);
        return;
    }
    if (!WantsSimulators(line)) return;
    const std::string examples = InstalledExamples();
    if (!examples.empty()) UseSetUp(examples, false);
}

// The client's version and the libraries it loads with these options: the library's
// own failure to load is shown, not fatal.
int ShowVersion(const CommandLine& line) {
    Outcome shown;
    shown.text = "kvpxi " + Version() + "\n";
    UseExamplesWhenSimulated(line);
    const std::string preload = WantsSimulators(line) ? PreloadSimulators() : "";
    if (!preload.empty()) shown.messages.push_back(preload);
    const kvloader::KvpxiLibrary library(kvloader::Binding::ByName, line.libraryPath);
    if (!library.Loaded()) {
        shown.messages.push_back("cannot load the library: " + library.Error() + "; " +
                                 LoadFailureAdvice(library.Error()));
    }
    const std::vector<LoadedLibrary> loaded = LoadedLibraries(library);
    shown.text += LoadedLibrariesText(loaded);
    shown.result = {{"version", Version()}, {"libraries", LoadedLibrariesJson(loaded)}};
    return Emit(line.json, "version", shown);
}

// The help of the chosen subcommand; one JSON object under --json, like every answer.
int ShowHelp(CommandLine& line, const CLI::CallForHelp& help) {
    if (!line.json) return line.app.exit(help);
    Outcome shown;
    shown.result = {{"help", line.app.help()}};
    return Emit(true, ChosenCommand(line.app), shown);
}

}  // namespace

namespace kvclient {

int RunClient(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) line.json = line.json || std::string(argv[i]) == "--json";
    const bool json = line.json;
    const std::string unknown = UnknownSubcommand(line.app, argc, argv);
    if (!unknown.empty()) return EmitUsage(json, "", unknown);
    try {
        line.app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return ShowHelp(line, help);
    } catch (const CLI::ParseError& error) {
        const std::string name = ChosenCommand(line.app);
        if (line.version && name.empty()) return ShowVersion(line);
        return EmitUsage(
            json, name,
            std::string(error.what()) + "; `kvpxi " + name + " --help` shows the usage");
    }
    const std::string name = ChosenCommand(line.app);
    // A folder that holds no capture changes nothing of the environment.
    if (!line.fromFolder.empty()) {
        const std::string problem = CapturedSetUpProblem(line.fromFolder);
        if (!problem.empty()) return EmitUsage(json, name, "--from: " + problem);
    }
    UseExamplesWhenSimulated(line);

    // Neither needs the library.
    if (*line.check) return Emit(json, name, CheckDescriptions(ExpandedFileArguments(line.files)));
    if (*line.product) return Emit(json, name, ShowProductName());

    // Arguments are checked before anything is loaded or written.
    PciAddress first, second;
    const std::string invalid = ArgumentProblem(line, first, second);
    if (!invalid.empty()) return EmitUsage(json, name, invalid);

    if (WantsSimulators(line)) {
        const std::string error = PreloadSimulators();
        if (!error.empty()) return Fail(json, name, KVPXI_ERROR_RESULT_ABSENT, error);
    }
    kvloader::KvpxiLibrary library(kvloader::Binding::ByName, line.libraryPath);
    if (!library.Loaded()) {
        return Fail(json, name, KVPXI_ERROR_RESULT_ABSENT,
                    "cannot load the library: " + library.Error() + "; " +
                        LoadFailureAdvice(library.Error()));
    }
    SmbusControllers controllers;
    if (!line.fromFolder.empty()) {
        controllers.ReplayAbsenceReasons(CapturedAbsenceReasons(line.fromFolder));
    }
    const ClientContext context{library.Api(), controllers, library};
    int32_t code = 0;
    bool usage = false;
    ModuleTarget target;
    const std::string problem = SetupProblem(context, line, target, code, usage);
    if (usage) return EmitUsage(json, name, problem);
    if (!problem.empty()) return Fail(json, name, code, problem);
    return RunWithLibrary(line, name, context, target, first, second);
}

}  // namespace kvclient
