// Why each SMBus controller is or is not a module: the walk discovery makes (registry
// value, description folder, description files, SMBIOS product, SMBus controllers) done
// step by step, with the reason for every verdict. Used by `diagnose`, and by `list` to
// say why a described model has no module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ClientSetup.h"
#include "SmbusControllers.h"

namespace kvclient {

// One file of the description folder and the class that accepts it.
struct DescriptionFile {
    std::string path;
    std::string acceptedBy;  // the class, "" when neither accepts it
    std::string vendor;
    std::string model;
    int32_t embeddedStatus = 0;
    int32_t remoteStatus = 0;
    std::string reason;  // why neither accepts it, naming the key
};

struct ControllerVerdict {
    size_t controller = 0;  // index into Diagnosis::controllers
    bool taken = false;
    bool idsMatch = false;  // the controller has the description's vendor and product IDs
    std::string moduleName;
    std::string reason;  // why it is not a module of the pair
};

struct PairVerdict {
    std::string vendor;
    std::string model;
    std::string file;  // the description file the library uses for the pair
    std::string style;
    int32_t status = 0;  // what discovery of the pair reports
    std::string reason;  // why the pair has no module at all, "" when it has or none is known
    std::vector<ControllerVerdict> controllers;
    size_t taken = 0;
};

struct Diagnosis {
    DescriptionFolder folder;
    int32_t filesStatus = 0;
    std::vector<DescriptionFile> files;
    int32_t productStatus = 0;
    std::string product;
    bool smbusAvailable = false;
    int32_t enumerationStatus = 0;
    std::vector<SmbusController> controllers;
    int32_t pairsStatus = 0;
    std::vector<PairVerdict> pairs;
};

// Walks the set-up. `vendor` and `model` restrict the pairs when not empty.
Diagnosis Diagnose(const SmbusControllers& smbus, const std::string& vendor = "",
                   const std::string& model = "");

// Which description class accepts the file, or why neither does.
DescriptionFile ExamineFile(const std::string& path);

// Why neither description class accepts the file, naming the section and key; "" if one does.
std::string RejectionReason(const std::string& path, int32_t embedded, int32_t remote);

}  // namespace kvclient
