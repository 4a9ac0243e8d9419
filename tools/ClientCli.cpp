// The command line of the client: its options and subcommands, with help texts that name
// the environment, the exit statuses and an example for every subcommand.
#include "ClientCli.h"

#include "KVPXIeSMu.h"

namespace kvclient {

namespace {

// Shared by the footer of the program, of `smbus` and of every command AddCommand makes, so a
// variable or exit status changed here changes in every help text at once.
const char kEnvironment[] =
    "Global options, before or after the subcommand: --json, --simulate, --from DIR,\n"
    "--library PATH, -V/--version.\n\n"
    "Environment:\n"
    "  KVPXI_REGISTRY    Linux: the registry file naming the description folder\n"
    "                    (default /etc/kvpxi/registry.ini)\n"
    "  KVPXI_SMBIOS_DIR  Linux: the folder of the SMBIOS tables (default "
    "/sys/firmware/dmi/tables)\n"
    "  KVPXI_SIMULATE    1: load the simulated closed libraries, as --simulate does\n"
    "  KVSIM_CHASSIS     with the simulators: the chassis file (JSON) they simulate\n"
    "  KVSIM_TRACE       with the simulators: a file every closed-library call is logged to\n"
    "Exit status: 0 success, 1 a failure was reported (on standard error), 2 usage error.\n";

// A subcommand with its example and the common footer.
CLI::App* AddCommand(CLI::App& parent, const std::string& name, const std::string& description,
                     const std::string& example) {
    // The parent app owns the new command. The returned pointer only refers to it and stays good
    // as long as the parent lives.
    CLI::App* command = parent.add_subcommand(name, description);
    command->footer("Example:\n  " + example + "\n\n" + kEnvironment);
    return command;
}

void AddModuleArguments(CLI::App* command, std::string& module, std::string& smbus) {
    // Positional words are filled in the order they are registered, so a caller adds its own
    // positionals after this call, as p2p does with FROM and TO. SMBUS is not required, so its
    // string stays empty when the word is left out.
    command->add_option("MODULE", module, "Module name, as `kvpxi list` shows it")->required();
    command->add_option("SMBUS", smbus,
                        "Its SMBus controller, as `kvpxi list` shows it (optional: the module's "
                        "own; a different one is refused)");
}

// Option types and defaults are parser detail: the help shows names and sentences only.
void PlainHelp(CLI::App& app) {
    // This reaches the options that exist at the time of the call, so it has to run after the last
    // add_option. It also wipes type names set on purpose, which is why the constructor puts PATH
    // and DIR back afterwards.
    for (CLI::Option* option : app.get_options()) option->type_name("");
    // Without a filter get_subcommands returns the commands a parse has chosen, which is none at
    // this point. The filter that accepts all of them yields the registered ones, and the
    // recursion reaches those nested under `smbus`.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) PlainHelp(*sub);
}

// The first word that is no option of the global ones, or "".
std::string FirstWord(int argc, char** argv, int& index) {
    // The index belongs to the caller and is left on the word found, so a second search can go on
    // from there. For `--library x.so smbus get` the first search skips two words and stops on
    // `smbus`.
    for (; index < argc; ++index) {
        const std::string word = argv[index];
        // These two take their value as the next word, which would otherwise pass for a
        // subcommand. A new global option that takes a value must be added here too. The form
        // `--library=PATH` is one word and is skipped below like a flag.
        if (word == "--library" || word == "--from") {
            ++index;
            continue;
        }
        // An empty word is not skipped but returned, and the caller then treats it as if no word
        // had been found.
        if (!word.empty() && word[0] == '-') continue;
        return word;
    }
    return "";
}

}  // namespace

// Registers the whole command line and binds each option to a member by reference. The parse then
// writes straight into this object, which must therefore stay at its address. Members such as
// `module`, `command` and `yes` serve several subcommands, which works because one parse chooses
// one subcommand.
CommandLine::CommandLine()
    : app("kvpxi: the system modules of PXI Express chassis, through the KVPXIeSMu library") {
    // Exactly one subcommand is required; none or two is a parse error.
    app.require_subcommand(1);
    // Lets a subcommand hand options it does not know to its parent, so `kvpxi list --json` works
    // like `kvpxi --json list`. A subcommand inherits this setting when it is created, so the call
    // has to stay before the first AddCommand.
    app.fallthrough();
    app.footer(std::string("Example:\n  kvpxi list\n  kvpxi --simulate diagnose\n\n") +
               kEnvironment);
    app.add_flag("--json", json, "Print one JSON object for scripts instead of tables");
    app.add_option(
        "--library", libraryPath,
        "The library file to load (default: the one beside this program, else the installed one)");
    app.add_flag(
        "--simulate", simulate,
        "Load the simulated closed libraries installed with the client (as KVPXI_SIMULATE=1)");
    app.add_option("--from", fromFolder,
                   "Replay the set-up `kvpxi capture DIR` wrote (loads the simulators, as "
                   "--simulate)")
        ->type_name("DIR");
    app.add_flag("-V,--version", version,
                 "Print the version, and the library and closed libraries loaded, and exit");

    list = AddCommand(app, "list", "List the modules of every described vendor and model",
                      "kvpxi list");

    info = AddCommand(app, "info", "Information attributes of a module",
                      "kvpxi info \"Kalvern KVE-4410 (SMBus 0)\" \"SMBus 0\"");
    AddModuleArguments(info, module, smbus);

    eeprom = AddCommand(app, "eeprom", "The chassis EEPROM as a hex dump, its fields decoded",
                        "kvpxi eeprom \"Kalvern KVE-4410 (SMBus 0)\" \"SMBus 0\"");
    AddModuleArguments(eeprom, module, smbus);

    p2p = AddCommand(app, "p2p", "Whether one PCI function reaches another peer-to-peer",
                     "kvpxi p2p \"Kalvern KVE-4410 (SMBus 0)\" \"SMBus 0\" 03:00.0 04:00.0");
    AddModuleArguments(p2p, module, smbus);
    // FROM and TO are not marked required, or the parser would refuse the short form before it
    // could be sorted out. With `p2p M 03:00.0 04:00.0` it puts 03:00.0 into SMBUS and 04:00.0
    // into FROM, and leaves TO empty.
    p2p->add_option("FROM", firstText,
                    "First function, BB:DD.F or DDDD:BB:DD.F in hexadecimal, as lspci shows it");
    // Without SMBUS the parser fills SMBUS and FROM: ArgumentProblem moves them on and
    // asks for what is missing.
    p2p->add_option("TO", secondText, "Second function, written the same way");

    matrix = AddCommand(app, "p2p-matrix", "Peer-to-peer answers between every port of a module",
                        "kvpxi p2p-matrix \"Kalvern KVE-4410 (SMBus 0)\" \"SMBus 0\"");
    AddModuleArguments(matrix, module, smbus);

    diagnose = AddCommand(app, "diagnose",
                          "Why each SMBus controller is or is not a module of each described model",
                          "kvpxi diagnose Kalvern KVE-4410");
    // Both words are optional to the parser, which also accepts VENDOR alone; that the two belong
    // together is only said in the help text.
    diagnose->add_option("VENDOR", vendor, "Only this vendor's model (with MODEL)");
    diagnose->add_option("MODEL", model, "The model");

    // Made without AddCommand because its footer explains controllers, addresses and modes before
    // the example. The shared environment text is appended by hand.
    smbusCommand =
        app.add_subcommand("smbus", "SMBus transactions and controllers, as i2c-tools do them");
    // `smbus` does nothing by itself, so it needs exactly one command of its own, as the program
    // does.
    smbusCommand->require_subcommand(1);
    smbusCommand->footer(
        std::string("CONTROLLER is a controller's name, its index in `kvpxi smbus list` (0 first) "
                    "or, on hardware, its adapter i2c-N. Addresses are 7-bit, 0x03-0x77; bytes "
                    "0-0xFF, words 0-0xFFFF. A MODE with the suffix p (bp, wp, sp) asks for "
                    "packet error checking. Every subcommand takes -y.\n\nExample:\n  "
                    "kvpxi smbus get \"SMBus 0\" 0x50 0x10\n\n") +
        kEnvironment);
    // The three helpers keep the wording and the bound members the same in every transaction. The
    // positionals of addTarget take their place in the word order where it is called, so it comes
    // before COMMAND, while the options of the other two may be added at any point.
    auto addOptions = [this](CLI::App* sub) {
        sub->add_option("--options", request.options, "Option value passed to the SMBus library (bit 0: packet error checking)");
    };
    auto addTarget = [this](CLI::App* sub) {
        sub->add_option("CONTROLLER", request.controller,
                        "SMBus controller: its name, its index in `kvpxi smbus list` or i2c-N")
            ->required();
        sub->add_option("ADDRESS", address, "7-bit device address, 0x03-0x77")->required();
    };
    auto addYes = [this](CLI::App* sub) {
        sub->add_flag("-y,--yes", yes, "Do not ask for confirmation on a terminal");
    };
    smbusList = AddCommand(*smbusCommand, "list",
                           "The SMBus controllers with their IDs and bus, as i2cdetect -l",
                           "kvpxi smbus list");
    addYes(smbusList);
    funcs = AddCommand(*smbusCommand, "funcs",
                       "What the controller's adapter can do, as i2cdetect -F shows it",
                       "kvpxi smbus funcs \"0000:00:1f.4 SMBus I801 adapter at efa0\"");
    // Bound to `scanned` rather than through addTarget, which would demand an ADDRESS as well.
    // `scan` does the same.
    funcs->add_option("CONTROLLER", scanned,
                      "SMBus controller: its name, its index in `kvpxi smbus list` or i2c-N")
        ->required();
    scan = AddCommand(*smbusCommand, "scan",
                      "Probe addresses 0x08-0x77 as i2cdetect does: a receive byte at 0x30-0x37 "
                      "and 0x50-0x5F, a quick write elsewhere; the i2cdetect grid",
                      "kvpxi smbus scan -y \"SMBus 0\" 0x50 0x57");
    scan->add_option("CONTROLLER", scanned,
                     "SMBus controller: its name, its index in `kvpxi smbus list` or i2c-N")
        ->required();
    // Takes no word, one or two, so the vector may hold fewer than two entries after the parse.
    // `0x50 0x57` gives two strings, still unconverted.
    scan->add_option("FIRST LAST", scanRange, "Only the addresses FIRST to LAST")->expected(0, 2);
    addYes(scan);
    // The three flags are independent for the parser: giving -q and -r together is no parse error
    // here.
    scan->add_flag("-q", scanQuick, "Probe every address with a quick write");
    scan->add_flag("-r", scanReceive, "Probe every address with a receive byte");
    scan->add_flag("-a", scanAll, "Scan 0x00-0x7F, reserved addresses included");
    quick = AddCommand(*smbusCommand, "quick", "Quick command",
                       "kvpxi smbus quick -y \"SMBus 0\" 0x50");
    addYes(quick);
    addTarget(quick);
    quick->add_flag("--read", quickRead, "Set the R/W bit (a quick read)");
    get = AddCommand(*smbusCommand, "get",
                     "Read, as i2cget: receive byte without COMMAND; MODE b (read byte, the "
                     "default), w (word), s (block). Prints only the value.",
                     "v=$(kvpxi smbus get \"SMBus 0\" 0x50 0x20 w)");
    addTarget(get);
    // An empty `command` after the parse means that no COMMAND was given, the receive byte of the
    // help text. MODE comes after it in word order, so a mode can only be given together with a
    // command: `0x50 0x20 w` fills address, command and mode in turn.
    get->add_option("COMMAND", command, "Command code, 0-0xFF");
    get->add_option("MODE", mode, "b, w or s; with p (bp, wp, sp) for PEC");
    addYes(get);
    addOptions(get);
    set = AddCommand(*smbusCommand, "set",
                     "Write, as i2cset: send byte with COMMAND alone; else MODE b (write byte, the "
                     "default), w (word), s (block of VALUEs)",
                     "kvpxi smbus set -y \"SMBus 0\" 0x50 0x10 0x2C b");
    addYes(set);
    addTarget(set);
    // Required here, unlike in `get`, because even the shortest write needs the byte to send.
    set->add_option("COMMAND", command,
                    "Command code, 0-0xFF (the byte sent when no VALUE follows)")
        ->required();
    // The number of values is open, so the parser cannot tell where they end and a trailing mode
    // lands in the same vector. `0x10 0x2C b` gives command 0x10 and the values `0x2C` and `b`,
    // while `mode` stays empty for this subcommand.
    set->add_option("VALUE", values, "Value(s), then optionally MODE b, w or s (bp, wp, sp: PEC)");
    set->add_flag("-r", readBack, "Read the value back after writing it; exit 1 if it differs");
    set->add_flag("--long-blocks", longBlocks, "Allow blocks of up to 255 bytes (SMBus allows 32)");
    addOptions(set);
    call = AddCommand(*smbusCommand, "call", "Process call: writes a word, reads a word",
                      "kvpxi smbus call -y \"SMBus 0\" 0x50 0x40 0x1234");
    addYes(call);
    addTarget(call);
    call->add_option("COMMAND", command, "Command code, 0-0xFF")->required();
    call->add_option("WORD", word, "Word to write, 0-0xFFFF")->required();
    addOptions(call);
    dump = AddCommand(*smbusCommand, "dump",
                      "Read every register as i2cdump does: MODE b (read byte, the default) or w "
                      "(read word), the grid of i2cdump",
                      "kvpxi smbus dump -y \"SMBus 0\" 0x50 b");
    addYes(dump);
    addTarget(dump);
    dump->add_option("MODE", mode, "b or w; with p (bp, wp) for PEC");
    // Here -r takes a value, whereas in `scan` and `set` it is a flag. Each subcommand has its own
    // options, so the three do not clash.
    dump->add_option("-r", dumpRange, "Only the registers FIRST-LAST, for example 0x10-0x1f");

    check =
        AddCommand(app, "check", "Which description class accepts each file, or why neither does",
                   "kvpxi check \"examples/PXIe System Modules/KVE-4410.ini\"");
    check->add_option("FILE", files, "Description files")->required();

    product = AddCommand(app, "product", "The SMBIOS system product name of this computer",
                         "kvpxi product");

    capture = AddCommand(app, "capture",
                         "Write what the library sees here (SMBus controllers, chassis EEPROMs, "
                         "link paths, descriptions, registry, SMBIOS) into a new folder, with "
                         "reads only, for `kvpxi --simulate --from DIR` anywhere",
                         "kvpxi capture rack-7 && kvpxi --simulate --from rack-7 list");
    capture->add_option("DIR", captureFolder, "A new or empty folder")->required();

    topology = AddCommand(app, "topology",
                          "A module's controller, links, bridges walked and peer-to-peer "
                          "ports, as a tree, a Graphviz graph or JSON",
                          "kvpxi topology --format dot | dot -Tsvg > topology.svg");
    // Registered by hand because AddModuleArguments would make MODULE required, and here an empty
    // name stands for no restriction to one module.
    topology->add_option("MODULE", module, "Only this module, as `kvpxi list` shows it");
    // Any other word is refused during the parse, so `topologyFormat` holds one of these two, with
    // `tree` coming from the member's initial value.
    topology->add_option("--format", topologyFormat, "tree (the default) or dot (Graphviz)")
        ->check(CLI::IsMember({"tree", "dot"}));
    PlainHelp(app);
    // Must follow PlainHelp, which has just cleared every type name, including the DIR given where
    // --from was added.
    app.get_option("--library")->type_name("PATH");
    app.get_option("--from")->type_name("DIR");
}

// An unknown subcommand named as such, before the parser's own words for it.
std::string UnknownSubcommand(CLI::App& app, int argc, char** argv) {
    // Starts at 1 to pass over the program's own name. The words are read straight from argv, so
    // this does not depend on a parse having succeeded.
    int index = 1;
    const std::string word = FirstWord(argc, argv, index);
    if (word.empty()) return "";
    CLI::App* command = nullptr;
    try {
        // get_subcommand throws for a name that is not registered, so the exception is the answer
        // looked for and not an error to pass on.
        command = app.get_subcommand(word);
    } catch (const CLI::OptionNotFound&) {
        return "unknown subcommand '" + word + "'; `kvpxi --help` lists the subcommands";
    }
    // For a command without nested ones the next word is an argument, such as a module name, and
    // must not be checked as a subcommand.
    if (command->get_subcommands([](CLI::App*) { return true; }).empty()) return "";
    // FirstWord left the index on the outer word; without this step it would find the same word
    // again.
    ++index;
    const std::string inner = FirstWord(argc, argv, index);
    try {
        // A missing inner word is left to the parser, whose rule of exactly one nested command
        // reports it. A wrong one, as in `smbus gte`, is named together with its outer command.
        if (!inner.empty()) command->get_subcommand(inner);
    } catch (const CLI::OptionNotFound&) {
        return "unknown subcommand '" + word + " " + inner + "'; `kvpxi " + word +
               " --help` lists them";
    }
    return "";
}

// Walks down from the program one level at a time and joins the names with blanks. Without a
// filter get_subcommands gives only what the parse chose, so before a parse the result is empty.
std::string ChosenCommand(CLI::App& app) {
    std::string name;
    for (CLI::App* command = &app; command != nullptr;) {
        const auto chosen = command->get_subcommands();
        // Taking the first is enough, since one command at most is chosen on a level. The null
        // pointer ends the loop below the innermost one.
        command = chosen.empty() ? nullptr : chosen.front();
        if (command != nullptr) name += (name.empty() ? "" : " ") + command->get_name();
    }
    return name;
}

}  // namespace kvclient
