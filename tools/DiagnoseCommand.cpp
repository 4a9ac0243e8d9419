// The diagnose subcommand: the verdicts of discovery on every file and controller, and
// what the exports answer for each pair and each module they hold.
#include <algorithm>

#include "ClientCommands.h"
#include "ClientSetup.h"
#include "CommandSupport.h"
#include "DiscoveryVerdicts.h"
#include "HardwareNotes.h"
#include "check/IniLineLocator.h"
#include "KVPXIeSMu.h"
#include "source/DescriptionText.h"

namespace kvclient {

using nlohmann::json;
namespace core = nKvPxieSM_4_0_1;

namespace {

// What the module subcommands check through the exports, for diagnose.
json CheckModule(const ClientContext& context, const std::string& module, const std::string& smbus,
                 core::iPxiDeviceIni* description, const std::string& style, std::string& text) {
    // Only the code of the EEPROM read is reported; the 256 bytes are a place for the export to
    // write and are dropped when the function returns.
    uint8_t image[256] = {};
    const int32_t eeprom = context.api.GetChassisEEPROM(module.c_str(), smbus.c_str(), image);
    uint32_t links = 0;
    // Item 100 asks for the number of links, and the loop below asks for one link at a time as 100
    // plus its number, counted from 1.
    const int32_t count = context.api.GetInformation(module.c_str(), smbus.c_str(), 100, &links);
    json linkCodes = json::array();
    std::string linkText;
    // The `count >= 0` test keeps a `links` value from a failed query out of the loop. At most
    // four links are asked for: with `links` = 6 the items are 101 to 104, with 2 they are 101 and
    // 102. When nothing is asked, the JSON array stays empty and the text shows " -".
    for (uint32_t link = 1; count >= 0 && link <= links && link <= 4; ++link) {
        uint32_t value = 0;
        const int32_t code =
            context.api.GetInformation(module.c_str(), smbus.c_str(), 100 + link, &value);
        linkCodes.push_back(StatusJson(code));
        linkText += " " + std::to_string(link) + ": " + StatusCell(code);
    }
    // A module without a peer-to-peer table is asked anyway: the export says why not.
    const bool table = core::KvHasP2PTable(core::KvModuleStyleOf(style.c_str()));
    std::vector<uint32_t> ports;
    // The 0 for a style without a table is a placeholder that the export's answer replaces below.
    // With a table, a failed link count is passed on as the table's code, because the ports cannot
    // be worked out without it. `description` is dereferenced only here, so it must not be null
    // when the style has a table and the count succeeded.
    int32_t p2p = !table ? 0 : count < 0 ? count : P2PPorts(*description, links, ports);
    // With a table the export is asked only when the description yielded at least one port;
    // otherwise `p2p` keeps the code from the count or from P2PPorts.
    if (!table || (p2p >= 0 && !ports.empty())) {
        uint32_t supported = 0;
        // The first and the last port stand for the whole table; with a single port both ends are
        // the same one. A module without a table has no ports, so port 0 is used for both ends
        // just to get the export's code.
        const uint32_t from = ports.empty() ? 0 : ports.front();
        const uint32_t to = ports.empty() ? 0 : ports.back();
        // The answer in `supported` is not reported, only whether the question could be answered.
        p2p = AskP2P(context, module, smbus, AddressOfPort(from), AddressOfPort(to), supported);
    }
    // A failed link walk fails the whole refresh: the bridge library names its cause once.
    const std::string linkFailure = IsPciCode(eeprom) || IsPciCode(count) ? LinkFailureNote() : "";
    // The number of links appears only after a successful count, as in "link count: ok (3)", since
    // after a failure `links` says nothing about the module.
    text += "    EEPROM: " + StatusCell(eeprom) + "\n    link count: " + StatusCell(count) +
            (count >= 0 ? " (" + std::to_string(links) + ")" : "") +
            "\n    link paths:" + (linkText.empty() ? " -" : linkText) +
            (linkFailure.empty() ? "" : "\n    why: " + linkFailure) +
            "\n    peer-to-peer table: " + StatusCell(p2p) + "\n";
    return {{"eeprom", StatusJson(eeprom)},
            {"linkCount", StatusJson(count)},
            {"links", linkCodes},
            {"linkFailure", linkFailure.empty() ? json() : json(linkFailure)},
            {"p2p", StatusJson(p2p)}};
}

// The library's own rebuild of its cache, as test software runs it: the first pair that
// fails stops it, and the pairs after it hold no module until their next GetCount.
struct CacheRebuild {
    int32_t status = 0;
    size_t stoppedAt = 0;  // the position of the pair it stopped at; pairs.size() if none
    // Empty also when the rebuild failed with a code that no pair's verdict has. Code that indexes
    // the pairs with `stoppedAt` has to test this text first, not `status`.
    std::string stopText;  // "the cache's rebuild stopped at <pair> with <code>"
};

// Runs the rebuild and finds the pair it stopped at: the first, in the library's order, whose discovery
// fails with the rebuild's code.
CacheRebuild RebuildCache(const ClientContext& context, const SetupVerdicts& diagnosis) {
    CacheRebuild rebuild;
    rebuild.status = context.api.UpdateCache();
    // One past the last pair is the value for "no pair", kept both after a success and after a
    // failure that matches no verdict.
    rebuild.stoppedAt = diagnosis.pairs.size();
    if (rebuild.status >= 0) return rebuild;
    for (size_t i = 0; i < diagnosis.pairs.size(); ++i) {
        // The export returns only a code, so the pair is inferred by comparing it with the
        // verdicts. With verdicts 0, -5, -5 and a rebuild that returned -5, the position is 1; the
        // break keeps the later pair with the same code from replacing it.
        if (diagnosis.pairs[i].verdict.status == rebuild.status) {
            rebuild.stoppedAt = i;
            rebuild.stopText = "the cache's rebuild stopped at " + PairLabel(diagnosis.pairs[i]) +
                               " with " + DescribeStatus(rebuild.status);
            break;
        }
    }
    return rebuild;
}

// The rebuild's line of the report.
std::string RebuildText(const CacheRebuild& rebuild, const SetupVerdicts& diagnosis) {
    std::string text = "cache rebuild (KVPXI_SystemModule_UpdateCache): ";
    if (rebuild.status >= 0) return text + StatusCell(rebuild.status) + "\n";
    // No pair matched the code, so `stoppedAt` is no valid index here and the line gives the code
    // alone.
    if (rebuild.stopText.empty()) return text + DescribeStatus(rebuild.status) + "\n";
    std::string after;
    // Collects the pairs the rebuild never reached: with four pairs and a stop at position 1,
    // those at 2 and 3. A stop at the last pair leaves the list empty, and the clause about
    // unknown modules is left out.
    for (size_t i = rebuild.stoppedAt + 1; i < diagnosis.pairs.size(); ++i) {
        after += (after.empty() ? "" : ", ") + PairLabel(diagnosis.pairs[i]);
    }
    text += "stopped at " + PairLabel(diagnosis.pairs[rebuild.stoppedAt]) + " with " +
            DescribeStatus(rebuild.status);
    if (!after.empty()) {
        text += "; it discovered none of the pairs after it (" + after +
                "): after a rebuild their modules are unknown to every query until each "
                "pair's own GetCount";
    }
    return text + "\n";
}

// Whether `module` is one of `modules`.
bool Contains(const std::vector<ModuleName>& modules, const ModuleName& module) {
    // The comparison covers the module's name and its controller, so the same name on another
    // controller is a different module.
    return std::find(modules.begin(), modules.end(), module) != modules.end();
}

}  // namespace

// An empty `vendor` reports on every pair, and `model` is then ignored. Otherwise both must match
// exactly, but the filter narrows only the section on the pairs: files, controllers, the rebuild
// and the failures recorded at the end still cover the whole setup.
Outcome DiagnoseModules(const ClientContext& context, const std::string& vendor,
                        const std::string& model) {
    Outcome outcome;
    // The verdicts have to exist before the rebuild runs, because RebuildCache finds the pair it
    // stopped at by comparing its code with theirs.
    SetupVerdicts diagnosis(context.smbus, true);
    // The pairs the rebuild discovered are not discovered again.
    const CacheRebuild rebuild = RebuildCache(context, diagnosis);
    // How many pairs, from the front of the list, the rebuild attempted. With five pairs this is 5
    // after a success and 3 after a stop at position 2, since the failing pair was attempted too.
    // It is 0 when the failure matches no pair, so that no pair is presumed discovered.
    const size_t rebuilt = rebuild.status >= 0 ? diagnosis.pairs.size()
                           : rebuild.stopText.empty() ? 0
                                                      : rebuild.stoppedAt + 1;
    diagnosis.AskLibrary(context, rebuilt, rebuild.status);
    const std::vector<LoadedLibrary> loaded = LoadedLibraries(context.library);
    std::string text = LoadedLibrariesText(loaded);
    const DescriptionFolder& folder = diagnosis.folder;
    text += "registry: " +
            (folder.status < 0 ? FailureMessage("Path", folder.status)
                               : "Path = '" + folder.path + "'") +
            "\n";
    // A registry failure is recorded but does not end the report; the files array stays empty and
    // the product, controllers and pairs are still shown.
    if (folder.status < 0) outcome.Fail(folder.status, FailureMessage("registry", folder.status));
    json files = json::array();
    if (folder.status >= 0) {
        // Any code other than 0 is shown here, but only a negative one makes the command fail
        // below.
        text += "description folder: '" + folder.folder + "'" +
                (diagnosis.filesStatus != 0
                     ? ": " + FailureMessage("searching it", diagnosis.filesStatus)
                     : "") +
                "\n";
        if (diagnosis.filesStatus < 0) {
            outcome.Fail(diagnosis.filesStatus,
                         FailureMessage("description folder", diagnosis.filesStatus));
        }
        for (const FileVerdict& file : diagnosis.files) {
            const bool accepted = !file.acceptedBy.empty();
            const std::string vendorText = file.database.vendor.CStr();
            const std::string modelText = file.database.model.CStr();
            std::string verdict;
            if (!accepted) {
                verdict = "rejected: " + file.refusal;
            } else {
                verdict = file.acceptedBy + " (" + vendorText + " " + modelText + ")";
                // An accepted file can still go unused when another file describes the same vendor
                // and model; the verdict then names that other file.
                if (!file.database.usedForPair)
                    verdict += ", not used: " + ShadowingFile(diagnosis, file);
            }
            text += "  " + file.path + ": " + verdict + "\n";
            json problems = json::array();
            for (const std::string& line : file.problems) {
                problems.push_back(line);
                // The text lists problems only for accepted files, because a rejected one already
                // shows its refusal. The JSON carries them for both, and both count as faults at
                // the end.
                if (accepted) text += "    " + line + "\n";
            }
            // Exactly one of "acceptedBy" and "rejected" is null, so a reader can test either one;
            // "rejected" holds the refusal's text and is not a flag.
            files.push_back({{"path", file.path},
                             {"acceptedBy", accepted ? json(file.acceptedBy) : json()},
                             {"vendor", vendorText},
                             {"model", modelText},
                             {"used", file.database.usedForPair},
                             {"rejected", accepted ? json() : json(file.refusal)},
                             {"problems", problems}});
        }
    }
    std::string product;
    // An unreadable product name is shown, and is null in the JSON, but does not by itself make
    // the command fail.
    const int32_t productStatus = ReadProductName(product);
    text +=
        "SMBIOS product: " +
        (productStatus < 0 ? FailureMessage("reading it", productStatus) : "'" + product + "'") +
        "\n";
    text += "SMBus controllers:" +
            std::string(diagnosis.smbusAvailable ? ""
                                                 : " the SMBus access library cannot be reached") +
            (diagnosis.enumerationStatus != 0 ? " " + DescribeStatus(diagnosis.enumerationStatus)
                                              : "") +
            "\n";
    const std::vector<std::string> absence = context.smbus.AbsenceReasons();
    for (const std::string& reason : absence) text += "  why: " + reason + "\n";
    json controllers = json::array();
    for (const SmbusController& controller : diagnosis.controllers) {
        controllers.push_back(ControllerJson(controller));
        text += "  " + ControllerName(controller) + ": " +
                (controller.enabled != 0 ? "enabled" : "disabled") + ", IDs " +
                IdsText(controller) + "\n";
    }
    text += RebuildText(rebuild, diagnosis);
    json pairs = json::array();
    // Counts the pairs that pass the filter; zero with a vendor given means the pair asked for is
    // not described at all.
    size_t shown = 0;
    // Walks by position because `stoppedAt` counts in the unfiltered list; a counter of the shown
    // pairs would mark the wrong ones when a filter is set.
    for (size_t position = 0; position < diagnosis.pairs.size(); ++position) {
        const PairVerdict& pair = diagnosis.pairs[position];
        if (!vendor.empty() && (pair.vendor != vendor || pair.model != model)) continue;
        // Only pairs behind the stop count as missed, not the one that failed: a stop at position
        // 1 marks 2 and later. Without a stop text there is no known position, and no pair is
        // marked.
        const bool missedByRebuild = !rebuild.stopText.empty() && position > rebuild.stoppedAt;
        ++shown;
        const core::tPairVerdict& verdict = pair.verdict;
        const std::string style = verdict.style.CStr();
        // The count is of the modules the library holds, not of those the verdicts predict.
        const size_t count = pair.exported.size();
        text += "\n" + PairLabel(pair) + (style.empty() ? "" : " (" + style + ")") + ": " +
                std::to_string(count) + " module" + (count == 1 ? "" : "s") +
                (pair.exportedStatus != 0 ? ", " + DescribeStatus(pair.exportedStatus) : "") +
                "\n";
        if (!pair.disagreement.empty()) {
            text += "  disagree: " + pair.disagreement + "\n";
            outcome.Fail(pair.DisagreementCode(), PairLabel(pair) + ": " + pair.disagreement);
        }
        if (!pair.reason.empty()) text += "  why: " + pair.reason + "\n";
        if (missedByRebuild) {
            text += "  not discovered by the cache's rebuild: " + rebuild.stopText + "\n";
        }
        json verdicts = json::array();
        // First direction of the comparison: from what the verdicts take to what the library
        // holds.
        for (const core::tControllerVerdict& controller : verdict.controllers) {
            const bool taken = controller.outcome == core::tControllerOutcome::kTaken;
            const std::string name = diagnosis.ControllerNameOf(controller);
            const std::string reason = diagnosis.ControllerReason(pair, controller);
            json entry = {{"controller", name},
                          {"taken", taken},
                          {"module", taken ? json(controller.moduleName.CStr()) : json()},
                          {"reason", taken ? json() : json(reason)}};
            text += "  " + name + ": " +
                    (taken ? "taken as '" + std::string(controller.moduleName.CStr()) + "'"
                           : "not taken: " + reason) +
                    "\n";
            // The exports are checked for what the library holds, never for a prediction.
            if (taken && Contains(pair.exported, {controller.moduleName.CStr(), name})) {
                entry["checks"] = CheckModule(context, controller.moduleName.CStr(), name,
                                              verdict.description, style, text);
            } else if (taken) {
                // The entry gets no "checks" member in this case, which is how the JSON shows that
                // the exports were not asked.
                text += "    not held by the library\n";
            }
            verdicts.push_back(entry);
        }
        json held = json::array();
        // Second direction of the comparison: modules the library holds that the verdicts did not
        // predict. Only these are checked here; the others are left to the loop over the
        // controllers, so that they are not asked twice.
        const std::vector<ModuleName> predicted = pair.Predicted(diagnosis);
        for (const ModuleName& module : pair.exported) {
            json entry = {{"name", module.module}, {"smbus", module.smbus}};
            if (!Contains(predicted, module)) {
                text += "  held by the library, not taken by the verdicts: '" + module.module +
                        "' on '" + module.smbus + "'\n";
                entry["checks"] = CheckModule(context, module.module, module.smbus,
                                              verdict.description, style, text);
            }
            held.push_back(entry);
        }
        if (pair.file != nullptr) text += "  description: " + pair.file->path + "\n";
        // "status" is what the exports answered and "predictedStatus" what the verdicts reached;
        // they are kept apart so that a difference stays visible. "modules" equals the length of
        // "held".
        pairs.push_back({{"vendor", pair.vendor},
                         {"model", pair.model},
                         {"file", pair.file != nullptr ? json(pair.file->path) : json()},
                         {"style", style.empty() ? json() : json(style)},
                         {"status", StatusJson(pair.exportedStatus)},
                         {"predictedStatus", StatusJson(verdict.status)},
                         {"modules", count},
                         {"held", held},
                         {"agrees", pair.disagreement.empty()},
                         {"disagreement",
                          pair.disagreement.empty() ? json() : json(pair.disagreement)},
                         {"why", pair.reason.empty() ? json() : json(pair.reason)},
                         {"notRebuilt", missedByRebuild ? json(rebuild.stopText) : json()},
                         {"controllers", verdicts}});
    }
    // The suggestion is drawn from all described pairs and is left out when no name is close
    // enough for ClosestName to return one.
    if (!vendor.empty() && shown == 0) {
        std::vector<std::string> described;
        for (const PairVerdict& pair : diagnosis.pairs) described.push_back(PairLabel(pair));
        const std::string meant = ClosestName(vendor + " " + model, described);
        outcome.Fail(KVPXI_ERROR_NO_DESCRIPTION,
                     FailureMessage("'" + vendor + "' '" + model + "'", KVPXI_ERROR_NO_DESCRIPTION) +
                         (meant.empty() ? "" : "; did you mean '" + meant + "'?"));
    }
    // diagnose fails where list does: a description's problem, a file not used, a pair
    // whose discovery fails; the text above names each.
    size_t faults = 0;
    for (const FileVerdict& file : diagnosis.files) {
        // Each problem adds one, and an accepted file that is not used adds one more: two problems
        // in an unused file make 3. A rejected file adds only its problems.
        faults += file.problems.size() + (!file.acceptedBy.empty() && !file.database.usedForPair);
    }
    for (const PairVerdict& pair : diagnosis.pairs) {
        // Runs over all pairs, so a request for one pair also fails when the discovery of another
        // does.
        if (pair.verdict.status < 0) outcome.Fail(pair.verdict.status, FailureMessage(PairLabel(pair), pair.verdict.status));
    }
    if (faults != 0) {
        outcome.Fail(KVPXI_ERROR_DESCRIPTION_VALUE,
                     std::to_string(faults) + " fault" + (faults == 1 ? "" : "s") +
                         " in the descriptions, named above; `kvpxi check FILE` explains each");
    }
    // The modules' walks read the PCI tree: what it skipped, they could not reach.
    const std::vector<std::string> skipped = SkippedPciFunctions();
    // Skipped functions are listed for the reader but do not make the command fail.
    if (!skipped.empty()) text += "\nPCI functions the bridge library skipped:\n";
    for (const std::string& line : skipped) text += "  " + line + "\n";
    // Result and text are filled in whatever failures were recorded above, so a failing diagnosis
    // still delivers its whole report.
    outcome.result = {
        {"registry", {{"status", StatusJson(folder.status)}, {"path", folder.path}}},
        {"folder", {{"path", folder.folder}, {"status", StatusJson(diagnosis.filesStatus)}}},
        {"files", files},
        {"smbiosProduct",
         {{"status", StatusJson(productStatus)},
          {"name", productStatus < 0 ? json() : json(product)}}},
        {"libraries", LoadedLibrariesJson(loaded)},
        {"controllers", controllers},
        {"controllersAbsent", absence},
        {"rebuild",
         {{"status", StatusJson(rebuild.status)},
          {"stoppedAt", rebuild.stopText.empty()
                            ? json()
                            : json(PairLabel(diagnosis.pairs[rebuild.stoppedAt]))}}},
        {"pairs", pairs},
        {"pciSkipped", skipped}};
    outcome.text = text;
    return outcome;
}

}  // namespace kvclient
