// Fuzz target of the library over an arbitrary simulator chassis: the input is the
// chassis text both simulators take, then every export runs on the modules the library
// finds in it, with the properties of the checked exports asserted around each call.
#include <cstdint>
#include <memory>
#include <string>

#include "KVPXIeSMu.h"
#include "simulators/kvsim_control.h"
#include "support/ExportFuzzSupport.h"

using namespace exportfuzz;

namespace {

constexpr const char* kVendor = "Kalvern";
constexpr const char* kModels[] = {"KVE-4410", "KVR-1200"};
constexpr size_t kModulesQueried = 4;  // per model, of those a chassis gives
constexpr size_t kUnloadEvery = 16;    // inputs whose size is a multiple of it end with an unload

// Made once: an installation with an embedded and a remote description, the library,
// and the pages the names are placed in.
struct Setup {
    Installation installation;
    std::unique_ptr<CheckedLibrary> library;
    GuardedText readName;
    GuardedText unreadName;

    Setup() {
        installation.WriteDescription("embedded.ini", EmbeddedDescription(kVendor, kModels[0]));
        installation.WriteDescription("remote.ini", RemoteDescription(kVendor, kModels[1]));
        library.reset(new CheckedLibrary());
    }
};

uint32_t WriteLengthOf(int32_t operation) {
    switch (operation) {
        case PXISA_SMBUS_SEND_BYTE:
        case PXISA_SMBUS_WRITE_BYTE: return 1;
        case PXISA_SMBUS_WRITE_WORD:
        case PXISA_SMBUS_PROCESS_CALL: return 2;
        case PXISA_SMBUS_BLOCK_WRITE: return 4;
        default: return 0;
    }
}

// Every module export on one module; its SMBus name is never read by them, so it is
// placed without a NUL against the guard page.
void QueryModule(Setup& setup, const ModuleName& name) {
    CheckedLibrary& library = *setup.library;
    const char* module = setup.readName.Place(name.module, true);
    const char* smbus = setup.unreadName.Place(name.smbus, false);
    for (uint32_t attribute = 0; attribute <= 110; attribute = attribute == 6 ? 99 : attribute + 1) {
        library.Information(module, smbus, attribute, false);
    }
    library.Information(module, smbus, 0, true);
    library.Information(module, smbus, 1, true);
    library.ChassisEeprom(module, smbus);
    const uint32_t ports[][3] = {{3, 0, 0}, {4, 0, 0}, {6, 0, 0}, {7, 0, 0}, {256, 0, 0}, {3, 32, 0}, {3, 0, 8}};
    for (const auto& first : ports) {
        for (const auto& second : ports) library.P2PSupport(module, smbus, first, second);
    }
    library.ArgumentErrors(module, smbus);

    // The SMBus operation reads only the controller name.
    const char* unreadModule = setup.unreadName.Place(name.module, false);
    const char* controller = setup.readName.Place(name.smbus, true);
    const uint8_t data[4] = {0x34, 0x12, 0x56, 0x78};
    for (int32_t operation = -1; operation <= 10; ++operation) {
        library.SmbusOperation(unreadModule, controller, operation, 0xA0, 0x10, 0, WriteLengthOf(operation), data,
                               true, true);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup;
    const std::string chassis(reinterpret_cast<const char*>(data), size);
    kvsim_smbus_Reset();
    kvsim_pxibaf_Reset();
    kvsim_smbus_LoadChassisText(chassis.c_str());
    kvsim_pxibaf_LoadChassisText(chassis.c_str());
    // A chassis can make any closed-library call return the code of an unknown module.
    setup->library->SetUnknownModuleCodeInjected(chassis.find("52005") != std::string::npos);
    // Faults on the ordinals that close and release (402, 482, 1024) leave things open.
    setup->library->SetReleaseFailuresInjected(chassis.find("402") != std::string::npos ||
                                               chassis.find("482") != std::string::npos ||
                                               chassis.find("1024") != std::string::npos);

    setup->library->UpdateCache();
    for (const char* model : kModels) {
        const uint32_t count = setup->library->Count(kVendor, model);
        const std::vector<ModuleName> names = setup->library->Names(kVendor, model, count);
        for (size_t i = 0; i < names.size() && i < kModulesQueried; ++i) QueryModule(*setup, names[i]);
    }
    if (size % kUnloadEvery == 0) setup->library->CheckUnload();
    return 0;
}
