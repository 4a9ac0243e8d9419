// The set-up's verdicts: the database's on the files, the library's discovery decision
// on the pairs, and the words for each.
#include "DiscoveryVerdicts.h"

#include "ClientOutput.h"
#include "ClientPlatform.h"
#include "CommandSupport.h"
#include "KVPXIeSMu.h"
#include "PredictedModules.h"

namespace kvclient {

namespace core = nKvPxieSM_4_0_1;

namespace {

using tOutcome = core::tDescriptionFileVerdict::tOutcome;

// The library joins its folder and a file's name: only the folder's separators are
// shown as the platform writes them, since a name may hold a backslash of its own (and
// one that is not UTF-8 shows its bytes as \xNN).
std::string ShownFilePath(core::cPxiVoDeviceDbManager& database, const core::tString& path) {
    // The folder is asked of the database instead of being cut from the path at its last
    // separator, because a file name may hold a backslash of its own and would be split in the
    // wrong place.
    core::tString folder;
    core::tStatus status;
    database.GetKindFolder(core::kPxieEmbeddedController, folder, status);
    const std::string text = path.CStr();
    const std::string prefix = folder.CStr();
    // When the folder cannot be had, or the path does not begin with it, the whole path goes
    // through ShownPath, so a caller still gets a path to print.
    if (status.IsError() || text.compare(0, prefix.size(), prefix) != 0) return ShownPath(text);
    return ShownPath(prefix) + text.substr(prefix.size());
}

// Any kind other than the remote controller gets the embedded class's name, so a new kind would
// need its own case here.
const char* ClassName(int32_t kind) {
    return kind == core::kPxieRemoteController ? "cPxieRemoteControllerIni"
                                               : "cPxieEmbeddedControllerIni";
}

// Why no class accepts the file; "" when one does.
std::string Refusal(const FileVerdict& file) {
    // Reads file.check as well as the database's outcome, so the check must have run before this
    // is called; ReadFiles keeps that order.
    switch (file.database.outcome) {
        case tOutcome::kBadName:
            return "the file name is not UTF-8; rename it";
        case tOutcome::kUnreadable:
            // The check tells a file too large or not text from one that cannot be opened.
            if (!file.check.problems.empty()) return RefusalReason(file.path, file.check);
            // Reached when the check found no problem to blame, which leaves the database's status
            // as the only explanation.
            return "cannot be opened or read: " + DescribeStatus(file.database.embeddedStatus);
        case tOutcome::kRefused:
            return RefusalReason(file.path, file.check);
        case tOutcome::kAccepted:
            break;
    }
    return "";
}

// The file's lines for people, as `kvpxi check` writes them: why it is refused, then
// every problem with its line.
std::vector<std::string> ProblemLines(const FileVerdict& file) {
    // The refusal line comes first and the check's problems follow. An accepted file has an empty
    // refusal, so its lines are only the malformed values the check found in it.
    std::vector<std::string> lines;
    if (file.database.outcome == tOutcome::kRefused) {
        lines.push_back(file.path + ": neither description class accepts it: " + file.refusal);
    } else if (!file.refusal.empty()) {
        lines.push_back(file.path + ": " + file.refusal);
    }
    for (const DescriptionProblem& problem : file.check.problems) {
        lines.push_back(ProblemLine(file.path, problem));
    }
    return lines;
}

}  // namespace

// The order of the steps matters: files are read before pairs, since each pair points into
// `files`, and the reasons come last, since they name controllers from `controllers`. One
// controller list and one PredictedModules serve every pair, so all pairs are judged against the
// same enumeration.
SetupVerdicts::SetupVerdicts(const SmbusControllers& smbus, bool withControllers)
    : database_(std::make_unique<core::cPxiVoDeviceDbManager>()) {
    folder = ReadDescriptionFolder();
    smbusAvailable = smbus.Available();
    ReadFiles();
    core::tControllerList list(smbus.Library());
    // Without this call the list is enumerated only if discovery of some pair asks for it.
    if (withControllers) list.Enumerate();
    PredictedModules predicted(smbus.Library());
    core::tVector<core::tDescriptionKeyRef> keys;
    core::tStatus listed;
    database_->ListDescriptionKeys(core::kSystemModuleKinds, keys, listed);
    pairsStatus = listed.code;
    // Pairs stay in the order the database lists them. AskLibrary relies on this order when it
    // treats the first `rebuilt` entries as those the library's rebuild has reached.
    for (const core::tDescriptionKeyRef& key : keys) {
        PairVerdict pair;
        pair.vendor = key.vendor;
        pair.model = key.model;
        core::tStatus discovered;
        core::KvDiscoverPair(*database_, list, key.vendor, key.model, predicted, pair.verdict,
                             discovered);
        for (const FileVerdict& file : files) {
            // A file that describes the pair but was passed over has usedForPair unset, so it is
            // not taken for the pair's source even though vendor and model match.
            if (file.database.usedForPair && file.database.vendor.Equals(key.vendor) &&
                file.database.model.Equals(key.model)) {
                // Points into the `files` vector, which must not grow or be reordered from here
                // on, or the pointer would dangle.
                pair.file = &file;
            }
        }
        pairs.push_back(std::move(pair));
    }
    // If nothing enumerated the list, enumerationStatus stays 0 and `controllers` stays empty;
    // that means not asked, not that the computer has no controllers.
    if (list.Enumerated()) {
        enumerationStatus = list.Status();
        for (uint32_t i = 0; i < list.Count(); ++i) {
            // Controllers are added in list order, without gaps, so that a verdict's index is also
            // the index into `controllers`.
            controllers.push_back(smbus.Describe(list.Handle(i)));
        }
    }
    for (PairVerdict& pair : pairs) pair.reason = PairReason(pair);
}

// Fills each entry in dependency order: the check, then the refusal that quotes it, then the
// problem lines that quote the refusal. The entry is moved into `files` only when complete.
void SetupVerdicts::ReadFiles() {
    core::tVector<core::tDescriptionFileVerdict> listed;
    core::tStatus status;
    database_->ListDescriptionFiles(listed, status);
    filesStatus = status.code;
    for (const core::tDescriptionFileVerdict& entry : listed) {
        FileVerdict file;
        file.database = entry;
        file.path = ShownFilePath(*database_, entry.path);
        // A file whose name is not UTF-8 is not checked; its check stays empty and the refusal
        // speaks of the name alone.
        if (entry.outcome != tOutcome::kBadName) {
            file.check = CheckDescriptionFile(file.path);
        }
        if (entry.outcome == tOutcome::kAccepted) file.acceptedBy = ClassName(entry.kind);
        file.refusal = Refusal(file);
        file.problems = ProblemLines(file);
        files.push_back(std::move(file));
    }
}

std::string SetupVerdicts::ControllerNameOf(const core::tControllerVerdict& verdict) const {
    // An index beyond the enumerated controllers gives an empty name instead of reading past the
    // end.
    return verdict.index < controllers.size() ? ControllerName(controllers[verdict.index]) : "";
}

std::string SetupVerdicts::ControllerReason(const PairVerdict& pair,
                                            const core::tControllerVerdict& verdict) const {
    // Vendor and product IDs share one 32-bit value, vendor in the upper half: 0x12345678 is shown
    // as vendor 0x1234 and product 0x5678.
    const uint32_t vidPid = pair.verdict.vidPid;
    switch (verdict.outcome) {
        case core::tControllerOutcome::kTaken:
            return "";
        case core::tControllerOutcome::kDisabled:
            return "disabled";
        case core::tControllerOutcome::kOtherIds:
            return "IDs " + IdsText(verdict.vendorId, verdict.productId) +
                   ", the description wants " + IdsText(vidPid >> 16, vidPid & 0xFFFF);
        case core::tControllerOutcome::kNameTooLong:
            // The NUL takes one byte of the buffer, so the longest name that fits is one byte
            // shorter than KVPXI_NAME_BUFFER_SIZE.
            return "name too long: the module name has " +
                   std::to_string(verdict.moduleName.Length()) + " bytes, a name must fit " +
                   std::to_string(KVPXI_NAME_BUFFER_SIZE) + " bytes with its NUL";
        case core::tControllerOutcome::kNameHeld:
            return "name collision: a module named '" + std::string(verdict.moduleName.CStr()) +
                   "' is already held";
        case core::tControllerOutcome::kLibraryFailed:
            return "the SMBus access library failed: " + DescribeStatus(verdict.code) + ": " +
                   StatusText(verdict.code);
    }
    return "";
}

// The switch answers for pairs whose discovery ended before any controller was judged. The rest of
// the method looks for the most telling controller: first one that was turned down for something
// other than its IDs or being disabled, then a disabled one with the wanted IDs, and last the
// plain statement that none matches.
std::string SetupVerdicts::PairReason(const PairVerdict& pair) const {
    const core::tPairVerdict& verdict = pair.verdict;
    const std::string wanted = IdsText(verdict.vidPid >> 16, verdict.vidPid & 0xFFFF);
    switch (verdict.outcome) {
        case core::tPairOutcome::kNoDescription:
            return "its description cannot be found: " + DescribeStatus(verdict.status);
        case core::tPairOutcome::kStyleMissing:
            return "the description has no [ModuleParams] ModuleStyle";
        case core::tPairOutcome::kProductUnreadable:
            return "the description names the SMBIOS product '" +
                   std::string(verdict.describedProduct.CStr()) +
                   "', and this computer's product name cannot be read: " +
                   DescribeStatus(verdict.status);
        case core::tPairOutcome::kProductDiffers:
            return "the embedded description names the SMBIOS product '" +
                   std::string(verdict.describedProduct.CStr()) + "'; this computer is '" +
                   verdict.computerProduct.CStr() + "'";
        case core::tPairOutcome::kVidPidMalformed:
            // One outcome covers two cases, and the status tells them apart:
            // KVPXI_ERROR_DESCRIPTION_VALUE means there is a text that is not hexadecimal, any
            // other status is reported as a missing key.
            if (verdict.status != KVPXI_ERROR_DESCRIPTION_VALUE) {
                return "the description has no [ModuleId] SMBUSVIDPID";
            }
            return "[ModuleId] SMBUSVIDPID = '" + std::string(verdict.vidPidText.CStr()) +
                   "' is not hexadecimal";
        case core::tPairOutcome::kNoControllers:
            return "the SMBus access library reports no SMBus controllers at all";
        case core::tPairOutcome::kEnumerationFailed:
            return "the SMBus controllers cannot be listed: " + DescribeStatus(verdict.status);
        case core::tPairOutcome::kControllersJudged:
            break;
    }
    // One taken controller is enough for the pair to have a module, so the others' refusals are
    // not reported here.
    if (verdict.taken != 0) return "";
    for (const core::tControllerVerdict& controller : verdict.controllers) {
        if (controller.outcome == core::tControllerOutcome::kOtherIds ||
            controller.outcome == core::tControllerOutcome::kDisabled) {
            continue;
        }
        // Only the first such controller is named, in the order of the verdicts.
        return "the SMBus controller '" + ControllerNameOf(controller) + "' with the IDs " +
               wanted + " is not taken: " + ControllerReason(pair, controller);
    }
    // A disabled controller's IDs are not read: name it when no enabled one has the IDs.
    for (const core::tControllerVerdict& controller : verdict.controllers) {
        if (controller.outcome != core::tControllerOutcome::kDisabled) continue;
        const SmbusController& seen = controllers[controller.index];
        // Both sides are written by IdsText, so equal IDs give equal texts. A controller with a
        // negative idStatus is skipped, as its IDs were not read.
        if (seen.idStatus >= 0 && IdsText(seen.vendorId, seen.productId) == wanted) {
            return "the SMBus controller '" + ControllerNameOf(controller) + "' with the IDs " +
                   wanted + " is not taken: disabled";
        }
    }
    // The count takes in every judged controller, disabled ones too.
    return "none of the " + std::to_string(verdict.controllers.Size()) +
           " SMBus controllers has the description's vendor and product IDs " + wanted;
}

// Keeps the order of the controller verdicts, because AskLibrary compares the result with the
// library's list element by element; the same modules in another order would count as a
// disagreement.
std::vector<ModuleName> PairVerdict::Predicted(const SetupVerdicts& verdicts) const {
    std::vector<ModuleName> modules;
    for (const core::tControllerVerdict& controller : verdict.controllers) {
        if (controller.outcome == core::tControllerOutcome::kTaken) {
            modules.push_back(
                {controller.moduleName.CStr(), verdicts.ControllerNameOf(controller)});
        }
    }
    return modules;
}

namespace {

// "1 module ('Kalvern KVE-4410 (SMBus 0)')", with the code when it is not 0.
std::string ModulesText(int32_t code, const std::vector<ModuleName>& modules) {
    // Two modules A and B with code 0 give "2 modules ('A', 'B')"; none gives "0 modules" without
    // parentheses.
    std::string text =
        std::to_string(modules.size()) + " module" + (modules.size() == 1 ? "" : "s");
    for (size_t i = 0; i < modules.size(); ++i) {
        text += (i == 0 ? " ('" : ", '") + modules[i].module + "'";
    }
    if (!modules.empty()) text += ")";
    if (code != 0) text += " and " + DescribeStatus(code);
    return text;
}

}  // namespace

void SetupVerdicts::AskLibrary(const ClientContext& context, size_t rebuilt, int32_t rebuildStatus) {
    const std::string library = ShownPath(context.library.Library().FilePath());
    for (size_t i = 0; i < pairs.size(); ++i) {
        PairVerdict& pair = pairs[i];
        // With `rebuilt` 3 and a negative rebuildStatus, pairs 0 to 2 are read as held, pair 2
        // then takes the rebuild's code, and pairs from 3 on are discovered now. A rebuildStatus
        // of 0 or above replaces nothing.
        if (i < rebuilt) {
            pair.exportedStatus = HeldModules(context, pair.vendor.c_str(), pair.model.c_str(), pair.exported);
            if (i + 1 == rebuilt && rebuildStatus < 0) pair.exportedStatus = rebuildStatus;
        } else {
            pair.exportedStatus =
                DiscoverPair(context, pair.vendor.c_str(), pair.model.c_str(), pair.exported);
        }
        const std::vector<ModuleName> predicted = pair.Predicted(*this);
        // Code and modules must both match: the same modules with a different warning code are
        // still a disagreement.
        if (pair.exportedStatus == pair.verdict.status && pair.exported == predicted) {
            continue;
        }
        pair.disagreement = "the library and the descriptions disagree: the library " + library +
                            " answers " + ModulesText(pair.exportedStatus, pair.exported) +
                            ", the descriptions and the SMBus controllers give " +
                            ModulesText(pair.verdict.status, predicted) +
                            "; the library is another build than this client's, or it fails";
    }
}

int32_t PairVerdict::DisagreementCode() const {
    // A library that answers 0 or a warning but lists other modules has no failure code to pass
    // on, hence the fixed one.
    return exportedStatus < 0 ? exportedStatus : KVPXI_ERROR_RESULT_ABSENT;
}

// Matches on vendor and model among the files marked usedForPair; if none is found, the closing
// sentence names the pair without a file.
std::string ShadowingFile(const SetupVerdicts& verdicts, const FileVerdict& shadowed) {
    const std::string pair =
        std::string(shadowed.database.vendor.CStr()) + " " + shadowed.database.model.CStr();
    for (const FileVerdict& file : verdicts.files) {
        if (file.database.usedForPair && file.database.vendor.Equals(shadowed.database.vendor.CStr()) &&
            file.database.model.Equals(shadowed.database.model.CStr())) {
            return "'" + file.path + "' describes " + pair +
                   " too and is the one used: the library takes the first file of the folder's "
                   "listing, whose order is the file system's, not the names'";
        }
    }
    return "an earlier file describes " + pair + " already";
}

std::string PairLabel(const PairVerdict& pair) { return pair.vendor + " " + pair.model; }

// Builds a database of its own, so it can be called without a SetupVerdicts and without touching
// the SMBus library.
std::string DescriptionFault(const std::string& vendor, const std::string& model) {
    core::cPxiVoDeviceDbManager database;
    core::tVector<core::tDescriptionFileVerdict> listed;
    core::tStatus status;
    database.ListDescriptionFiles(listed, status);
    for (const core::tDescriptionFileVerdict& entry : listed) {
        if (!entry.usedForPair || !entry.vendor.Equals(vendor.c_str()) ||
            !entry.model.Equals(model.c_str())) {
            continue;
        }
        const std::string path = ShownFilePath(database, entry.path);
        const DescriptionVerdict check = CheckDescriptionFile(path);
        const std::string first = check.problems.empty()
                                      ? "the description file " + path
                                      : ProblemLine(path, check.problems.front());
        // The first problem is already quoted, so three problems read as the first one followed by
        // " (and 2 more)".
        const std::string more =
            check.problems.size() > 1
                ? " (and " + std::to_string(check.problems.size() - 1) + " more)"
                : "";
        return first + more + "; `kvpxi check \"" + path + "\"` explains it";
    }
    return "";
}

}  // namespace kvclient
