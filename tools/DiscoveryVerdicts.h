// What discovery makes of the set-up, explained: the verdict of the description
// database on every file of the description folder, and the library's own discovery
// decision on every described pair, run here once through the SMBus access library the
// process loaded. `list` and `diagnose` print these verdicts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ClientSetup.h"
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

private:
    void ReadFiles();
    std::string PairReason(const PairVerdict& pair) const;

    // The pairs' descriptions belong to the database: it lives as long as they do.
    std::unique_ptr<nKvPxieSM_4_0_1::cPxiVoDeviceDbManager> database_;
    nKvPxieSM_4_0_1::tSmbusBackend backend_;
};

// Which file describes the pair of `shadowed`, a file not used for it, and why it wins.
std::string ShadowingFile(const SetupVerdicts& verdicts, const FileVerdict& shadowed);
// "Kalvern KVE-4410" of a pair.
std::string PairLabel(const PairVerdict& pair);
// What is wrong with the description the pair is discovered from: its file, the first
// problem the check finds and the advice; "" when no description file is known.
std::string DescriptionFault(const std::string& vendor, const std::string& model);

}  // namespace kvclient
