// The subcommands of the command-line client.
#include "ClientCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ClientPlatform.h"
#include "ClientSetup.h"
#include "CommandSupport.h"
#include "DiscoveryVerdicts.h"
#include "HardwareNotes.h"
#include "LinkWalk.h"
#include "check/IniLineLocator.h"
#include "KVPXIeSMu.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"

namespace kvclient {

using nlohmann::json;
namespace core = nKvPxieSM_4_0_1;

namespace {

// How an attribute's value reads best: bus numbers in hexadecimal, as lspci shows them.
enum class Shown { Decimal, Bus };

// One row of the information table: `id` goes to GetInformation unchanged, `name` appears in the
// table, the JSON and the failure messages, and `shown` picks the text form of the value.
struct Attribute {
    uint32_t id;
    const char* name;
    Shown shown;
};

// ShowInformation queries and prints these in the order given here. The names are also quoted
// alone in failure messages, so each has to make sense without its row.
const Attribute kStandardAttributes[] = {
    {0, "maximum link width 1 (lanes)", Shown::Decimal},
    {1, "maximum link width 2 (lanes)", Shown::Decimal},
    {2, "maximum link width 3 (lanes)", Shown::Decimal},
    {3, "maximum link width 4 (lanes)", Shown::Decimal},
    {4, "maximum link width 5 (lanes)", Shown::Decimal},
    {5, "maximum link width 6 (lanes)", Shown::Decimal},
    {100, "link count", Shown::Decimal},
    {101, "link 1 bus behind its bridge (hex)", Shown::Bus},
    {102, "link 2 bus behind its bridge (hex)", Shown::Bus},
    {103, "link 3 bus behind its bridge (hex)", Shown::Bus},
    {104, "link 4 bus behind its bridge (hex)", Shown::Bus},
    {105, "link 1 bridge value (attribute 8)", Shown::Decimal},
    {106, "link 2 bridge value (attribute 8)", Shown::Decimal},
    {107, "link 3 bridge value (attribute 8)", Shown::Decimal},
    {108, "link 4 bridge value (attribute 8)", Shown::Decimal},
};

std::string ValueText(uint32_t value, Shown shown) {
    // The value arrives unsigned but is read as signed, so 0xFFFFFFFF is shown as -1. A negative
    // number stays decimal even for a bus, as it can be no bus number.
    const int32_t number = static_cast<int32_t>(value);
    return shown == Shown::Decimal || number < 0 ? std::to_string(number) : BusText(value);
}

// When the client's own discovery takes the module `module` that the library loaded does
// not hold, that the two disagree; else "".
std::string NotHeldAgainstVerdicts(const ClientContext& context, const std::string& module) {
    // Repeats the discovery from the descriptions and controllers without asking the library.
    // RequireModule only comes here after its own search has failed, so a module that is found
    // does not pay for it.
    const SetupVerdicts verdicts(context.smbus, false);
    for (const PairVerdict& pair : verdicts.pairs) {
        for (const ModuleName& predicted : pair.Predicted(verdicts)) {
            if (predicted.module != module) continue;
            return "no module '" + module + "' in the library " +
                   ShownPath(context.library.Library().FilePath()) +
                   ", though its description and the SMBus controller '" + predicted.smbus +
                   "' give it: the library is another build than this client's, or it "
                   "fails; `kvpxi list` shows both";
        }
    }
    return "";
}

}  // namespace

// Reads `03:1f.2` as bus 3, device 31, function 2, and `0000:03:1f.2` the same way. The address is
// written only on success; on false the caller's value is unchanged.
bool ParsePciAddress(const std::string& text, PciAddress& address) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    char tail = 0;
    // The domain is optional, as lspci -D adds it; only domain 0 exists here.
    const bool withDomain = std::count(text.begin(), text.end(), ':') == 2;
    // The final %c catches anything after the function number. For `03:00.0x` it makes one
    // conversion more than expected, so the count test below refuses the text instead of ignoring
    // its tail.
    const int read =
        withDomain
            ? std::sscanf(text.c_str(), "%x:%x:%x.%u%c", &domain, &bus, &device, &function, &tail)
            : std::sscanf(text.c_str(), "%x:%x.%u%c", &bus, &device, &function, &tail);
    if (read != (withDomain ? 4 : 3)) return false;
    // The limits are the widths of the PCI fields: 8 bits of bus, 5 of device and 3 of function.
    if (domain != 0 || bus > 255 || device > 31 || function > 7) return false;
    address = {bus, device, function};
    return true;
}

