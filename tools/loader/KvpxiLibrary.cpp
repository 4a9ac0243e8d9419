// Resolves the nine exports of the library by name or by ordinal.
#include "loader/KvpxiLibrary.h"

namespace kvloader {

namespace {

// Looks up one export and stores it in `slot`, whose type F is deduced from the field passed in.
// `complete` is only ever cleared here, so one missing export outweighs later successes.
template <class F>
void Resolve(const DynamicLibrary& library, Binding binding, const char* name, uint16_t ordinal,
             F& slot, bool& complete) {
    void* address = binding == Binding::ByName ? library.Symbol(name) : library.Ordinal(ordinal);
    // The cast checks nothing: the alias in Exports must match the export's real signature.
    slot = reinterpret_cast<F>(address);
    if (address == nullptr) complete = false;
}

}  // namespace

KvpxiLibrary::KvpxiLibrary(Binding binding, const std::string& path)
    : library_(path.empty() ? DefaultLibraryPath() : path) {
    // Leaves every pointer in api_ null and complete_ false, so Loaded() is false.
    if (!library_.IsOpen()) return;
    // Must come before the first Resolve, which can only clear it.
    complete_ = true;
    Resolve(library_, binding, "PXISA_SystemModule_GetCount", 101, api_.GetCount, complete_);
    Resolve(library_, binding, "PXISA_SystemModule_GetName", 102, api_.GetName, complete_);
    Resolve(library_, binding, "PXISA_SystemModule_GetInformation", 103, api_.GetInformation,
            complete_);
    Resolve(library_, binding, "PXISA_SystemModule_GetChassisEEPROM", 104,
            api_.GetChassisEEPROM, complete_);
    Resolve(library_, binding, "PXISA_SystemModule_SMBusOperation", 105, api_.SMBusOperation,
            complete_);
    // Same function type as 103, so the compiler would not notice the two slots swapped.
    Resolve(library_, binding, "KVPXI_SystemModule_GetInformation", 501, api_.KvGetInformation,
            complete_);
    Resolve(library_, binding, "KVPXI_SystemModule_GetEmbeddedP2PSupport", 502,
            api_.GetEmbeddedP2PSupport, complete_);
    Resolve(library_, binding, "KVPXI_SystemModule_UpdateCache", 503, api_.UpdateCache,
            complete_);
    Resolve(library_, binding, "KVPXI_SystemModule_GetCount_NoCache", 504,
            api_.GetCountNoCache, complete_);
}

}  // namespace kvloader
