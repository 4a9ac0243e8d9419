// What the exports hold after discovery: for every described pair, in the database's
// order, GetCount and then one line "vendor|model|module|controller" per GetName. The
// verdict table compares these with the modules list and diagnose say were taken. An
// argument names the library file; without one the library beside the program serves.
#include <cstdio>

#include "KVPXIeSMu.h"
#include "loader/KvpxiLibrary.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"

namespace core = nKvPxieSM_4_0_1;

int main(int argc, char** argv) {
    const kvloader::KvpxiLibrary library(kvloader::Binding::ByName, argc > 1 ? argv[1] : "");
    if (!library.Loaded()) {
        std::fprintf(stderr, "cannot load the library: %s\n", library.Error().c_str());
        return 1;
    }
    core::cPxiVoDeviceDbManager database;
    core::tVector<core::tDescriptionKeyRef> pairs;
    core::tStatus status;
    database.ListDescriptionKeys(core::kSystemModuleKinds, pairs, status);
    for (const core::tDescriptionKeyRef& pair : pairs) {
        uint32_t count = 0;
        library.Api().GetCount(pair.vendor, pair.model, &count);
        for (uint32_t i = 1; i <= count; ++i) {
            char module[KVPXI_NAME_BUFFER_SIZE] = {};
            char smbus[KVPXI_NAME_BUFFER_SIZE] = {};
            if (library.Api().GetName(pair.vendor, pair.model, static_cast<int32_t>(i), module,
                                      smbus) == 0) {
                std::printf("%s|%s|%s|%s\n", pair.vendor, pair.model, module, smbus);
            }
        }
    }
    return 0;
}