// Looks for the module in what the library discovers for each described pair, and returns an empty
// string once `target` is filled. Otherwise the text says why not and `target` is left alone.
// `usage` is true only for a wrong SMBUS word, so the caller can tell a bad argument from a
// missing module.
std::string RequireModule(const ClientContext& context, const std::string& module,
                          const std::string& smbus, ModuleTarget& target, bool& usage) {
    usage = false;
    core::cPxiVoDeviceDbManager database;
    core::tVector<core::tDescriptionKeyRef> pairs;
    core::tStatus listed;
    database.ListDescriptionKeys(core::kSystemModuleKinds, pairs, listed);
    std::vector<std::string> held;
    for (const auto& pair : pairs) {
        std::vector<ModuleName> modules;
        DiscoverPair(context, pair.vendor, pair.model, modules);
        for (const ModuleName& name : modules) {
            // Collected before the comparison, so that a failed search has every discovered name
            // at hand for a suggestion.
            held.push_back(name.module);
            if (name.module != module) continue;
            // An empty SMBUS accepts whatever controller the module has. A different one ends the
            // search at once, with the right name in the message.
            if (!smbus.empty() && smbus != name.smbus) {
                usage = true;
                return "SMBUS '" + smbus + "' is not the controller of '" + module +
                       "'; its controller is '" + name.smbus + "' (or leave SMBUS out)";
            }
            // Takes the controller as discovered, not as typed, so it is filled even when SMBUS
            // was left out. The vendor and model travel along because later messages and the port
            // list look up the description by them.
            target = {name.module, name.smbus, pair.vendor, pair.model};
            return "";
        }
    }
    // Comes before the suggestion of a similar name: a name that the descriptions do give is not
    // misspelt, and offering another would mislead.
    const std::string disagreement = NotHeldAgainstVerdicts(context, module);
    if (!disagreement.empty()) return disagreement;
    const std::string meant = ClosestName(module, held);
    return "no module '" + module + "'" +
           (meant.empty() ? "" : "; did you mean '" + meant + "'? Names are compared exactly") +
           "; `kvpxi list` shows the modules";
}

namespace {

// The message of a failed query; a description's fault names its file and key.
std::string QueryFailure(const ModuleTarget& target, const std::string& what, int32_t code) {
    // The plain message is always built. The search for the faulty file and key follows only for
    // codes that blame the description, and adds nothing if it finds nothing.
    std::string message = FailureMessage(what, code);
    if (IsDescriptionFault(code)) {
        const std::string fault = DescriptionFault(target.vendor, target.model);
        if (!fault.empty()) message += "; " + fault;
    }
    return message;
}

const char* ShownStyle(const core::tString& style) {
    // Any style other than these two, an empty one included, is shown as `none`.
    return style.Equals("Embedded") || style.Equals("Remote") ? style.CStr() : "none";
}

}  // namespace

