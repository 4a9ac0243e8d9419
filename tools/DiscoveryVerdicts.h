// What discovery makes of the set-up, explained: the verdict of the description
// database on every file of the description folder, and the library's own discovery
// decision on every described pair, run here once through the SMBus access library the
// process loaded. The modules themselves are what the library loaded answers; the
// verdicts say why, and where the two differ, that they do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ClientSetup.h"
#include "CommandSupport.h"
#include "SmbusControllers.h"
#include "check/DescriptionCheck.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "source/SystemModuleDiscovery.h"

namespace kvclient {

// One file of the description folder: what the database made of it, and the check's
// problems with it.
struct FileVerdict {
    nKvPxieSM_4_0_1::tDescriptionFileVerdict database;
    std::string path;
    DescriptionVerdict check;
    // The class that accepted it, "" when none did, and then why not.
    std::string acceptedBy;
    std::string refusal;
    // One line each: why it is refused or unreadable, or its malformed values.
    std::vector<std::string> problems;
};

struct PairVerdict {
    std::string vendor;
    std::string model;
    const FileVerdict* file = nullptr;  // the description used for the pair
    nKvPxieSM_4_0_1::tPairVerdict verdict;
    // Why the pair has no module; "" when it has one.
    std::string reason;
    // What the library loaded answers: GetCount's code and, by GetName, its modules.
    int32_t exportedStatus = 0;
    std::vector<ModuleName> exported;
    // How the library's answer differs from the verdicts; "" when they agree.
    std::string disagreement;
    // The code a disagreement fails with: the library's own failure, else that the
    // modules the verdicts expect are absent.
    int32_t DisagreementCode() const;

    // The modules the verdicts take, in the order discovery takes them.
    std::vector<ModuleName> Predicted(const class SetupVerdicts& verdicts) const;
};

class SetupVerdicts {
public:
    // Reads the folder, then discovers every described pair once, in the library's
    // order; `withControllers` enumerates the controllers even when no pair needs them.
    SetupVerdicts(const SmbusControllers& smbus, bool withControllers);
    SetupVerdicts(const SetupVerdicts&) = delete;
    SetupVerdicts& operator=(const SetupVerdicts&) = delete;

    DescriptionFolder folder;
    int32_t filesStatus = 0;
    std::vector<FileVerdict> files;
    int32_t pairsStatus = 0;
    std::vector<PairVerdict> pairs;
    bool smbusAvailable = false;
    int32_t enumerationStatus = 0;
    std::vector<SmbusController> controllers;  // as enumerated, when the list was made

    // The controller's name as enumerated.
    std::string ControllerNameOf(const nKvPxieSM_4_0_1::tControllerVerdict& verdict) const;
    // Why the controller was not taken; "" when it was.
    std::string ControllerReason(const PairVerdict& pair,
                                 const nKvPxieSM_4_0_1::tControllerVerdict& verdict) const;
    // Discovers every pair through the library loaded (GetCount, then GetName for each
    // module) and compares its answer with the verdicts. The first `rebuilt` pairs were
    // discovered by the library's rebuild of its cache just before, which ended with
    // `rebuildStatus`: their modules are read as held, and when the rebuild failed, the
    // last of them, where it stopped, answers its code.
    void AskLibrary(const ClientContext& context, size_t rebuilt = 0, int32_t rebuildStatus = 0);

private:
    void ReadFiles();
    std::string PairReason(const PairVerdict& pair) const;

    // The pairs' descriptions belong to the database: it lives as long as they do.
    std::unique_ptr<nKvPxieSM_4_0_1::cPxiVoDeviceDbManager> database_;
};

// Which file describes the pair of `shadowed`, a file not used for it, and why it wins.
std::string ShadowingFile(const SetupVerdicts& verdicts, const FileVerdict& shadowed);
// "Kalvern KVE-4410" of a pair.
std::string PairLabel(const PairVerdict& pair);
// What is wrong with the description the pair is discovered from: its file, the first
// problem the check finds and the advice; "" when no description file is known.
std::string DescriptionFault(const std::string& vendor, const std::string& model);

}  // namespace kvclient
