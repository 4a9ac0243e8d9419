// Loads arbitrary text as a description of both kinds and reads everything each class
// offers; a file must never be accepted by both.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInputFile.h"
#include "pxiHardwareDatabase/cPxieEmbeddedControllerIni.h"
#include "pxiHardwareDatabase/cPxieRemoteControllerIni.h"

using namespace nKvPxieSM_4_0_1;

namespace {

// Accepted: vendor and model must read back without error.
void CheckKept(iPxiDeviceIni& description) {
    tStatus status;
    tString vendor, model;
    description.GetVendor(vendor, status);
    description.GetModel(model, status);
    if (status.code != 0) std::abort();
}

bool LoadEmbedded(const char* path) {
    cPxieEmbeddedControllerIni description;
    tStatus status;
    description.Load(path, 0, status);
    description.SupportsSysMon();
    if (status.IsError()) return false;
    CheckKept(description);
    tVector<tString> interfaces;
    bool tempCrc = false;
    tString cpu;
    tStatus reads;
    description.GetSupportedNonBackplaneInterfaces(interfaces, reads);
    description.SupportsTempCRC(tempCrc, reads);
    description.GetCpuName(cpu, reads);
    return true;
}

bool LoadRemote(const char* path) {
    cPxieRemoteControllerIni description;
    tStatus status;
    description.Load(path, 0, status);
    if (status.IsError()) return false;
    CheckKept(description);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = kvfuzz::InputPath("descriptions");
    if (!kvfuzz::WriteInput(file, data, size)) return 0;
    const char* path = file.c_str();
    const bool embedded = LoadEmbedded(path);
    const bool remote = LoadRemote(path);
    if (embedded && remote) std::abort();
    return 0;
}