// Sets two views side by side: what the library reports for each pair and what the client's own
// verdicts predict. The file problems are reported first, then one or more rows per pair, then the
// refused files. Failures are gathered on the way without stopping, and the table is printed even
// when some were found.
Outcome ListModules(const ClientContext& context) {
    Outcome outcome;
    SetupVerdicts verdicts(context.smbus, false);
    if (verdicts.pairsStatus < 0) {
        // Without the descriptions there is no table to show.
        outcome.Fail(verdicts.pairsStatus,
                     FailureMessage("reading the descriptions", verdicts.pairsStatus));
        return outcome;
    }
    // Has to come before the rows, which are built from the library's status and modules and from
    // any disagreement between them and the verdicts.
    verdicts.AskLibrary(context);
    for (const FileVerdict& file : verdicts.files) {
        for (const std::string& line : file.problems) {
            outcome.Fail(KVPXI_ERROR_DESCRIPTION_VALUE, line);
        }
        // The file is valid by itself, but another one serves its vendor and model. It is reported
        // as a failure because edits to it would have no effect.
        if (file.database.outcome == core::tDescriptionFileVerdict::tOutcome::kAccepted &&
            !file.database.usedForPair) {
            outcome.Fail(KVPXI_ERROR_DESCRIPTION_VALUE,
                         file.path + ": not used: " + ShadowingFile(verdicts, file) +
                             "; remove or rename one of them");
        }
    }
    outcome.result = {{"pairs", json::array()}};
    Table table({"VENDOR", "MODEL", "MODULE", "SMBUS CONTROLLER", "STYLE", "STATUS"});
    for (const PairVerdict& pair : verdicts.pairs) {
        // The rows are the library's answer; the verdicts only say why.
        const int32_t code = pair.exportedStatus;
        const std::string label = PairLabel(pair);
        const std::string file = pair.file != nullptr ? pair.file->path : "";
        const bool malformed = pair.file != nullptr && !pair.file->check.problems.empty();
        // A disagreement takes the place of the ordinary reason, since that reason explains the
        // client's own finding, which the library has just contradicted.
        std::string why = pair.disagreement.empty() ? pair.reason : pair.disagreement;
        if (!why.empty() && !file.empty()) why += " (description file '" + file + "')";
        // Absent texts become null in the JSON, not empty strings. `modules` is filled from the
        // library and `predicted` from the verdicts, so a script can compare the two itself.
        json entry = {{"vendor", pair.vendor},
                      {"model", pair.model},
                      {"status", StatusJson(code)},
                      {"file", file.empty() ? json() : json(file)},
                      {"malformed", malformed},
                      {"agrees", pair.disagreement.empty()},
                      {"modules", json::array()},
                      {"predicted", json::array()},
                      {"why", why.empty() ? json() : json(why)}};
        for (const ModuleName& predicted : pair.Predicted(verdicts)) {
            entry["predicted"].push_back({{"name", predicted.module}, {"smbus", predicted.smbus}});
        }
        // A disagreement comes first and counts as a failure even if the library's own code is a
        // success. A negative code is a failure as well. A reason without either only explains an
        // absent module, so it becomes a message and leaves the outcome as it was.
        if (!pair.disagreement.empty()) {
            outcome.Fail(pair.DisagreementCode(), label + ": " + why);
        } else if (code < 0) {
            outcome.Fail(code, FailureMessage(label, code) + (why.empty() ? "" : "; " + why));
        } else if (!why.empty()) {
            outcome.messages.push_back(label + ": no module: " + why);
        }
        // A module whose description has a malformed value is not ok, nor one the
        // library holds against the verdicts.
        std::string status = "ok";
        // The first case that applies wins. A malformed description that also gives no module is
        // shown as malformed, because that is what the user can act on.
        if (!pair.disagreement.empty()) {
            status = "library and descriptions disagree";
        } else if (code < 0) {
            status = StatusCell(code);
        } else if (malformed) {
            status = "malformed description (kvpxi check)";
        } else if (pair.exported.empty()) {
            status = "no module";
        }
        // A pair without modules still gets one row of dashes, so each described model appears in
        // the table.
        if (pair.exported.empty()) table.Add({pair.vendor, pair.model, "-", "-", "-", status});
        const char* style = ShownStyle(pair.verdict.style);
        for (const ModuleName& module : pair.exported) {
            entry["modules"].push_back(
                {{"name", module.module}, {"smbus", module.smbus}, {"style", style}});
            table.Add({pair.vendor, pair.model, module.module, module.smbus, style, status});
        }
        outcome.result["pairs"].push_back(entry);
    }
    // A refused file still names the pair it meant to describe: shown, so that the pair a
    // user expects is not simply missing; the exports know no description of it.
    for (const FileVerdict& file : verdicts.files) {
        // A refused file may name a pair that another file describes. That pair already has its
        // rows above, and a second entry would contradict them.
        const bool described = std::any_of(
            verdicts.pairs.begin(), verdicts.pairs.end(), [&](const PairVerdict& pair) {
                return pair.vendor == file.check.vendor && pair.model == file.check.model;
            });
        // A refused file from which no vendor or no model could be read is left out too, as there
        // is no name to list it under.
        if (file.database.outcome != core::tDescriptionFileVerdict::tOutcome::kRefused ||
            file.check.vendor.empty() || file.check.model.empty() || described) {
            continue;
        }
        table.Add({file.check.vendor, file.check.model, "-", "-", "-",
                   "refused description (kvpxi check)"});
        // These entries carry `refused` and lack `agrees` and `predicted`, which a script reading
        // the list has to allow for. The status is the one for a missing description, since that
        // is how the pair looks to the library.
        outcome.result["pairs"].push_back({{"vendor", file.check.vendor},
                                           {"model", file.check.model},
                                           {"status", StatusJson(KVPXI_ERROR_NO_DESCRIPTION)},
                                           {"file", file.path},
                                           {"malformed", false},
                                           {"refused", true},
                                           {"modules", json::array()},
                                           {"why", file.refusal}});
    }
    // Added as messages and not as failures: a computer without a controller still gets a valid
    // list.
    for (const std::string& reason : context.smbus.AbsenceReasons()) {
        outcome.messages.push_back("no SMBus controller: " + reason);
    }
    outcome.text = table.Render();
    return outcome;
}

