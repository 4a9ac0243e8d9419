// The walk discovery makes, with the reason for every verdict. It follows the module
// cache's discovery step by step, through the same description classes, parsers and
// SMBIOS provider, so that its verdicts are the ones the exports reach.
#include "Diagnosis.h"

#include <map>
#include <utility>

#include "ClientOutput.h"
#include "CommandSupport.h"
#include "KVPXIeSMu.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "pxiHardwareDatabase/cPxieEmbeddedControllerIni.h"
#include "pxiHardwareDatabase/cPxieRemoteControllerIni.h"
#include "pxidrivertools/winlap/Filesystem.h"
#include "source/DescriptionText.h"

namespace kvclient {

namespace core = nKvPxieSM_4_0_1;

namespace {

// The keys a description class reads before it accepts a file, in its order.
const std::pair<const char*, const char*> kRequiredKeys[] = {
    {"ModuleParams", "ModuleStyle"}, {"ModuleId", "Vendor"}, {"ModuleId", "Model"}};

// Loads the file as one kind of description and returns the resulting code. Vendor and model are
// filled in only when the load succeeded; `missingKey` is filled in only when a key was missing,
// and keeps a value it already has.
template <class T>
int32_t TryClass(const std::string& path, DescriptionFile& file, std::string& missingKey) {
    T description;
    core::tStatus status;
    description.Load(path.c_str(), 0, status);
    if (status.code == KVPXI_ERROR_KEY_MISSING) {
        // The document stays loaded: ask it which of the keys read first is absent.
        for (const auto& key : kRequiredKeys) {
            // The lookups use a status of their own, since `status` still has to return the code
            // of the load.
            core::tStatus probe;
            core::tString value;
            description.GetString(key.first, key.second, value, probe);
            // The first absent key in the order of the table is kept: a file without Vendor and
            // Model yields "[ModuleId] Vendor". The test for an empty `missingKey` also keeps what
            // the remote attempt found when the embedded attempt follows.
            if (probe.code == KVPXI_ERROR_KEY_MISSING && missingKey.empty()) {
                missingKey = std::string("[") + key.first + "] " + key.second;
            }
        }
    }
    if (status.IsError()) return status.code;
    core::tString text;
    description.GetVendor(text, status);
    file.vendor = text.CStr();
    description.GetModel(text, status);
    file.model = text.CStr();
    // This is the code left after reading vendor and model, so a negative one left by those reads
    // makes ExamineFile treat the file as refused too.
    return status.code;
}

}  // namespace

// The embedded kind is tried only after the remote kind refused the file, so `embeddedStatus` is
// not set here for a remote file. `acceptedBy` stays empty when both refuse, and only then is
// `reason` filled in.
DescriptionFile ExamineFile(const std::string& path) {
    DescriptionFile file;
    file.path = path;
    std::string missingKey;
    // The database searches the remote kind first, so a file both accepted is remote.
    file.remoteStatus = TryClass<core::cPxieRemoteControllerIni>(path, file, missingKey);
    if (file.remoteStatus >= 0) {
        file.acceptedBy = "cPxieRemoteControllerIni";
        return file;
    }
    file.embeddedStatus = TryClass<core::cPxieEmbeddedControllerIni>(path, file, missingKey);
    if (file.embeddedStatus >= 0) {
        file.acceptedBy = "cPxieEmbeddedControllerIni";
        return file;
    }
    file.reason = RejectionReason(path, file.embeddedStatus, file.remoteStatus);
    // Replaces the general reason, which could say only that some required key is missing, with
    // the name of the key.
    if (!missingKey.empty()) file.reason = "the key " + missingKey + " is missing";
    return file;
}

namespace {

std::vector<DescriptionFile> ExamineFolder(const std::string& folder, int32_t& status) {
    core::tStatus found;
    core::tVector<core::tString> paths;
    // The pattern is appended without a separator, so `folder` has to end with one. The order of
    // the listing is kept in the result, and DescribingFile depends on it when two files describe
    // the same pair.
    core::nKvPxiDriverTools_1_0::FindFiles((folder + "*.ini").c_str(), paths, found);
    status = found.code;
    std::vector<DescriptionFile> files;
    for (const core::tString& path : paths) files.push_back(ExamineFile(path.CStr()));
    return files;
}

// Reads one string of the description; false with `status` set when it is missing.
bool ReadValue(core::iPxiDeviceIni& description, const char* section, const char* key,
               std::string& value, int32_t& status) {
    core::tStatus read;
    core::tString text;
    description.GetString(section, key, text, read);
    // The code is handed out on success as well, and any error gives false, not just a missing
    // key; a caller that must tell the cases apart looks at `status`.
    status = read.code;
    value = text.CStr();
    return !read.IsError();
}

// Held module names and the pair each belongs to, as the cache holds them.
using HeldNames = std::multimap<std::string, std::pair<std::string, std::string>>;

// The map is keyed by module name, so finding a pair's names takes a walk over all entries. erase
// returns the next iterator; advancing the erased one would be invalid.
void ForgetPair(HeldNames& held, const std::string& vendor, const std::string& model) {
    for (auto it = held.begin(); it != held.end();) {
        it = it->second == std::make_pair(vendor, model) ? held.erase(it) : std::next(it);
    }
}

// The verdict on one controller for a pair whose description wants `vidPid`.
ControllerVerdict JudgeController(const Diagnosis& diagnosis, size_t index, const PairVerdict& pair,
                                  uint32_t vidPid, HeldNames& held) {
    const SmbusController& controller = diagnosis.controllers[index];
    ControllerVerdict verdict;
    verdict.controller = index;
    // The vendor ID is the upper half of `vidPid` and the product ID the lower: 0x12345678 wants
    // vendor 0x1234 and product 0x5678. The match is noted before the other tests, so that
    // JudgePair can point to a controller that has the right IDs but was turned down for another
    // reason.
    verdict.idsMatch = controller.idStatus >= 0 && controller.vendorId == (vidPid >> 16) &&
                       controller.productId == (vidPid & 0xFFFF);
    // The first test that fails gives the reason, so a disabled controller with the wrong IDs is
    // reported as disabled.
    if (controller.enabledStatus < 0) {
        verdict.reason =
            "its enabled flag cannot be read: " + DescribeStatus(controller.enabledStatus) +
            ": " + StatusText(controller.enabledStatus);
    } else if (controller.enabled == 0) {
        verdict.reason = "disabled";
    } else if (controller.idStatus < 0) {
        verdict.reason = "its IDs cannot be read: " + DescribeStatus(controller.idStatus) + ": " +
                         StatusText(controller.idStatus);
    } else if (!verdict.idsMatch) {
        verdict.reason = "IDs " + IdsText(controller.vendorId, controller.productId) +
                         ", the description wants " + IdsText(vidPid >> 16, vidPid & 0xFFFF);
    } else if (!controller.hasName) {
        verdict.reason = "the controller has no name: " + DescribeStatus(controller.nameStatus);
    } else {
        // Vendor "V", model "M" and controller "S" give "V M (S)". The name stays in the verdict
        // even when one of the next two tests turns the controller down.
        verdict.moduleName = pair.vendor + " " + pair.model + " (" + controller.name + ")";
        // The added 1 is for the terminating NUL, so a name of exactly KVPXI_NAME_BUFFER_SIZE
        // bytes is already too long.
        if (verdict.moduleName.size() + 1 > KVPXI_NAME_BUFFER_SIZE) {
            verdict.reason = "name too long: the module name has " +
                             std::to_string(verdict.moduleName.size()) +
                             " bytes, a name must fit " + std::to_string(KVPXI_NAME_BUFFER_SIZE) +
                             " bytes with its NUL";
        } else if (held.count(verdict.moduleName) != 0) {
            // The name may come from another controller with the same name or from another pair:
            // vendor "A B" with model "C" and vendor "A" with model "B C" both give "A B C (S)".
            verdict.reason = "name collision: a module of that name is already held";
        } else {
            verdict.taken = true;
            // Only taken names are held, so a name that was turned down does not block a later
            // controller; among equal names the first one judged wins.
            held.emplace(verdict.moduleName, std::make_pair(pair.vendor, pair.model));
        }
    }
    return verdict;
}

// Whether the description applies to this computer; `pair.reason` says why not.
bool DescriptionApplies(core::iPxiDeviceIni& description, const Diagnosis& diagnosis,
                        PairVerdict& pair) {
    int32_t code = 0;
    if (!ReadValue(description, "ModuleParams", "ModuleStyle", pair.style, code)) {
        // Out of memory keeps its own code; every other failure to read the style is reported as a
        // missing key.
        pair.status = code == KVPXI_ERROR_OUT_OF_MEMORY ? code : KVPXI_ERROR_KEY_MISSING;
        pair.reason = "the description has no [ModuleParams] ModuleStyle";
        return false;
    }
    std::string product;
    // Only the exact style "Embedded" ties a description to a computer. Other styles do not even
    // read SMBIOSProduct, and an embedded description whose SMBIOSProduct cannot be read applies
    // to any computer.
    if (pair.style != "Embedded" ||
        !ReadValue(description, "ModuleId", "SMBIOSProduct", product, code)) {
        return true;
    }
    // Set before the comparison, so a pair for another product keeps the non-negative code of the
    // product query: it has no modules and a reason, but it is not a failure.
    pair.status = diagnosis.productStatus;
    if (diagnosis.productStatus < 0) {
        pair.reason = "the description names the SMBIOS product '" + product +
                      "', and this computer's product name cannot be read: " +
                      DescribeStatus(diagnosis.productStatus);
        return false;
    }
    if (product != diagnosis.product) {
        pair.reason = "the embedded description names the SMBIOS product '" + product +
                      "'; this computer is '" + diagnosis.product + "'";
        return false;
    }
    return true;
}

// The file the database takes for a pair: the remote kind is searched first, and within
// a kind the first file of the folder listing wins.
std::string DescribingFile(const std::vector<DescriptionFile>& files, const std::string& vendor,
                           const std::string& model) {
    // The kinds are compared as text with `acceptedBy`, so these names must stay spelled as
    // ExamineFile writes them.
    for (const char* kind : {"cPxieRemoteControllerIni", "cPxieEmbeddedControllerIni"}) {
        for (const DescriptionFile& file : files) {
            if (file.acceptedBy == kind && file.vendor == vendor && file.model == model)
                return file.path;
        }
    }
    return "";
}

// Judges one pair step by step; each early return leaves it with no controllers and nothing taken,
// and with a reason. `held` carries the names taken by the pairs judged before, so the order of
// the calls affects the verdicts.
PairVerdict JudgePair(core::cPxiVoDeviceDbManager& database, const Diagnosis& diagnosis,
                      const core::tDescriptionKeyRef& key, HeldNames& held) {
    PairVerdict pair;
    pair.vendor = key.vendor;
    pair.model = key.model;
    pair.file = DescribingFile(diagnosis.files, pair.vendor, pair.model);
    // Done before anything can fail: the pair's own earlier names must not count as collisions,
    // and a pair that fails below keeps none.
    ForgetPair(held, pair.vendor, pair.model);
    core::tStatus found;
    core::iPxiDeviceIni* description = nullptr;
    database.FindDescription(core::kSystemModuleKinds, key.vendor, key.model, &description, found);
    if (description == nullptr) {
        pair.status = found.code;
        pair.reason = "its description cannot be found: " + DescribeStatus(found.code);
        return pair;
    }
    // DescriptionApplies has already set the status and the reason.
    if (!DescriptionApplies(*description, diagnosis, pair)) return pair;
    std::string vidPidText;
    int32_t code = 0;
    if (!ReadValue(*description, "ModuleId", "SMBUSVIDPID", vidPidText, code)) {
        pair.status = code;
        pair.reason = "the description has no [ModuleId] SMBUSVIDPID";
        return pair;
    }
    uint32_t vidPid = 0;
    if (!core::KvParseHexNumber(vidPidText.c_str(), vidPid)) {
        pair.status = KVPXI_ERROR_DESCRIPTION_VALUE;
        pair.reason = "[ModuleId] SMBUSVIDPID = '" + vidPidText + "' is not hexadecimal";
        return pair;
    }
    // An empty list and the code KVPXI_ERROR_NO_CONTROLLERS mean the same here: no modules, with a
    // reason but no error status. Only another negative code becomes the pair's failure.
    if (diagnosis.enumerationStatus < 0 || diagnosis.controllers.empty()) {
        if (diagnosis.enumerationStatus < 0 &&
            diagnosis.enumerationStatus != KVPXI_ERROR_NO_CONTROLLERS) {
            pair.status = diagnosis.enumerationStatus;
            pair.reason = "the SMBus controllers cannot be listed: " +
                          DescribeStatus(diagnosis.enumerationStatus);
        } else {
            pair.reason = "the SMBus access library reports no SMBus controllers at all";
        }
        return pair;
    }
    // The loop does not stop at the first match, because one pair can have a module on each of
    // several controllers.
    for (size_t i = 0; i < diagnosis.controllers.size(); ++i) {
        pair.controllers.push_back(JudgeController(diagnosis, i, pair, vidPid, held));
        if (pair.controllers.back().taken) ++pair.taken;
    }
    if (pair.taken == 0) {
        // The general reason stands only if no controller has the wanted IDs. Otherwise the first
        // one that has them replaces it with its own reason, such as "disabled", which says more.
        // The pair's status is not changed by taking nothing.
        pair.reason = "none of the " + std::to_string(diagnosis.controllers.size()) +
                      " SMBus controllers has the description's vendor and product IDs " +
                      IdsText(vidPid >> 16, vidPid & 0xFFFF);
        for (const ControllerVerdict& verdict : pair.controllers) {
            if (!verdict.idsMatch) continue;
            const SmbusController& controller = diagnosis.controllers[verdict.controller];
            pair.reason = "the SMBus controller '" + controller.name + "' with the IDs " +
                          IdsText(vidPid >> 16, vidPid & 0xFFFF) +
                          " is not taken: " + verdict.reason;
            break;
        }
    }
    return pair;
}

}  // namespace

// The order of the tests decides when the two kinds failed differently: a missing key from one and
// a bad Integrated value from the other gives the message about Integrated. An accepted file has
// no reason, and the text is empty.
std::string RejectionReason(const std::string& path, int32_t embedded, int32_t remote) {
    if (embedded >= 0 || remote >= 0) return "";
    if (embedded == KVPXI_ERROR_FILE_UNREADABLE || remote == KVPXI_ERROR_FILE_UNREADABLE) {
        return "the file '" + path + "' cannot be opened or read";
    }
    if (embedded == KVPXI_ERROR_YES_NO_VALUE || remote == KVPXI_ERROR_YES_NO_VALUE) {
        return "[ModuleParams] Integrated is neither \"Yes\" nor \"No\"";
    }
    // Both codes are needed together to recognise a bad ModuleStyle; either one alone goes on to
    // the tests below.
    if (embedded == KVPXI_ERROR_VALUE_INVALID && remote == KVPXI_ERROR_INVALID_TEXT) {
        return "[ModuleParams] ModuleStyle is neither \"Embedded\" nor \"Remote\"";
    }
    if (embedded == KVPXI_ERROR_KEY_MISSING || remote == KVPXI_ERROR_KEY_MISSING) {
        return "a required key is missing";
    }
    return "embedded: " + DescribeStatus(embedded) + ", remote: " + DescribeStatus(remote);
}

// Files, product name and controllers are gathered first, because JudgePair reads them from
// `diagnosis` for every pair.
Diagnosis Diagnose(const SmbusControllers& smbus, const std::string& vendor,
                   const std::string& model) {
    Diagnosis diagnosis;
    diagnosis.folder = ReadDescriptionFolder();
    if (diagnosis.folder.status >= 0) {
        diagnosis.files = ExamineFolder(diagnosis.folder.folder, diagnosis.filesStatus);
    }
    diagnosis.productStatus = ReadProductName(diagnosis.product);
    diagnosis.smbusAvailable = smbus.Available();
    // When the access library cannot be reached, the list stays empty and the pairs are judged as
    // having no controllers.
    if (diagnosis.smbusAvailable) diagnosis.controllers = smbus.List(diagnosis.enumerationStatus);

    core::cPxiVoDeviceDbManager database;
    core::tVector<core::tDescriptionKeyRef> keys;
    core::tStatus listed;
    database.ListDescriptionKeys(core::kSystemModuleKinds, keys, listed);
    diagnosis.pairsStatus = listed.code;
    HeldNames held;
    for (const core::tDescriptionKeyRef& key : keys) {
        // Every pair is judged even when only one was asked for: the names taken by earlier pairs
        // can collide with those of the wanted pair, and filtering first would change its verdict.
        PairVerdict pair = JudgePair(database, diagnosis, key, held);
        if (vendor.empty() || (pair.vendor == vendor && pair.model == model)) {
            diagnosis.pairs.push_back(std::move(pair));
        }
    }
    return diagnosis;
}

}  // namespace kvclient