// Queries every attribute before judging any. The lambda `add` files each answer in the table and
// the JSON and sorts failures by cause, and only afterwards are they turned into messages. One
// cause that spoils ten attributes thus gives one message.
Outcome ShowInformation(const ClientContext& context, const ModuleTarget& target) {
    Outcome outcome;
    const char* module = target.module.c_str();
    const char* smbus = target.smbus.c_str();
    outcome.result = {
        {"module", target.module}, {"smbus", target.smbus}, {"attributes", json::array()}};
    Table table({"ID", "ATTRIBUTE", "VALUE", "STATUS"});
    int32_t descriptionFault = 0;
    // A vector and not a map, so that the messages come in the order in which the codes were first
    // met.
    std::vector<std::pair<int32_t, std::vector<std::string>>> failures;  // code, attributes
    auto add = [&](const char* kind, uint32_t id, const char* name, Shown shown, int32_t code,
                   uint32_t value) {
        // Links 3 and 4 of a two-link module are not supported: an answer, not a failure.
        // A description's fault is told once, not for every attribute it spoils.
        // Any other failure (no EEPROM, a closed library's) is told once per code.
        if (IsDescriptionFault(code)) {
            // Only the first such code is kept; it is reported once, after all the other failures.
            if (descriptionFault == 0) descriptionFault = code;
        } else if (code < 0 && code != KVPXI_ERROR_NOT_SUPPORTED) {
            auto same = std::find_if(failures.begin(), failures.end(),
                                     [&](const auto& failure) { return failure.first == code; });
            // The insertion may move the elements, which makes the old iterator useless, so `same`
            // takes the one that insert returns.
            if (same == failures.end()) same = failures.insert(failures.end(), {code, {}});
            same->second.push_back(name);
        }
        // Null marks a failed query, so a script cannot take it for a value of 0. Successful
        // values are signed, in agreement with ValueText.
        const json shownValue = code < 0 ? json() : json(static_cast<int32_t>(value));
        outcome.result["attributes"].push_back({{"kind", kind},
                                                {"id", id},
                                                {"name", name},
                                                {"value", shownValue},
                                                {"status", StatusJson(code)}});
        // The kind is part of the shown ID because both sets count from 0: `standard 0` is a link
        // width and `vendor 0` is the module style.
        table.Add({std::string(kind) + " " + std::to_string(id), name,
                   code < 0 ? "-" : ValueText(value, shown), StatusCell(code)});
    };
    for (const Attribute& attribute : kStandardAttributes) {
        // Declared inside the loop so that each query starts from 0 and cannot show what the one
        // before it left.
        uint32_t value = 0;
        const int32_t code = context.api.GetInformation(module, smbus, attribute.id, &value);
        add("standard", attribute.id, attribute.name, attribute.shown, code, value);
    }
    uint32_t style = 0;
    // The style comes from a separate call with its own numbering, but goes through `add` so that
    // its failure is grouped with the rest.
    const int32_t code = context.api.KvGetInformation(module, smbus, 0, &style);
    add("vendor", 0, "module style (1 embedded, 2 remote)", Shown::Decimal, code, style);
    for (const auto& [failed, names] : failures) {
        // A single attribute is named in full. Three with the same code give a text such as "3
        // attributes of 'M' (link count and the others)", naming only the first.
        const std::string what =
            names.size() == 1 ? names.front()
                              : std::to_string(names.size()) + " attributes of '" + target.module +
                                    "' (" + names.front() + " and the others)";
        // A link walk's failure: the bridge library names the link, function and file.
        const std::string note = IsPciCode(failed) ? LinkFailureNote() : "";
        outcome.Fail(failed, FailureMessage(what, failed) + (note.empty() ? "" : "; " + note));
    }
    if (descriptionFault != 0) {
        // Goes through QueryFailure, which can add the file and key at fault, something the
        // grouped failures above have no use for.
        outcome.Fail(descriptionFault,
                     QueryFailure(target, "the attributes of '" + target.module + "'",
                                  descriptionFault));
    }
    // A table with failed rows is no answer: on failure only the messages say why.
    if (!outcome.failed) outcome.text = table.Render();
    return outcome;
}

// Decodes the image whenever there is one, even if the library objects to its content. In that
// case the outcome is a failure and still has its text and JSON, unlike ShowInformation, which
// drops its table.
Outcome ShowEeprom(const ClientContext& context, const ModuleTarget& target) {
    Outcome outcome;
    uint8_t image[256] = {};
    const int32_t code =
        context.api.GetChassisEEPROM(target.module.c_str(), target.smbus.c_str(), image);
    // Set before the code is judged so that a positive code, a warning, also reaches the caller.
    outcome.status = code;
    // A bad checksum or signature still hands over the image: the dump shows what is wrong.
    const bool imageRead =
        code >= 0 || code == KVPXI_ERROR_EEPROM_CHECKSUM || code == KVPXI_ERROR_EEPROM_UNRECOGNISED;
    if (!imageRead) {
        // A failed read leaves nothing worth decoding.
        outcome.Fail(code, QueryFailure(target,
                                        "reading the chassis EEPROM of '" + target.module + "'",
                                        code));
        return outcome;
    }
    // Recomputed from the bytes and not taken from the status code, because a checksum failure
    // says nothing about the signature.
    const bool signatureOk = image[0] == 0x5A && image[1] == 0x31 && image[2] == 0x00;
    // Stored low byte first: 0x34 at offset 121 and 0x12 at 122 give 0x1234.
    const uint32_t stored = image[121] | image[122] << 8;
    const uint32_t computed = ImageChecksum(image);
    // Only 0 and 1 have a meaning here; any other byte is reported as unknown while its value is
    // still shown.
    const char* links = image[124] == 0 ? "2 links" : image[124] == 1 ? "4 links" : "unknown";
    outcome.result = {
        {"module", target.module},
        {"image", std::vector<uint8_t>(image, image + 256)},
        {"signature", {{"bytes", {image[0], image[1], image[2]}}, {"valid", signatureOk}}},
        {"checksum", {{"stored", stored}, {"computed", computed}, {"valid", stored == computed}}},
        {"linkConfiguration", {{"byte", image[124]}, {"meaning", links}}}};
    Table fields({"FIELD", "VALUE", "MEANING"});
    fields.Add({"signature (0-2)",
                Hex(image[0], 2) + " " + Hex(image[1], 2) + " " + Hex(image[2], 2),
                signatureOk ? "valid" : "not recognised"});
    fields.Add({"checksum (121-122)", "stored " + Hex(stored, 4) + ", computed " + Hex(computed, 4),
                stored == computed ? "valid" : "mismatch"});
    fields.Add({"link configuration (124)", Hex(image[124], 2), links});
    // Only the checksum and signature failures can get here, as the others have returned above.
    // Both checksums are put into the message so that it can be understood without the dump.
    if (code < 0) {
        outcome.Fail(code, FailureMessage("the chassis EEPROM of '" + target.module + "'", code) +
                               "; stored checksum " + Hex(stored, 4) + ", computed " +
                               Hex(computed, 4));
    }
    // A positive code is a warning: it goes above the dump and does not make the outcome a
    // failure.
    outcome.text = (code > 0 ? "warning: " + DescribeStatus(code) + "\n" : "") +
                   HexDump(image, 256) + "\n" + fields.Render();
    return outcome;
}

// The module's peer-to-peer ports as its description lists them, read without
// discovering again; the code of the first read that fails.
int32_t DescribedPorts(const ClientContext& context, const ModuleTarget& target,
                       std::vector<uint32_t>& ports) {
    // Attribute 100 is the link count, which P2PPorts needs along with the description. It comes
    // from the library, so its failure is returned before the description is looked up.
    uint32_t linkCount = 0;
    const int32_t count = context.api.GetInformation(target.module.c_str(), target.smbus.c_str(),
                                                     100, &linkCount);
    if (count < 0) return count;
    core::cPxiVoDeviceDbManager database;
    core::tStatus found;
    core::iPxiDeviceIni* description = nullptr;
    database.FindDescription(core::kSystemModuleKinds, target.vendor.c_str(),
                             target.model.c_str(), &description, found);
    // Without a description the lookup's own code is returned and `ports` is left as it came in.
    return description == nullptr ? found.code : P2PPorts(*description, linkCount, ports);
}

// Asks about one direction, from `first` to `second`. The answer "not supported" is a success with
// its own text; only a negative code from the query is a failure.
Outcome ShowP2P(const ClientContext& context, const ModuleTarget& target, const PciAddress& first,
                const PciAddress& second) {
    Outcome outcome;
    uint32_t supported = 0;
    const int32_t code = AskP2P(context, target.module, target.smbus, first, second, supported);
    outcome.status = code;
    if (code < 0) {
        std::string message = QueryFailure(target, "peer-to-peer of '" + target.module + "'", code);
        // A function outside the description's table is the likely cause: name the table.
        std::vector<uint32_t> ports;
        // The order of the tests matters: DescribedPorts fills `ports`, so it has to run before
        // the check for an empty list, and it is called only for the code where the list helps. If
        // reading the ports fails too, the message simply stays without them.
        if (code == KVPXI_ERROR_INVALID_ARGUMENT && DescribedPorts(context, target, ports) >= 0 &&
            !ports.empty()) {
            message += "; the description's peer-to-peer ports are";
            for (uint32_t port : ports) message += " " + PortText(port);
        }
        outcome.Fail(code, message);
        return outcome;
    }
    outcome.result = {{"module", target.module}, {"supported", supported != 0}};
    outcome.text = supported != 0 ? "supported\n" : "not supported\n";
    return outcome;
}

// Asks the library about each ordered pair of ports, both directions and a port with itself
// included, so three ports take nine queries. Failures do not stop the loop, and the finished
// matrix shows which pairs they concern.
Outcome ShowP2PMatrix(const ClientContext& context, const ModuleTarget& target) {
    Outcome outcome;
    const std::string& module = target.module;
    const std::string& smbus = target.smbus;
    std::vector<uint32_t> ports;
    const int32_t listed = DescribedPorts(context, target, ports);
    if (listed < 0) {
        outcome.Fail(listed,
                     QueryFailure(target, "the peer-to-peer ports of '" + module + "'", listed));
        return outcome;
    }
    outcome.result = {{"module", module}, {"ports", json::array()}, {"matrix", json::array()}};
    std::vector<std::string> header{"FROM \\ TO"};
    // The header, the rows and the JSON all follow the order of `ports`, so `matrix[i][j]` answers
    // for `ports[i]` to `ports[j]`.
    for (uint32_t port : ports) {
        header.push_back(PortText(port));
        outcome.result["ports"].push_back(PortText(port));
    }
    Table table(header);
    int32_t descriptionFault = 0;
    for (uint32_t from : ports) {
        std::vector<std::string> row{PortText(from)};
        json answers = json::array();
        for (uint32_t to : ports) {
            uint32_t supported = 0;
            const int32_t code =
                AskP2P(context, module, smbus, AddressOfPort(from), AddressOfPort(to), supported);
            // A fault in the description would repeat in many cells, so it is kept for one message
            // after the loops. Any other failure is reported at once with its pair of ports.
            if (IsDescriptionFault(code)) {
                if (descriptionFault == 0) descriptionFault = code;
            } else if (code < 0) {
                outcome.Fail(code, FailureMessage(PortText(from) + " to " + PortText(to), code));
            }
            // A failed cell is filled as well, or the later answers would slide under the wrong
            // column.
            row.push_back(code < 0 ? DescribeStatus(code) : supported != 0 ? "yes" : "no");
            // An element is a boolean when the query succeeded and the status otherwise, so a
            // script has to check its type first.
            answers.push_back(code < 0 ? json(StatusJson(code)) : json(supported != 0));
        }
        table.Add(row);
        outcome.result["matrix"].push_back(answers);
    }
    if (descriptionFault != 0) {
        outcome.Fail(
            descriptionFault,
            QueryFailure(target, "the peer-to-peer table of '" + module + "'", descriptionFault));
    }
    // As in ShowInformation, a table with failed cells is not printed, while the JSON keeps every
    // cell together with its status.
    if (!outcome.failed) outcome.text = table.Render();
    return outcome;
}

// Needs neither the library context nor a module, since the name is read from the computer's
// SMBIOS data by ReadProductName.
Outcome ShowProductName() {
    Outcome outcome;
    std::string name;
    const int32_t code = ReadProductName(name);
    outcome.status = code;
    if (code < 0) {
        outcome.Fail(code, FailureMessage("reading the SMBIOS product name", code));
        return outcome;
    }
    // A positive code means that the name was read with a reservation. The warning goes to the
    // messages, which keeps the printed text to the bare name for use in scripts.
    if (code > 0) outcome.messages.push_back("warning: " + FailureMessage("SMBIOS", code));
    outcome.result = {{"productName", name}};
    outcome.text = name + "\n";
    return outcome;
}

}  // namespace kvclient
